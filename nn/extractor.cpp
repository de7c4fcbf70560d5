// Running a network: an extractor holds the blobs of one run and computes only
// the layers that a requested blob depends on.
#include <algorithm>
#include <cstdio>
#include <string>

#include "nn/net.h"

namespace nn {

namespace {

int report(const Layer& layer, const char* what, int code) {
  std::fprintf(stderr, "nn: layer %s (%s) %s (%d)\n", layer.name.c_str(), layer.type.c_str(), what, code);
  return code ? code : -1;
}

// A layer's own failure; kNoBlob says why.
int report_failure(const Layer& layer, int code) {
  if (code != kNoBlob) return report(layer, "failed", code);
  static const std::string no_blob =
      "failed: no memory for a blob, or one past " + std::to_string(kMaxBlobValues) + " values";
  return report(layer, no_blob.c_str(), code);
}

bool shared(const Mat& m) { return !m.refcount || m.refcount->load() > 1; }

// False when a packed input cannot be unpacked.
bool unpack_inputs(const Layer& layer, std::vector<Mat>& blob_mats, const Option& opt) {
  for (int b : layer.bottoms) {
    if (blob_mats[b].elempack == 1) continue;
    Mat unpacked;
    convert_packing(blob_mats[b], unpacked, 1, opt);
    if (unpacked.empty()) return false;
    blob_mats[b] = unpacked;
  }
  return true;
}

// The blobs of one extraction as a layer runs: pending counts the needed
// consumers still to run of each blob; kept blobs outlive their consumers.
struct RunState {
  std::vector<Mat>& blob_mats;
  std::vector<int>& pending;
  const std::vector<bool>& keep;
  const Option& opt;

  // The last consumer of a blob in light mode may take it over instead of sharing it.
  Mat take(int b) const {
    if (opt.lightmode && pending[b] == 1 && !keep[b]) return std::move(blob_mats[b]);
    return blob_mats[b];
  }

