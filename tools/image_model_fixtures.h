#pragma once
// Image-to-image networks with known outputs and the image-model and
// style-model packs that hold them, for the engine's tests and benchmark.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/nn_fixture_writer.h"

namespace zenko::tools {

// The blob names of the image model and of every style network.
struct BlobNames {
  const char* input;
  const char* output;
};
inline constexpr BlobNames kImageModelBlobs{"input", "out"};
inline constexpr BlobNames kStyleModelBlobs{"in0", "out0"};

// A 1x1 convolution without bias over three planes: output plane o is the
// sum over input planes i of mix[o * 3 + i] times plane i.
NetWriter planeMixNet(BlobNames blobs, const std::array<float, 9>& mix);
// Gives its input back.
NetWriter identityNet(BlobNames blobs);
// Output plane p is input plane (p + 1) % 3.
NetWriter planeRotationNet(BlobNames blobs);
// Gives back every second row and column of its input (256 x 256 at 512).
NetWriter halfScaleNet(BlobNames blobs);
// Three 3 x 3 convolutions (3 to `width`, `width` to `width`, `width` to 3)
// with ReLU between them and TanH last: the cost of a small real model.
NetWriter realisticNet(BlobNames blobs, int width);

// An image-model pack: the network's param and weights entries, the
// weights scrambled when asked.
bool writeImageModelPack(const std::filesystem::path& path, const NetWriter& net, bool scrambled);

struct StyleFixture {
  int uniqueid;
  NetWriter net;
};
// A style-model pack: the style list (style i's entries at position i), then
// the weights and param entries of each style. "count" is the number of
// styles unless given.
bool writeStylePack(const std::filesystem::path& path, const std::vector<StyleFixture>& styles, bool scrambled,
                    int count = -1);

}  // namespace zenko::tools
