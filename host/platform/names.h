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
// Shared-memory image block of share id ID:
//   POSIX shared memory "/ShareMemoryMap-ID", created by the parent with mode
//   0600. ID is non-empty and holds no '/' or NUL. The block belongs to the
//   user and starts with a 32-byte little-endian header: bytes 4-7 the header
//   size (32), bytes 8-11 the payload length (signed); the payload follows.
// Reader/writer lock files of that block:
//   R/rwfilelock/ShareMemoryLockedFile-ID.mdb.rlc and .wlc, every '/', ':'
//   and '\' of the base name replaced by '_'; opened without following
//   symlinks and locked with flock(), polled every 15 ms. A writer holds .wlc
//   exclusively (new readers wait), then .rlc exclusively; a reader passes a
//   shared lock on .wlc, then holds .rlc shared. The service's reader gives
//   up (the request answers -1) after waiting 10 s. The parent writes a
//   block only under the writer lock and removes it when done with it.

namespace zenko::names {

// Folder inside $XDG_RUNTIME_DIR, and the prefix of the /tmp fallback.
inline constexpr const char* kRuntimeFolder = "zenko";
inline constexpr const char* kTmpRuntimePrefix = "/tmp/zenko-";
// Folder inside the user's data folder.
inline constexpr const char* kAppDataFolder = "zenko";

// Shared-memory image blocks and their lock files.
inline constexpr const char* kShareMemoryPrefix = "ShareMemoryMap-";
inline constexpr const char* kShareLockPrefix = "ShareMemoryLockedFile-";
inline constexpr const char* kShareLockSuffix = ".mdb";
inline constexpr const char* kRwLockFolder = "rwfilelock";
inline constexpr const char* kReaderWriterLockExt = ".rlc";
inline constexpr const char* kWriterLockExt = ".wlc";

}  // namespace zenko::names
