#pragma once
// The names that the service and its parent application agree on.
//
// Runtime folder R:
//   $XDG_RUNTIME_DIR/zenko when XDG_RUNTIME_DIR is an absolute folder of ours
//   with mode 0700, otherwise /tmp/zenko-<uid>. R is created with mode 0700;
//   start-up fails when it exists but is a symlink, not a folder, not ours or
//   open to others.
// Application-data folder:
//   $XDG_DATA_HOME/zenko when XDG_DATA_HOME is absolute, otherwise
//   $HOME/.local/share/zenko; created with mode 0700.

namespace zenko::names {

// Folder inside $XDG_RUNTIME_DIR, and the prefix of the /tmp fallback.
inline constexpr const char* kRuntimeFolder = "zenko";
inline constexpr const char* kTmpRuntimePrefix = "/tmp/zenko-";
// Folder inside the user's data folder.
inline constexpr const char* kAppDataFolder = "zenko";

}  // namespace zenko::names
