#include "bench/upscaler_architectures.h"

#include <cmath>
#include <map>
#include <random>

namespace zenko::bench {
namespace {

using Op = UpscalerOp;

// Builds a network op by op, tracking channel counts and drawing weights
// of a scale that keeps activations of order one (uniform, variance 1/fan-in).
class Builder {
 public:
  Builder(UpscalerNet& net, unsigned seed) : net_(net), rng_(seed) { channels_[net.input()] = 3; }

  std::string conv(const std::string& in, int out, int kernel, int stride, int pad, Op::Act act, float slope = 0.f) {
    return weighted(Op::Conv, in, out, kernel, stride, pad, act, slope);
  }
  std::string deconv(const std::string& in, int out, int kernel, int stride, int pad, Op::Act act, float slope = 0.f) {
    return weighted(Op::Deconv, in, out, kernel, stride, pad, act, slope);
  }
  std::string dense(const std::string& in, int out, Op::Act act) {
    return weighted(Op::Dense, in, out, 1, 1, 0, act, 0);
  }
  std::string prelu(const std::string& in) {
    Op op = make(Op::Prelu, {in});
    std::uniform_real_distribution<float> slope(0.05f, 0.3f);
    op.weights.resize(static_cast<size_t>(op.channels));
    for (float& v : op.weights) v = slope(rng_);
    return push(op);
  }
  std::string add(const std::string& a, const std::string& b, float scale = 1.f) {
    Op op = make(Op::AddScaled, {a, b});
    op.value = scale;
    return push(op);
  }
  std::string concat(const std::vector<std::string>& in) {
    Op op = make(Op::Concat, in);
    op.channels = 0;
    for (const std::string& blob : in) op.channels += channels_[blob];
    return push(op);
  }
  std::string nearest(const std::string& in, int factor) { return reshaped(Op::Nearest, in, factor); }
  std::string pixel_shuffle(const std::string& in, int factor) {
    Op op = make(Op::PixelShuffle, {in});
    op.factor = factor;
    op.channels /= factor * factor;
    return push(op);
  }
  std::string crop(const std::string& in, int margin) { return reshaped(Op::Crop, in, margin); }
  std::string global_mean(const std::string& in, const std::string& name) {
    Op op = make(Op::GlobalMean, {in});
    op.out = name;
    return push(op);
  }
  std::string channel_mul(const std::string& x, const std::string& s) { return push(make(Op::ChannelMul, {x, s})); }
  // The last op writes the network's output blob.
  void finish() { net_.ops.back().out = net_.output(); }

 private:
  Op make(Op::Kind kind, const std::vector<std::string>& in) {
    Op op;
    op.kind = kind;
    op.in = in;
    op.in_channels = channels_[in[0]];
    op.channels = op.in_channels;
    op.out = "b" + std::to_string(net_.ops.size());
    return op;
  }
  std::string push(const Op& op) {
    channels_[op.out] = op.channels;
    net_.ops.push_back(op);
    return op.out;
  }
  std::string reshaped(Op::Kind kind, const std::string& in, int factor) {
    Op op = make(kind, {in});
    op.factor = factor;
    return push(op);
  }
  std::string weighted(Op::Kind kind, const std::string& in, int out, int kernel, int stride, int pad, Op::Act act,
                       float slope) {
    Op op = make(kind, {in});
    op.channels = out;
    op.kernel = kernel;
    op.stride = stride;
    op.pad = pad;
    op.act = act;
    op.value = slope;
    // A transposed convolution of stride s spreads each input over k²/s²
    // outputs: its fan-in per output is in·k²/s².
    const double taps = kind == Op::Deconv ? static_cast<double>(kernel * kernel) / (stride * stride)
                                           : static_cast<double>(kernel * kernel);
    const float limit = static_cast<float>(std::sqrt(3.0 / (op.in_channels * taps)));
    std::uniform_real_distribution<float> spread(-limit, limit);
    op.weights.resize(static_cast<size_t>(out) * op.in_channels * kernel * kernel);
    for (float& v : op.weights) v = spread(rng_);
    std::uniform_real_distribution<float> small(-0.05f, 0.05f);
    op.bias.resize(static_cast<size_t>(out));
    for (float& v : op.bias) v = small(rng_);
    return push(op);
  }

