// The peers of the upscaler benchmark, in a program of their own so that
// each runs with its own defaults (our runtime's programs make OpenMP's
// threads sleep when idle): one network on one image through PyTorch's C++
// API or OpenCV's DNN module, with the weights of bench/upscaler_architectures.
//
//   upscaler_peers torch|opencv|idle NETWORK IMAGE RUNS THREADS
//
// Prints the median seconds of RUNS forward passes after one warm-up
// (upscaler_bench_child.h) and writes the last output's planes as floats to
// IMAGE.torch.f32 or IMAGE.opencv.f32; "idle" only starts and ends, for the
// memory a process of this program takes anyway.
#include <torch/torch.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bench/upscaler_bench_child.h"

namespace {

using zenko::bench::UpscalerNet;
using zenko::bench::UpscalerOp;
using Op = UpscalerOp;

// Transposed-convolution weights as both peers want them: [in][out][k][k]
// from the description's [out][in][k][k].
std::vector<float> inputMajor(const Op& op) {
  // For each (o, i) pair the k×k block moves unchanged: with 3 outputs and 2 inputs, block (o=1,
  // i=0) moves from block offset 1·2+0=2 to 0·3+1=1. The weights must number
  // channels·in_channels·kernel².
  const size_t kk = static_cast<size_t>(op.kernel) * op.kernel;
  std::vector<float> t(op.weights.size());
  for (int o = 0; o < op.channels; ++o)
    for (int i = 0; i < op.in_channels; ++i)
      for (size_t k = 0; k < kk; ++k)
        t[(static_cast<size_t>(i) * op.channels + o) * kk + k] =
            op.weights[(static_cast<size_t>(o) * op.in_channels + i) * kk + k];
  return t;
}

// For each op, the index of the last op that reads its output.
std::vector<size_t> lastReaders(const UpscalerNet& net) {
  // Later reads overwrite earlier ones, so each blob maps to the highest index of an op reading
  // it.
  std::map<std::string, size_t> last;
  for (size_t i = 0; i < net.ops.size(); ++i)
    for (const std::string& blob : net.ops[i].in) last[blob] = i;
  std::vector<size_t> readers(net.ops.size());
  // A blob that no op reads maps to its own producer's index; because it never appears in any
  // `in`, forward never erases it, which is how the final output survives.
  for (size_t i = 0; i < net.ops.size(); ++i) readers[i] = last.count(net.ops[i].out) ? last[net.ops[i].out] : i;
  return readers;
}

// ---- PyTorch: the description run op by op, eagerly, as a Python forward would ----

class TorchNet {
 public:
  // `net_` is a reference, so the description must outlive this object. weights_ and biases_ stay
  // aligned with ops by index, and ops without weights get undefined tensors.
  explicit TorchNet(const UpscalerNet& net) : net_(net), last_(lastReaders(net)) {
    for (const Op& op : net.ops) {
      const auto k = static_cast<int64_t>(op.kernel);
      torch::Tensor w, b;
      switch (op.kind) {
        case Op::Conv:
          w = tensor(op.weights, {op.channels, op.in_channels, k, k});
          break;
        case Op::Deconv:
          // The transposed weights are reordered to [in][out][k][k], the layout conv_transpose2d
          // expects.
          w = tensor(inputMajor(op), {op.in_channels, op.channels, k, k});
          break;
        case Op::Dense:
          w = tensor(op.weights, {op.channels, op.in_channels});
          break;
        case Op::Prelu:
          w = tensor(op.weights, {op.channels});
          break;
        default:
          break;
      }
      if (!op.bias.empty()) b = tensor(op.bias, {op.channels});
      weights_.push_back(w);
      biases_.push_back(b);
    }
  }

