#include "engine/console_list_benchmark.h"

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/ipc/json_nesting.h"
#include "host/ipc/reply_code.h"
#include "host/util/clock.h"
#include "host/util/file_util.h"
#include "host/util/text_encoding.h"

namespace zenko {

std::string ImageList::pathOf(const std::string& entry) const {
  return (std::filesystem::path(folder) / entry).string();
}

std::optional<ImageList> readImageList(const std::string& listPath) {
  std::uint64_t size = 0;
  const std::optional<std::string> text = readWholeFile(listPath, &size, kMaxImageListBytes);
  if (!text) return size > kMaxImageListBytes ? std::nullopt : std::optional(ImageList{});
  if (!jsonNestingWithin(*text)) return std::nullopt;
  const nlohmann::json groups = nlohmann::json::parse(*text, nullptr, false);
  if (!groups.is_array()) return std::nullopt;
  ImageList list{.folder = std::filesystem::path(listPath).parent_path().string(), .groups = {}};
  for (const nlohmann::json& group : groups) {
    if (!group.is_array() || group.empty()) return std::nullopt;
    std::vector<std::string>& entries = list.groups.emplace_back();
    for (const nlohmann::json& entry : group) {
      if (!entry.is_string()) return std::nullopt;
      entries.push_back(entry.get<std::string>());
    }
  }
  return list;
}

void runListBenchmark(const ImageList& list, const char* heading, const ListMetric& metric,
                      const std::function<void(const std::string& image, float value)>& onScored) {
  std::printf("%s", heading);
  for (const std::vector<std::string>& group : list.groups) {
    std::printf("%s | ", utf8ToAcp(group.front().c_str()).c_str());
    const std::string reference = list.pathOf(group.front());
    const double start = nowMs();
    for (const std::string& entry : group) {
      const std::string image = list.pathOf(entry);
      float value = 0;
      if (metric(image, reference, &value) == kReplySuccess) {
        std::printf("%.4f | ", value);
        if (onScored) onScored(image, value);
      } else {
        std::printf("- | ");
      }
    }
    std::printf("time=%.4lf\n", nowMs() - start);
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace zenko
