#pragma once
// Local stream sockets standing in for named pipes: the socket path of a
// pipe name, a listening socket that serves only our own user, and the
// client's connect with the busy-wait rule (see names.h).
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "host/platform/folders.h"
#include "host/platform/unique_fd.h"

namespace zenko {

// R/pipe/NAME, with R/pipe created private. Refuses a name that is empty,
// "." or "..", holds '/' or NUL, or makes the path too long for a socket.
FolderResult pipeSocketPath(const std::string& name);

// True when the process at the other end of `fd` runs under our uid.
bool peerIsSameUser(int fd);

// A listening socket bound at a path, with the socket file mode 0600.
class LocalListener {
 public:
  LocalListener() = default;
  ~LocalListener() { close(); }
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Binds and listens. A stale socket file (nobody answers) is replaced; a
  // live one, or a file that is not a socket, makes the call fail.
  bool open(const std::filesystem::path& path, std::string* error);

  // Why accept() gave no connection, beyond "nothing to take".
  enum class AcceptTrouble {
    None,
    Exhausted,  // out of descriptors or memory: the connection waits in the queue
    Broken,     // the listening socket itself can no longer accept
  };

  // The next pending connection (non-blocking, close-on-exec) when it comes
  // from our own user; a peer of another uid is closed unanswered and an
  // invalid descriptor returned, as when nothing is pending.
  UniqueFd accept(AcceptTrouble* trouble);

  int fd() const { return fd_.get(); }

  // Stops listening and removes the socket file when it is still ours.
  void close();

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// Connects to the socket at `path`. While the server's listen queue is full
// the connect waits up to `busyWaitMs` at a time and tries again; a missing
// or refusing socket, or a server of another uid, fails at once. The
// descriptor returned is non-blocking and close-on-exec.
UniqueFd connectLocal(const std::filesystem::path& path, int busyWaitMs, std::string* error);

}  // namespace zenko