  torch::Tensor forward(const torch::Tensor& input) const {
    // The live tensors by blob name; each op reads from this map and writes its output into it.
    std::map<std::string, torch::Tensor> blobs{{net_.input(), input}};
    for (size_t i = 0; i < net_.ops.size(); ++i) {
      const Op& op = net_.ops[i];
      const torch::Tensor& x = blobs.at(op.in[0]);
      torch::Tensor y;
      switch (op.kind) {
        case Op::Conv:
          y = torch::conv2d(x, weights_[i], biases_[i], op.stride, op.pad);
          break;
        case Op::Deconv:
          y = torch::conv_transpose2d(x, weights_[i], biases_[i], op.stride, op.pad);
          break;
        case Op::Dense:
          // Dense reads GlobalMean's [1, C] result, and linear acts on its last dimension.
          y = torch::linear(x, weights_[i], biases_[i]);
          break;
        case Op::Prelu:
          y = torch::prelu(x, weights_[i]);
          break;
        case Op::AddScaled:
          // torch::add with alpha gives in[0] + value·in[1].
          y = torch::add(x, blobs.at(op.in[1]), op.value);
          break;
        case Op::Concat: {
          std::vector<torch::Tensor> parts;
          for (const std::string& blob : op.in) parts.push_back(blobs.at(blob));
          y = torch::cat(parts, 1);
          break;
        }
        case Op::Nearest:
          // The output size is the input's height and width each multiplied by the factor.
          y = torch::upsample_nearest2d(x, {x.size(2) * op.factor, x.size(3) * op.factor});
          break;
        case Op::PixelShuffle:
          y = torch::pixel_shuffle(x, op.factor);
          break;
        case Op::Crop:
          // This drops `factor` rows and columns from each end: factor 2 on a side of 68 keeps
          // indices 2 to 65, that is 64.
          y = x.slice(2, op.factor, x.size(2) - op.factor).slice(3, op.factor, x.size(3) - op.factor);
          break;
        case Op::GlobalMean:
          // The mean over height and width leaves a [1, C] vector.
          y = x.mean({2, 3});
          break;
        case Op::ChannelMul:
          // The [1, C] vector is reshaped to [1, C, 1, 1] so that it broadcasts over every pixel.
          y = x * blobs.at(op.in[1]).view({1, -1, 1, 1});
          break;
      }
      // The activation runs in place on y after whichever kind produced it.
      switch (op.act) {
        case Op::Leaky:
          y = torch::leaky_relu_(y, op.value);
          break;
        case Op::Relu:
          y = torch::relu_(y);
          break;
        case Op::Sigmoid:
          y = torch::sigmoid_(y);
          break;
        case Op::None:
          break;
      }
      // The output is stored before any inputs are erased.
      blobs[op.out] = y;
      // Blobs go as soon as their last reader has run, as Python's would.
      for (const std::string& blob : op.in)
        if (blob != net_.input() && last_[indexOf(blob)] == i) blobs.erase(blob);
    }
    return blobs.at(net_.output());
  }

 private:
  static torch::Tensor tensor(const std::vector<float>& values, std::vector<int64_t> shape) {
    // from_blob wraps the vector without copying, and clone gives the tensor storage of its own,
    // independent of the vector.
    return torch::from_blob(const_cast<float*>(values.data()), shape, torch::kFloat32).clone();
  }
  // This is a linear search for the op writing the blob, and 0 when none does.
  size_t indexOf(const std::string& blob) const {
    for (size_t i = 0; i < net_.ops.size(); ++i)
      if (net_.ops[i].out == blob) return i;
    return 0;
  }

  const UpscalerNet& net_;
  std::vector<size_t> last_;
  std::vector<torch::Tensor> weights_, biases_;
};

// The output planes for the parent's check that every runtime computes the same network.
bool writeOutput(const std::string& path, const float* values, size_t count) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(values, sizeof(float), count, f) == count;
  // Checking fclose also catches buffered writes that failed on flush.
  return std::fclose(f) == 0 && written;
}

int runTorch(const UpscalerNet& net, const cv::Mat& blob, int runs, int threads, const std::string& dump) {
  torch::set_num_threads(threads);
  const TorchNet model(net);
  // The clone gives the input its own storage, apart from the cv::Mat.
  const torch::Tensor input =
      torch::from_blob(const_cast<float*>(blob.ptr<float>()), {1, 3, blob.size[2], blob.size[3]}).clone();
  torch::Tensor out;
  const int rc = zenko::bench::timedRuns(runs, [&] {
    // InferenceMode turns off autograd tracking for the pass.
    torch::InferenceMode inference;
    out = model.forward(input);
    // A run counts only if the output height matches output_side: for a padded side S, that is 4·S
    // with Real-ESRGAN's blobs, or (S−2P)·2 for Real-CUGAN.
    return out.size(2) == net.output_side(blob.size[2]);
  });
  // contiguous makes data_ptr cover numel values in row-major order for the dump.
  out = out.contiguous();
  // A failed timing returns its code without writing. Otherwise the result is 0 only if the dump
  // was written, and 1 if it was not.
  return rc != 0 || writeOutput(dump, out.data_ptr<float>(), static_cast<size_t>(out.numel())) ? rc : 1;
}

