#pragma once
// Whether a run wrote its output: the state of an output path taken before
// the run, compared with its state after. An output left by an earlier run
// does not count.
#include <filesystem>
#include <map>
#include <optional>

#include "host/platform/file_identity.h"

namespace zenko {

class OutputSnapshot {
 public:
  // Takes the state of `path` now.
  explicit OutputSnapshot(std::filesystem::path path);

  // True when `path` is now a file that is new or differs in size,
  // modification time or inode, or a folder holding at least one entry that
  // is new or changed.
  bool changed() const;

 private:
  using Entries = std::map<std::filesystem::path, FileIdentity>;
  // The identities of a folder's direct entries; empty for anything else.
  static Entries folderEntries(const std::filesystem::path& folder);

  std::filesystem::path path_;
  std::optional<FileIdentity> before_;
  Entries entriesBefore_;
};

}  // namespace zenko
