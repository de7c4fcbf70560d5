#pragma once
// TorchScript models for tests, written through libtorch's C++ API (no
// Python needed); this header keeps libtorch's out of the tests.
#include <filesystem>
#include <string>

namespace zenko::test {

// Saves a module with the methods of `source` (TorchScript, e.g.
// "def forward(self, x):\n    return x.mean()\n") at `path`.
void writeTorchScript(const std::filesystem::path& path, const std::string& source);

// Scores an image by its mean and compares two by their mean absolute
// difference, in the bridge's units (values / 255).
inline const std::string kMeanModel =
    "def forward(self, x):\n"
    "    return x.mean()\n"
    "def compare(self, x, ref):\n"
    "    return (x - ref).abs().mean()\n";

}  // namespace zenko::test
