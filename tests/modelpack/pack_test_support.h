#pragma once
// A small network with a known output, for the model-pack tests.
#include <string>
#include <vector>

#include "nn/net.h"
#include "tools/nn_fixture_writer.h"

namespace zenko::test {

// A 1x1 convolution mixing two channels, with a bias: its output is known.
tools::NetWriter mixNet();
// The network's output for a fixed 2x1 two-channel input; empty when the run fails.
std::vector<float> runMixNet(const nn::Net& net);
// Checks that runMixNet's output is what a correctly loaded mixNet gives.
void expectMixNetOutput(const std::vector<float>& out);

// A network's .bin bytes, as a pack entry takes them.
std::string weightBytes(const tools::NetWriter& net);

}  // namespace zenko::test
