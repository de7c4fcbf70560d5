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
// Named pipe NAME:
//   an AF_UNIX stream socket at R/pipe/NAME, socket file mode 0600. NAME must
//   not be empty, ".", "..", hold '/' or NUL, or make the path longer than
//   sun_path allows. A stale socket file (nobody answers) is replaced at
//   start; a live one means another server owns the name. The server removes
//   its own socket file when it stops. Both ends check that the peer runs
//   under the same uid (SO_PEERCRED); a server closes any other peer without
//   an answer.
// Busy pipe:
//   a connect that finds the server's listen queue full waits up to
//   kPipeBusyWaitMs for room and tries again; a missing or refusing socket
//   fails at once.
// Frames on a pipe:
//   a 32-bit little-endian payload length, then the payload (UTF-8 JSON);
//   lengths of 0 or above 104857600 end the connection.
// Client liveness:
//   a client of the service holds R/kestrelclient-<pid>.lock (pid in
//   lower-case hexadecimal, no leading zeros) for its whole life: it creates
//   the file under a temporary name in R, takes flock(LOCK_SH) on it and
//   renames it into place. The service counts the client alive while
//   flock(LOCK_EX|LOCK_NB) on that file fails with EWOULDBLOCK; a missing
//   file or a lock it can take counts as gone. The service never deletes it.

namespace zenko::names {

// Folder inside $XDG_RUNTIME_DIR, and the prefix of the /tmp fallback.
inline constexpr const char* kRuntimeFolder = "zenko";
inline constexpr const char* kTmpRuntimePrefix = "/tmp/zenko-";
// Folder inside the user's data folder.
inline constexpr const char* kAppDataFolder = "zenko";
// Folder in R that holds the pipe sockets.
inline constexpr const char* kPipeFolder = "pipe";
inline constexpr int kPipeBusyWaitMs = 1000;
// Client lock file in R: kClientLockPrefix + hex pid + kClientLockSuffix.
inline constexpr const char* kClientLockPrefix = "kestrelclient-";
inline constexpr const char* kClientLockSuffix = ".lock";

// Shared-memory image blocks and their lock files.
inline constexpr const char* kShareMemoryPrefix = "ShareMemoryMap-";
inline constexpr const char* kShareLockPrefix = "ShareMemoryLockedFile-";
inline constexpr const char* kShareLockSuffix = ".mdb";
inline constexpr const char* kRwLockFolder = "rwfilelock";
inline constexpr const char* kReaderWriterLockExt = ".rlc";
inline constexpr const char* kWriterLockExt = ".wlc";

}  // namespace zenko::names
