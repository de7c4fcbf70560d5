#pragma once
// Image-feature packs for the tests: our own pack from the build, and small
// networks with known outputs packed as the engine loads them.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/nn_fixture_writer.h"

namespace zenko::test {

// The pack the build makes from engine/imghash.
std::filesystem::path ourPack();

// Input 4 x 3 x 3 ("in"); an inner product copies its 36 values to the first
// of `outputs` values ("out"), the rest 0. With `reshapeTo` (w, h, c) the
// output is reshaped to it.
tools::NetWriter echoNet(int outputs = 1024, std::vector<int> reshapeTo = {});
inline constexpr int kEchoWidth = 4;
inline constexpr int kEchoHeight = 3;
// The index of an echo pack: mean (10, 20, 30), norm (0.5, 0.25, 2).
nlohmann::json echoIndex();

struct PackStorage {
  bool scrambledJson = true;
  bool scrambledWeights = false;
};

// Writes the pack; fails the test when it cannot.
void writeFeaturePack(const std::filesystem::path& path, const tools::NetWriter& net, const nlohmann::json& index,
                      PackStorage storage = {});

}  // namespace zenko::test
