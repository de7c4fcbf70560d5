#include "engine/output_snapshot.h"

#include <system_error>

namespace zenko {

OutputSnapshot::OutputSnapshot(std::filesystem::path path)
    : path_(std::move(path)), before_(fileIdentity(path_)), entriesBefore_(folderEntries(path_)) {}

bool OutputSnapshot::changed() const {
  const std::optional<FileIdentity> after = fileIdentity(path_);
  if (!after) return false;
  if (!after->folder) return after != before_;
  for (const auto& [name, identity] : folderEntries(path_)) {
    const auto earlier = entriesBefore_.find(name);
    if (earlier == entriesBefore_.end() || earlier->second != identity) return true;
  }
  return false;
}

OutputSnapshot::Entries OutputSnapshot::folderEntries(const std::filesystem::path& folder) {
  Entries entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (const std::optional<FileIdentity> identity = fileIdentity(it->path())) {
      entries.emplace(it->path().filename(), *identity);
    }
  }
  return entries;
}

}  // namespace zenko