// ---- OpenCV DNN: the description as a graph of its layers ----

cv::Mat blobOf(const std::vector<float>& values, std::vector<int> shape) {
  return cv::Mat(shape, CV_32F, const_cast<float*>(values.data())).clone();
}

cv::dnn::Net opencvNet(const UpscalerNet& net, int padded_side) {
  // Per-blob sides are needed because the PixelShuffle reshapes and the Crop size are fixed
  // dimensions here.
  const std::map<std::string, int> side = zenko::bench::blobSides(net, padded_side);
  cv::dnn::Net graph;
  graph.setInputsNames({net.input()});
  // Maps each blob to the id of the layer whose output 0 carries it.
  std::map<std::string, int> producer{{net.input(), 0}};  // layer id; 0 is the input layer
  int index = 0;
  // A layer reading the outputs of the layers `in`; its id.
  const auto layer = [&](const std::string& type, cv::dnn::LayerParams& lp, const std::vector<int>& in) {
    // Names l0, l1 and so on are unique across every call, including the helper reshapes, the
    // permute and the activation layers.
    lp.name = "l" + std::to_string(index++);
    lp.type = type;
    const int id = graph.addLayer(lp.name, type, lp);
    for (size_t k = 0; k < in.size(); ++k) graph.connect(in[k], 0, id, static_cast<int>(k));
    return id;
  };
  // A layer reading the blobs `in`.
  const auto add = [&](const std::string& type, cv::dnn::LayerParams& lp, const std::vector<std::string>& in) {
    std::vector<int> ids;
    // at throws std::out_of_range if a blob is read before any op wrote it, so ops must come in
    // producing order.
    for (const std::string& blob : in) ids.push_back(producer.at(blob));
    return layer(type, lp, ids);
  };
  for (const Op& op : net.ops) {
    cv::dnn::LayerParams lp;
    int id = 0;
    switch (op.kind) {
      case Op::Conv:
      case Op::Deconv:
        lp.set("kernel_size", op.kernel);
        lp.set("stride", op.stride);
        lp.set("pad", op.pad);
        lp.set("num_output", op.channels);
        lp.set("bias_term", true);
        // The layer's blobs are the weights and then the bias, which must hold `channels` values.
        lp.blobs.push_back(op.kind == Op::Conv
                               ? blobOf(op.weights, {op.channels, op.in_channels, op.kernel, op.kernel})
                               : blobOf(inputMajor(op), {op.in_channels, op.channels, op.kernel, op.kernel}));
        lp.blobs.push_back(blobOf(op.bias, {1, op.channels}));
        id = add(op.kind == Op::Conv ? "Convolution" : "Deconvolution", lp, op.in);
        break;
      case Op::Dense:
        lp.set("num_output", op.channels);
        lp.set("bias_term", true);
        lp.blobs.push_back(blobOf(op.weights, {op.channels, op.in_channels}));
        lp.blobs.push_back(blobOf(op.bias, {1, op.channels}));
        id = add("InnerProduct", lp, op.in);
        break;
      case Op::Prelu:
        lp.blobs.push_back(blobOf(op.weights, {op.channels}));
        id = add("PReLU", lp, op.in);
        break;
      case Op::AddScaled: {
        lp.set("operation", "sum");
        // The coefficients give in[0]·1 + in[1]·value.
        const float coeffs[] = {1.f, op.value};
        lp.set("coeff", cv::dnn::DictValue::arrayReal(coeffs, 2));
        id = add("Eltwise", lp, op.in);
        break;
      }
      case Op::Concat:
        lp.set("axis", 1);
        id = add("Concat", lp, op.in);
        break;
      case Op::Nearest:
        lp.set("interpolation", "nearest");
        lp.set("zoom_factor_x", op.factor);
        lp.set("zoom_factor_y", op.factor);
        id = add("Resize", lp, op.in);
        break;
      case Op::PixelShuffle: {
        // (c, f, f, h, w) -> (c, h, f, w, f): three layers, as OpenCV reads ONNX's DepthToSpace.
        const int s = side.at(op.in[0]), f = op.factor, c = op.channels;
        // op.channels must be the output channel count c. With c=3, f=4 and s=64: reshape to
        // [1,3,4,4,64,64], permute to [1,3,64,4,64,4], then reshape to [1,3,256,256], so channel
        // c·16+i·4+j lands on pixel (4y+i, 4x+j).
        const int split[] = {1, c, f, f, s, s}, order[] = {0, 1, 4, 2, 5, 3}, merged[] = {1, c, s * f, s * f};
        cv::dnn::LayerParams first, permute;
        first.set("dim", cv::dnn::DictValue::arrayInt(split, 6));
        permute.set("order", cv::dnn::DictValue::arrayInt(order, 6));
        lp.set("dim", cv::dnn::DictValue::arrayInt(merged, 4));
        // Only the first reshape reads blobs, through add; the permute and the final reshape,
        // which carries lp, are chained by layer id.
        id = layer("Reshape", lp, {layer("Permute", permute, {add("Reshape", first, op.in)})});
        break;
      }
      case Op::Crop: {
        // s is the cropped side: 72 with factor 4 gives 64. In the begin and size arrays, -1 keeps
        // the whole batch and channel dimensions.
        const int s = side.at(op.in[0]) - 2 * op.factor;
        const int begin[] = {0, 0, op.factor, op.factor}, size[] = {-1, -1, s, s};
        lp.set("begin", cv::dnn::DictValue::arrayInt(begin, 4));
        lp.set("size", cv::dnn::DictValue::arrayInt(size, 4));
        id = add("Slice", lp, op.in);
        break;
      }
      case Op::GlobalMean:
        lp.set("pool", "ave");
        lp.set("global_pooling", true);
        id = add("Pooling", lp, op.in);
        break;
      case Op::ChannelMul:
        lp.set("axis", 1);
        // With two inputs, Scale multiplies in[0] by the second input along axis 1, that is, per
        // channel.
        id = add("Scale", lp, op.in);
        break;
    }
    producer[op.out] = id;
    if (op.act != Op::None) {
      cv::dnn::LayerParams act;
      if (op.act == Op::Leaky) act.set("negative_slope", op.value);
      // The activation layer is appended after any kind, and producer is remapped so that later
      // readers get the activated blob. ReLU with negative_slope set is the leaky form.
      producer[op.out] = add(op.act == Op::Sigmoid ? "Sigmoid" : "ReLU", act, {op.out});
    }
  }
  graph.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  graph.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return graph;
}