  // In light mode a layer holds the only reference to the inputs it consumes
  // last, so it may write its result over one of them. (Sorted, so that a
  // blob named many times is counted once.)
  void let_go_of_last_uses(const std::vector<int>& bottoms) const {
    std::vector<int> named = bottoms;
    std::sort(named.begin(), named.end());
    for (auto run = named.begin(); run != named.end();) {
      const auto end = std::upper_bound(run, named.end(), *run);
      if (!keep[*run] && pending[*run] == end - run) blob_mats[*run].release();
      run = end;
    }
  }
};

int forward_one_blob(const Layer& layer, const RunState& run) {
  const int b = layer.bottoms[0];
  Mat top;
  int ret;
  if (layer.support_inplace) {
    top = run.take(b);
    if (shared(top)) top = top.clone();
    ret = top.empty() ? kNoBlob : layer.forward_inplace(top, run.opt);
  } else {
    ret = layer.forward(run.blob_mats[b], top, run.opt);
  }
  if (ret != kOk) return report_failure(layer, ret);
  if (top.empty()) return report(layer, "gave no output", kFailed);
  run.blob_mats[layer.tops[0]] = std::move(top);
  return kOk;
}

int forward_blobs(const Layer& layer, const RunState& run) {
  std::vector<Mat> bottoms(layer.bottoms.size());
  std::vector<Mat> tops(layer.tops.size());
  int ret;
  if (layer.support_inplace && layer.bottoms.size() == layer.tops.size()) {
    for (size_t i = 0; i < bottoms.size(); i++) {
      bottoms[i] = run.take(layer.bottoms[i]);
      if (shared(bottoms[i])) bottoms[i] = bottoms[i].clone();
    }
    ret = layer.forward_inplace(bottoms, run.opt);
    tops = std::move(bottoms);
  } else {
    for (size_t i = 0; i < bottoms.size(); i++) bottoms[i] = run.blob_mats[layer.bottoms[i]];
    if (run.opt.lightmode) run.let_go_of_last_uses(layer.bottoms);
    ret = layer.forward(bottoms, tops, run.opt);
  }
  if (ret != kOk) return report_failure(layer, ret);
  if (tops.size() != layer.tops.size()) return report(layer, "gave the wrong number of outputs", kFailed);
  for (size_t i = 0; i < tops.size(); i++) {
    if (tops[i].empty()) return report(layer, "gave no output", kFailed);
    run.blob_mats[layer.tops[i]] = std::move(tops[i]);
  }
  return kOk;
}

}  // namespace

Extractor::Extractor(const Net* net)
    : net_(net), opt_(net->opt), blob_mats_(net->blobs_.size()), fed_(net->blobs_.size(), false) {}

void Extractor::clear() {
  vk_state_.reset();
  for (auto& m : blob_mats_) m.release();
  std::fill(fed_.begin(), fed_.end(), false);
}

int Extractor::input(const char* blob_name, const Mat& in) {
  int index = net_->find_blob_index_by_name(blob_name);
  if (index < 0) {
    std::fprintf(stderr, "nn: no blob named %s\n", blob_name ? blob_name : "(null)");
    return kFailed;
  }
  return input(index, in);
}

int Extractor::input(int blob_index, const Mat& in) {
  if (blob_index < 0 || blob_index >= static_cast<int>(blob_mats_.size()) || in.empty()) return kFailed;
  blob_mats_[blob_index] = in;
  fed_[blob_index] = true;
  return kOk;
}

int Extractor::extract(const char* blob_name, Mat& feat, int type) {
  int index = net_->find_blob_index_by_name(blob_name);
  if (index < 0) {
    std::fprintf(stderr, "nn: no blob named %s\n", blob_name ? blob_name : "(null)");
    return kFailed;
  }
  return extract(index, feat, type);
}

int Extractor::extract(int blob_index, Mat& feat, int type) {
  if (blob_index < 0 || blob_index >= static_cast<int>(blob_mats_.size())) return kFailed;
  if (!net_->model_loaded_) {
    std::fprintf(stderr, "nn: extract before the weights were loaded\n");
    return kFailed;
  }
  if (opt_.use_vulkan_compute && net_->vkdev_ && vulkan_backend_hooks)
    return vulkan_backend_hooks->extract(*this, blob_index, feat, type);
  if (blob_mats_[blob_index].empty()) {
    const BlockReuseScope reuse;
    const auto& layers = net_->layers_;
    std::vector<char> needed;
    if (net_->plan_layers(
            blob_index, [&](int b) { return !blob_mats_[b].empty(); }, needed) != kOk)
      return kFailed;
    std::vector<int> pending = net_->consumer_counts(needed);
    std::vector<bool> keep = fed_;
    keep[blob_index] = true;
    // Producers always precede their consumers (the loader enforces it).
    for (size_t l = 0; l < layers.size(); l++) {
      if (!needed[l]) continue;
      const int ret = net_->forward_layer(static_cast<int>(l), blob_mats_, pending, keep, opt_);
      if (ret != kOk) return ret;
    }
  }
  feat = blob_mats_[blob_index];
  if (type == 0 && feat.elempack != 1) {
    Mat unpacked;
    convert_packing(feat, unpacked, 1, opt_);
    feat = unpacked;
  }
  return feat.empty() ? kFailed : kOk;
}

int Net::plan_layers(int blob_index, const std::function<bool(int)>& known, std::vector<char>& needed) const {
  // Walk back from the blob until known blobs.
  needed.assign(layers_.size(), 0);
  std::vector<int> stack{blob_index};
  while (!stack.empty()) {
    int b = stack.back();
    stack.pop_back();
    if (known(b)) continue;
    int producer = blobs_[b].producer;
    if (producer < 0 || layers_[producer]->type == "Input") {
      std::fprintf(stderr, "nn: blob %s was neither fed nor computed\n", blobs_[b].name.c_str());
      return kFailed;
    }
    if (needed[producer]) continue;
    needed[producer] = 1;
    for (int bottom : layers_[producer]->bottoms) stack.push_back(bottom);
  }
  return kOk;
}

std::vector<int> Net::consumer_counts(const std::vector<char>& needed) const {
  std::vector<int> pending(blobs_.size(), 0);
  for (size_t l = 0; l < needed.size(); l++)
    if (needed[l])
      for (int bottom : layers_[l]->bottoms) pending[bottom]++;
  return pending;
}

int Net::forward_layer(int layer_index, std::vector<Mat>& blob_mats, std::vector<int>& pending,
                       const std::vector<bool>& keep, const Option& opt) const {
  const Layer& layer = *layers_[layer_index];
  for (int b : layer.bottoms)
    if (blob_mats[b].empty()) return report(layer, "has an input that was not computed", kFailed);
  // Layers that want plain planes get packed blobs unpacked (once, for every consumer).
  if (!layer.support_packing && !unpack_inputs(layer, blob_mats, opt))
    return report(layer, "cannot unpack its input", kNoBlob);

  const RunState run{blob_mats, pending, keep, opt};
  const int ret = layer.one_blob_only ? forward_one_blob(layer, run) : forward_blobs(layer, run);
  if (ret != kOk) return ret;
  for (int b : layer.bottoms) {
    if (--pending[b] == 0 && opt.lightmode && !keep[b]) blob_mats[b].release();
  }
  return kOk;
}

}  // namespace nn
