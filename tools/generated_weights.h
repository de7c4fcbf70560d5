#pragma once
// Weights for a network description that comes without its weights file:
// every blob the layers ask for, in file order, drawn from a seeded generator
// with magnitudes that keep activations in range (fan-in scaled weights,
// normalisation scales near 1, variances positive). For measuring the real
// cost of a network and checking that it runs; the results mean nothing.
#include <filesystem>
#include <string>

namespace zenko::tools {

// Writes the .bin for `param`; false with a reason when the description does
// not load or the file cannot be written.
bool writeGeneratedWeights(const std::filesystem::path& param, const std::filesystem::path& bin, unsigned seed,
                           std::string& error);

}  // namespace zenko::tools
