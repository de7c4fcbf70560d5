#pragma once
// The three upscaler architectures of the CPU benchmark, with generated
// weights, described once so that every runtime runs the same network:
// Real-CUGAN's x2 UNet pair (with its four squeeze-and-excitation means as the
// sync-gap blobs "gap0" to "gap3"), Real-ESRGAN's RRDBNet x4 (23 blocks of
// three dense blocks) and the compact x4 network (16 3 x 3 convolutions of
// 64 features with PReLU, a pixel shuffle and the nearest enlargement).
#include <map>
#include <string>
#include <vector>

namespace zenko::bench {

// One step of a network: reads the blobs `in` (in order), writes `out`.
struct UpscalerOp {
  enum Kind {
    Conv,          // `channels` outputs, `kernel`, `stride`, `pad` on every side, bias; then `act`
    Deconv,        // transposed convolution, the same fields
    Dense,         // a fully connected layer on a per-channel vector; then `act`
    Prelu,         // one slope per channel in `weights`
    AddScaled,     // in[0] + value x in[1]
    Concat,        // along the channels
    Nearest,       // nearest enlargement by `factor`
    PixelShuffle,  // channels c·f·f + i·f + j to pixel (f y + i, f x + j) of channel c
    Crop,          // `factor` pixels off every side
    GlobalMean,    // per-channel mean: a vector of `channels`
    ChannelMul,    // in[0] x the per-channel vector in[1]
  };
  enum Act { None, Leaky, Relu, Sigmoid };

  Kind kind;
  std::vector<std::string> in;
  std::string out;
  int channels = 0, kernel = 0, stride = 1, pad = 0, factor = 0;
  Act act = None;
  float value = 0;  // Leaky's slope; AddScaled's factor
  // Conv: [out][in][ky][kx]; Deconv: [out][in][ky][kx] (no flip); Dense:
  // [out][in]; Prelu: slopes.
  std::vector<float> weights, bias;
  int in_channels = 0;  // of in[0], for the weights' shape
};

struct UpscalerNet {
  std::string name;
  int scale = 0;
  int prepadding = 0;
  // Real-ESRGAN's blobs (and its network enlarges the whole padded tile), or
  // Real-CUGAN's (whose network consumes scale·P on every side).
  bool esrgan_blobs = true;
  std::vector<UpscalerOp> ops;  // in order; the first reads the input blob
  const char* input() const { return esrgan_blobs ? "data" : "in0"; }
  const char* output() const { return esrgan_blobs ? "output" : "out0"; }
  // Output size for a padded input side.
  int output_side(int padded_side) const {
    return esrgan_blobs ? padded_side * scale : (padded_side - 2 * prepadding) * scale;
  }
};

UpscalerNet cuganUnet2x();
UpscalerNet rrdbNet4x(int blocks = 23);
UpscalerNet compactNet4x(int convs = 16);

// The side of every blob for a padded input of side x side (the square
// inputs of the benchmark), by name.
std::map<std::string, int> blobSides(const UpscalerNet& net, int padded_side);

// Multiply-adds of the convolutions (and transposed ones) for a padded
// input of side x side, times 2.
double networkFlops(const UpscalerNet& net, int padded_side);

}  // namespace zenko::bench
