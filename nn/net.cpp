#include "nn/net.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace nn {

namespace {

constexpr int kMagic = 7767517;
constexpr size_t kMaxLineLength = size_t(1) << 24;

// Reads the description one line at a time, never past the line it returns.
class LineReader {
 public:
  explicit LineReader(const DataReader& dr) : dr_(dr) {}

  // False at the end of the data or when a line is absurdly long.
  bool next_nonblank(std::string& line) {
    while (read_line(line)) {
      if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
    }
    return false;
  }
  bool too_long() const { return too_long_; }

 private:
  bool read_line(std::string& line) {
    line.clear();
    char ch;
    bool any = false;
    while (dr_.read(&ch, 1) == 1) {
      any = true;
      if (ch == '\n') return true;
      if (ch == '\0') return true;  // text handed over in memory may carry its terminator
      if (line.size() >= kMaxLineLength) {
        too_long_ = true;
        return false;
      }
      line.push_back(ch);
    }
    return any;
  }

  const DataReader& dr_;
  bool too_long_ = false;
};

std::vector<std::string> split_ws(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  std::string t;
  while (in >> t) tokens.push_back(t);
  return tokens;
}

bool to_int(const std::string& s, int& out, int lo, int hi) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// A regular file only: a FIFO at a model's name would hold a blocking open
// (and the load with it) until someone wrote to it.
FILE* open_read(const char* path) {
  if (path == nullptr) return nullptr;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  FILE* fp = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
  if (fp == nullptr) ::close(fd);
  return fp;
}

// The magic number and the layer and blob counts; an empty string, or what is wrong.
std::string read_counts(LineReader& lines, int& layer_count, int& blob_count) {
  std::string line;
  int magic = 0;
  if (!lines.next_nonblank(line)) return "not a network description: the first line must be 7767517";
  const std::vector<std::string> first = split_ws(line);
  if (first.empty() || !to_int(first[0], magic, 0, INT32_MAX) || magic != kMagic)
    return "not a network description: the first line must be 7767517";
  if (!lines.next_nonblank(line)) return "network description: bad layer and blob counts";
  const std::vector<std::string> counts = split_ws(line);
  if (counts.size() != 2 || !to_int(counts[0], layer_count, 1, INT32_MAX) ||
      !to_int(counts[1], blob_count, 1, INT32_MAX))
    return "network description: bad layer and blob counts";
  if (layer_count > Net::kMaxSize || blob_count > Net::kMaxSize)
    return "network description: " + counts[0] + " layers and " + counts[1] + " blobs, past the limit of " +
           std::to_string(Net::kMaxSize) + " of each";
  return "";
}

}  // namespace

Net::Net() = default;

Net::~Net() { clear(); }

const VulkanBackendHooks* vulkan_backend_hooks = nullptr;

int Net::fail(const std::string& message) {
  last_error_ = message;
  std::fprintf(stderr, "nn: %s\n", message.c_str());
  clear();
  last_error_ = message;
  return kFailed;
}

void Net::clear() {
  for (auto& layer : layers_)
    if (layer) layer->destroy_pipeline(opt);
  layers_.clear();
  blobs_.clear();
  blob_by_name_.clear();
  model_loaded_ = false;
}

int Net::find_blob_index_by_name(const char* name) const {
  if (!name) return -1;
  const auto it = blob_by_name_.find(name);
  return it == blob_by_name_.end() ? -1 : it->second;
}

int Net::load_param(const DataReader& dr) {
  clear();
  last_error_.clear();
  if (vkdev_ && opt.use_vulkan_compute && vulkan_backend_hooks) vulkan_backend_hooks->fit_options(vkdev_, opt);
  LineReader lines(dr);
  int layer_count = 0, blob_count = 0;
  const std::string bad_counts = read_counts(lines, layer_count, blob_count);
  if (!bad_counts.empty()) return fail(bad_counts);
  std::string line;
  for (int i = 0; i < layer_count; i++) {
    if (!lines.next_nonblank(line)) {
      return fail(lines.too_long() ? "network description: line too long after layer " + std::to_string(i)
                                   : "network description ends after " + std::to_string(i) + " of " +
                                         std::to_string(layer_count) + " layers");
    }
    const int ret = load_layer(line, i + 1, blob_count);
    if (ret != kOk) return ret;
  }
  return kOk;
}