  UpscalerNet& net_;
  std::mt19937 rng_;
  std::map<std::string, int> channels_;
};

constexpr float kCuganSlope = 0.1f;
constexpr float kEsrganSlope = 0.2f;

// Two 3 x 3 convolutions without padding, each with a leaky ReLU, and the
// squeeze-and-excitation of the output when `gap` names its mean.
std::string unetConv(Builder& b, const std::string& x, int mid, int out, const char* gap) {
  std::string y = b.conv(x, mid, 3, 1, 0, Op::Leaky, kCuganSlope);
  y = b.conv(y, out, 3, 1, 0, Op::Leaky, kCuganSlope);
  if (!gap) return y;
  std::string s = b.global_mean(y, gap);
  s = b.dense(s, out / 8, Op::Relu);
  s = b.dense(s, out, Op::Sigmoid);
  return b.channel_mul(y, s);
}

UpscalerNet named(const char* name, int scale, int prepadding, bool esrgan_blobs) {
  UpscalerNet net;
  net.name = name;
  net.scale = scale;
  net.prepadding = prepadding;
  net.esrgan_blobs = esrgan_blobs;
  return net;
}

std::string denseBlock(Builder& b, const std::string& x) {
  std::vector<std::string> features{x};
  for (int i = 0; i < 4; ++i)
    features.push_back(b.conv(features.size() == 1 ? x : b.concat(features), 32, 3, 1, 1, Op::Leaky, kEsrganSlope));
  const std::string x5 = b.conv(b.concat(features), 64, 3, 1, 1, Op::None);
  return b.add(x, x5, 0.2f);
}

}  // namespace

UpscalerNet cuganUnet2x() {
  UpscalerNet net = named("realcugan-unet-x2", 2, 18, false);
  Builder b(net, 21);
  const std::string in = net.input();
  // The first UNet enlarges by 2.
  std::string x1 = unetConv(b, in, 32, 64, nullptr);
  std::string x2 = b.conv(x1, 64, 2, 2, 0, Op::Leaky, kCuganSlope);
  x2 = unetConv(b, x2, 128, 64, "gap0");
  x2 = b.deconv(x2, 64, 2, 2, 0, Op::Leaky, kCuganSlope);
  std::string x3 = b.conv(b.add(b.crop(x1, 4), x2), 64, 3, 1, 0, Op::Leaky, kCuganSlope);
  const std::string u1 = b.deconv(x3, 3, 4, 2, 3, Op::None);
  // The second refines at the output size.
  x1 = unetConv(b, u1, 32, 64, nullptr);
  x2 = b.conv(x1, 64, 2, 2, 0, Op::Leaky, kCuganSlope);
  x2 = unetConv(b, x2, 64, 128, "gap1");
  x3 = b.conv(x2, 128, 2, 2, 0, Op::Leaky, kCuganSlope);
  x3 = unetConv(b, x3, 256, 128, "gap2");
  x3 = b.deconv(x3, 128, 2, 2, 0, Op::Leaky, kCuganSlope);
  std::string x4 = unetConv(b, b.add(b.crop(x2, 4), x3), 64, 64, "gap3");
  x4 = b.deconv(x4, 64, 2, 2, 0, Op::Leaky, kCuganSlope);
  std::string x5 = b.conv(b.add(b.crop(x1, 16), x4), 64, 3, 1, 0, Op::Leaky, kCuganSlope);
  const std::string u2 = b.conv(x5, 3, 3, 1, 0, Op::None);
  b.add(b.crop(u1, 20), u2);
  b.finish();
  return net;
}

UpscalerNet rrdbNet4x(int blocks) {
  UpscalerNet net = named("realesrgan-rrdbnet-x4", 4, 10, true);
  Builder b(net, 34);
  const std::string first = b.conv(net.input(), 64, 3, 1, 1, Op::None);
  std::string x = first;
  for (int i = 0; i < blocks; ++i) {
    std::string y = x;
    for (int d = 0; d < 3; ++d) y = denseBlock(b, y);
    x = b.add(x, y, 0.2f);
  }
  std::string feat = b.add(first, b.conv(x, 64, 3, 1, 1, Op::None));
  feat = b.conv(b.nearest(feat, 2), 64, 3, 1, 1, Op::Leaky, kEsrganSlope);
  feat = b.conv(b.nearest(feat, 2), 64, 3, 1, 1, Op::Leaky, kEsrganSlope);
  feat = b.conv(feat, 64, 3, 1, 1, Op::Leaky, kEsrganSlope);
  b.conv(feat, 3, 3, 1, 1, Op::None);
  b.finish();
  return net;
}

UpscalerNet compactNet4x(int convs) {
  UpscalerNet net = named("realesr-compact-x4", 4, 10, true);
  Builder b(net, 33);
  std::string x = b.prelu(b.conv(net.input(), 64, 3, 1, 1, Op::None));
  for (int i = 0; i < convs; ++i) x = b.prelu(b.conv(x, 64, 3, 1, 1, Op::None));
  x = b.pixel_shuffle(b.conv(x, 3 * 16, 3, 1, 1, Op::None), 4);
  b.add(x, b.nearest(net.input(), 4));
  b.finish();
  return net;
}

std::map<std::string, int> blobSides(const UpscalerNet& net, int padded_side) {
  std::map<std::string, int> side{{net.input(), padded_side}};
  for (const Op& op : net.ops) {
    const int s = side[op.in[0]];
    switch (op.kind) {
      case Op::Conv:
        side[op.out] = (s + 2 * op.pad - op.kernel) / op.stride + 1;
        break;
      case Op::Deconv:
        side[op.out] = (s - 1) * op.stride + op.kernel - 2 * op.pad;
        break;
      case Op::Nearest:
      case Op::PixelShuffle:
        side[op.out] = s * op.factor;
        break;
      case Op::Crop:
        side[op.out] = s - 2 * op.factor;
        break;
      case Op::Dense:
      case Op::GlobalMean:
        side[op.out] = 1;
        break;
      default:
        side[op.out] = s;
        break;
    }
  }
  return side;
}

double networkFlops(const UpscalerNet& net, int padded_side) {
  const std::map<std::string, int> side = blobSides(net, padded_side);
  double flops = 0;
  for (const Op& op : net.ops) {
    // A convolution's multiply-adds per output pixel, a transposed one's per input pixel.
    const int s = op.kind == Op::Conv ? side.at(op.out) : side.at(op.in[0]);
    if (op.kind == Op::Conv || op.kind == Op::Deconv) flops += 2.0 * op.weights.size() * s * s;
  }
  return flops;
}

}  // namespace zenko::bench
