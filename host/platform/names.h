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

}  // namespace zenko::names