int runOpencv(const UpscalerNet& net, const cv::Mat& blob, int runs, int threads, const std::string& dump) {
  cv::setNumThreads(threads);
  // The graph is built for this blob's padded side, since the reshape and slice sizes are fixed.
  cv::dnn::Net graph = opencvNet(net, blob.size[2]);
  cv::Mat out;
  const int rc = zenko::bench::timedRuns(runs, [&] {
    graph.setInput(blob, net.input());
    // forward() without a name returns the last layer's output, so the description's final op (or
    // its activation) must produce the output blob.
    out = graph.forward();
    return out.dims == 4 && out.size[2] == net.output_side(blob.size[2]);
  });
  // The same return rule as runTorch.
  return rc != 0 || writeOutput(dump, out.ptr<float>(), out.total()) ? rc : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // "idle" only reports this program's baseline peak memory for the parent's "above idle" column.
  if (argc == 2 && std::string(argv[1]) == "idle") {
    zenko::bench::printFigures(0);
    return 0;
  }
  UpscalerNet net;
  if (argc != 6 || !zenko::bench::networkNamed(argv[2], net)) {
    std::fprintf(stderr, "usage: upscaler_peers torch|opencv|idle NETWORK IMAGE RUNS THREADS\n");
    return 2;
  }
  const cv::Mat image = cv::imread(argv[3], cv::IMREAD_COLOR);
  if (image.empty()) return 1;
  // Both runtimes get the same padded input the runners see.
  const cv::Mat blob = zenko::bench::paddedInput(image, net.prepadding);
  const int runs = std::atoi(argv[4]), threads = std::atoi(argv[5]);
  const std::string runtime = argv[1];
  // checkPeers in the parent reads this file back for its comparison.
  const std::string dump = std::string(argv[3]) + "." + runtime + ".f32";
  if (runtime == "torch") return runTorch(net, blob, runs, threads, dump);
  if (runtime == "opencv") return runOpencv(net, blob, runs, threads, dump);
  // An unknown runtime exits with 2, like a usage error.
  return 2;
}
