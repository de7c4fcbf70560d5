#include "nn/layer.h"

#include <map>
#include <mutex>

namespace nn {

int Layer::load_param(const ParamDict&) { return kOk; }
int Layer::load_model(const ModelBin&) { return kOk; }
int Layer::create_pipeline(const Option&) { return kOk; }
int Layer::destroy_pipeline(const Option&) { return kOk; }

int Layer::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const {
  if (!support_inplace) return kFailed;
  top_blobs.resize(bottom_blobs.size());
  for (size_t i = 0; i < bottom_blobs.size(); i++) top_blobs[i] = bottom_blobs[i].clone();
  return forward_inplace(top_blobs, opt);
}

int Layer::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const {
  if (!support_inplace) return kFailed;
  top_blob = bottom_blob.clone();
  if (top_blob.empty()) return kNoBlob;
  return forward_inplace(top_blob, opt);
}

int Layer::forward_inplace(std::vector<Mat>&, const Option&) const { return kFailed; }
int Layer::forward_inplace(Mat&, const Option&) const { return kFailed; }
int Layer::forward(const std::vector<VkMat>&, std::vector<VkMat>&, VkCompute&, const Option&) const { return kFailed; }
int Layer::forward(const VkMat&, VkMat&, VkCompute&, const Option&) const { return kFailed; }

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, LayerCreator> creators;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_layer(const char* type, LayerCreator creator) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.creators[type] = creator;
}

Layer* create_layer(const char* type) {
  Registry& r = registry();
  LayerCreator creator = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.creators.find(type ? type : "");
    if (it != r.creators.end()) creator = it->second;
  }
  if (!creator) return nullptr;
  Layer* layer = creator();
  if (layer) layer->type = type;
  return layer;
}

}  // namespace nn
