/*
 * Turns a benchmark network description into the model format through tools::NetWriter, and packs
 * it for the engine and the runners. ourNetwork walks the ops in order and emits one layer per op,
 * or two for a scaled sum, named op0, op1 and so on, with the description's blob names kept. After
 * each weighted layer it appends the weights, then the bias as raw values. writeUpscalerPack
 * builds that writer once and files it under one or two entry ids, chosen by the network's blob
 * naming.
 */
#include "bench/upscaler_model_files.h"

#include "tools/image_model_fixtures.h"

namespace zenko::bench {

using Op = UpscalerOp;

tools::NetWriter ourNetwork(const UpscalerNet& net) {
  tools::NetWriter w;
  // The Input layer produces the net's input blob, so that the first op's `in` resolves to it.
  w.layer("Input", net.input(), {}, {net.input()});
  int index = 0;
  for (const Op& op : net.ops) {
    const std::string name = "op" + std::to_string(index++);
    // The fused activation code is Leaky 2, Relu 1, Sigmoid 4 and otherwise 0; only the Conv,
    // Deconv and Dense layers carry it.
    const int act = op.act == Op::Leaky ? 2 : op.act == Op::Relu ? 1 : op.act == Op::Sigmoid ? 4 : 0;
    // Only Conv and Deconv use this list; Dense builds its own, so the Leaky slope pushed next
    // reaches only the convolutions.
    std::vector<tools::LayerParam> weighted{{0, op.channels}, {5, 1}, {9, act}};
    if (op.act == Op::Leaky) weighted.push_back({10, std::vector<float>{op.value}});
    switch (op.kind) {
      case Op::Conv:
      case Op::Deconv:
        weighted.insert(weighted.end(),
                        {{1, op.kernel}, {3, op.stride}, {4, op.pad}, {6, static_cast<int>(op.weights.size())}});
        w.layer(op.kind == Op::Conv ? "Convolution" : "Deconvolution", name, op.in, {op.out}, weighted);
        // The weights and then the bias are appended in layer order, so the model bytes follow the
        // order of the layers declared.
        w.weights(op.weights).weights(op.bias, tools::WeightStorage::Raw);
        break;
      case Op::Dense:
        w.layer("InnerProduct", name, op.in, {op.out},
                {{0, op.channels}, {1, 1}, {2, static_cast<int>(op.weights.size())}, {9, act}});
        w.weights(op.weights).weights(op.bias, tools::WeightStorage::Raw);
        break;
      case Op::Prelu:
        w.layer("PReLU", name, op.in, {op.out}, {{0, op.channels}});
        w.weights(op.weights, tools::WeightStorage::Raw);
        break;
      case Op::AddScaled:
        // A factor of exactly 1 needs only the plain sum.
        if (op.value == 1.f) {
          w.layer("BinaryOp", name, op.in, {op.out}, {{0, 0}});
        } else {
          // As the converted models have it: a scalar multiplication, then the sum.
          w.layer("BinaryOp", name + "_scale", {op.in[1]}, {op.out + "_scaled"}, {{0, 2}, {1, 1}, {2, op.value}});
          // For value 0.2, say, in[1]·0.2 goes to out+"_scaled", and this layer adds in[0] to it
          // into out.
          w.layer("BinaryOp", name, {op.in[0], op.out + "_scaled"}, {op.out}, {{0, 0}});
        }
        break;
      case Op::Concat:
        w.layer("Concat", name, op.in, {op.out}, {{0, 0}});
        break;
      case Op::Nearest:
        w.layer("Interp", name, op.in, {op.out},
                {{0, 1}, {1, static_cast<float>(op.factor)}, {2, static_cast<float>(op.factor)}});
        break;
      case Op::PixelShuffle:
        w.layer("PixelShuffle", name, op.in, {op.out}, {{0, op.factor}});
        break;
      case Op::Crop:
        // The same factor goes into four parameters, one per side, as the Crop op defines it.
        w.layer("Crop", name, op.in, {op.out}, {{0, op.factor}, {1, op.factor}, {6, op.factor}, {7, op.factor}});
        break;
      case Op::GlobalMean:
        w.layer("Pooling", name, op.in, {op.out}, {{0, 1}, {4, 1}});
        break;
      case Op::ChannelMul:
        // This is the same operation code 2 as the scalar multiplication above, here between a
        // blob and the per-channel vector.
        w.layer("BinaryOp", name, op.in, {op.out}, {{0, 2}});
        break;
    }
  }
  return w;
}

bool writeUpscalerPack(const std::filesystem::path& path, const UpscalerNet& net) {
  const tools::NetWriter model = ourNetwork(net);
  // The style-pack layout is the engine's pack with a list by uniqueid.
  if (!net.esrgan_blobs) return tools::writeStylePack(path, {{22, model}}, false);
  // The same model is filed under both entries, so either model name the engine asks for finds it.
  return tools::writeStylePack(path, {{33, model}, {34, model}}, false);
}

}  // namespace zenko::bench
