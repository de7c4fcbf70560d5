#pragma once
// The console's quality benchmark over a list file: a JSON array of groups,
// each an array of image paths whose first is the group's reference.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zenko {

struct ImageList {
  std::string folder;                            // the list file's folder
  std::vector<std::vector<std::string>> groups;  // the entries as written (UTF-8)

  // The file of an entry: a relative entry is joined to the folder, an
  // absolute one kept.
  std::string pathOf(const std::string& entry) const;
};

// Far more than any list of image paths needs.
inline constexpr std::uint64_t kMaxImageListBytes = std::uint64_t{16} << 20;

// Reads the list at `listPath` (UTF-8). A file that cannot be read is an
// empty list; nothing when the text is not an array of non-empty arrays of
// strings, is larger than kMaxImageListBytes or nests deeper than
// kMaxJsonNesting (refused before it is read whole or built).
std::optional<ImageList> readImageList(const std::string& listPath);

// A metric of one image against its group's reference: kReplySuccess with
// `value` written, anything else a failure.
using ListMetric = std::function<int(const std::string& image, const std::string& reference, float* value)>;

// Prints `heading`, then for each group its first entry, each entry's value
// ("- " when the metric fails) and the group's time in milliseconds, then
// an empty line. The metric and `onScored` (which sees every entry that was
// scored) get the entries' files.
void runListBenchmark(const ImageList& list, const char* heading, const ListMetric& metric,
                      const std::function<void(const std::string& image, float value)>& onScored = {});

}  // namespace zenko