int Net::load_layer(const std::string& line, int line_number, int blob_count) {
  const std::vector<std::string> tokens = split_ws(line);
  int bottom_count = 0, top_count = 0;
  if (tokens.size() < 4 || !to_int(tokens[2], bottom_count, 0, kMaxSize) ||
      !to_int(tokens[3], top_count, 0, kMaxSize) || tokens.size() < 4u + bottom_count + top_count)
    return fail("layer line " + std::to_string(line_number) + " is malformed: " + line.substr(0, 200));
  const std::string& type = tokens[0];
  const std::string& name = tokens[1];
  std::unique_ptr<Layer> layer(create_layer(type.c_str()));
  if (!layer) return fail("layer " + name + ": unknown layer type " + type);
  layer->name = name;
  layer->vkdev = opt.use_vulkan_compute ? vkdev_ : nullptr;
  if (connect_blobs(*layer, tokens, bottom_count, top_count, blob_count) != kOk) return kFailed;
  if (layer->one_blob_only && (bottom_count != 1 || top_count != 1))
    return fail("layer " + name + " (" + type + ") takes exactly one input and one output");
  ParamDict pd;
  std::string error;
  for (size_t k = 4u + bottom_count + top_count; k < tokens.size(); k++)
    if (!pd.parse_token(tokens[k], error)) return fail("layer " + name + ": " + error);
  if (layer->load_param(pd) != kOk) return fail("layer " + name + " (" + type + "): unsupported or bad parameters");
  layers_.push_back(std::move(layer));
  return kOk;
}

int Net::connect_blobs(Layer& layer, const std::vector<std::string>& tokens, int bottom_count, int top_count,
                       int blob_count) {
  const int index = static_cast<int>(layers_.size());
  for (int b = 0; b < bottom_count; b++) {
    const std::string& blob_name = tokens[4 + b];
    const auto [it, added] = blob_by_name_.try_emplace(blob_name, static_cast<int>(blobs_.size()));
    if (added) blobs_.push_back(Blob{blob_name, -1, {}});
    const int blob = it->second;
    blobs_[blob].consumers.push_back(index);
    layer.bottoms.push_back(blob);
  }
  for (int t = 0; t < top_count; t++) {
    const std::string& blob_name = tokens[4 + bottom_count + t];
    if (!blob_by_name_.try_emplace(blob_name, static_cast<int>(blobs_.size())).second)
      return fail("layer " + layer.name + ": blob " + blob_name + " is already defined");
    blobs_.push_back(Blob{blob_name, index, {}});
    layer.tops.push_back(static_cast<int>(blobs_.size()) - 1);
  }
  if (static_cast<int>(blobs_.size()) > blob_count)
    return fail("layer " + layer.name + ": more blobs than the " + std::to_string(blob_count) + " declared");
  return kOk;
}

int Net::load_param(FILE* fp) {
  if (!fp) return fail("network description: no file");
  return load_param(DataReaderFromStdio(fp));
}

int Net::load_param(const char* path) {
  FILE* fp = open_read(path);
  if (!fp) return fail(std::string("cannot open network description ") + (path ? path : "(null)"));
  int ret = load_param(fp);
  std::fclose(fp);
  return ret;
}

int Net::load_param_mem(const char* text) {
  if (!text) return fail("network description: no text");
  return load_param(DataReaderFromMemory(reinterpret_cast<const unsigned char*>(text), std::strlen(text)));
}

int Net::load_model(const DataReader& dr) {
  if (layers_.empty()) return fail("weights: no network description loaded");
  model_loaded_ = false;
  ModelBinFromDataReader mb(dr);
  for (auto& layer : layers_)
    if (layer->load_model(mb) != kOk)
      return fail("layer " + layer->name + " (" + layer->type + "): weights missing, short or corrupt");
  for (auto& layer : layers_)
    if (layer->create_pipeline(opt) != kOk)
      return fail("layer " + layer->name + " (" + layer->type + "): cannot prepare the layer");
  model_loaded_ = true;
  return kOk;
}

int Net::load_model(FILE* fp) {
  if (!fp) return fail("weights: no file");
  return load_model(DataReaderFromStdio(fp));
}

int Net::load_model(const char* path) {
  FILE* fp = open_read(path);
  if (!fp) return fail(std::string("cannot open weights ") + (path ? path : "(null)"));
  int ret = load_model(fp);
  std::fclose(fp);
  return ret;
}

size_t Net::load_model(const unsigned char* mem, size_t length) {
  if (!mem && length) {
    fail("weights: no data");
    return 0;
  }
  DataReaderFromMemory dr(mem, length);
  if (load_model(dr) != kOk) return 0;
  return dr.consumed();
}

Extractor Net::create_extractor() const { return Extractor(this); }

}  // namespace nn
