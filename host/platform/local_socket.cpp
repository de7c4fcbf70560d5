#include "host/platform/local_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/platform/names.h"

namespace zenko {
namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path, const std::string& what) { return "socket " + path.string() + ": " + what; }

bool fillAddress(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

UniqueFd newSocket() { return UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

bool setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setSendTimeout(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Whether a server answers at `address` (a full queue counts as live).
bool socketIsLive(const sockaddr_un& address) {
  UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return true;  // cannot tell: do not take the name away
  if (connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  return errno != ECONNREFUSED && errno != ENOENT;
}

}  // namespace

FolderResult pipeSocketPath(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return {{}, "invalid pipe name \"" + name + "\""};
  }
  FolderResult runtime = runtimeFolder();
  if (!runtime) return runtime;
  FolderResult folder = ensurePrivateFolder(runtime.path / names::kPipeFolder);
  if (!folder) return folder;
  const fs::path path = folder.path / name;
  sockaddr_un address;
  if (!fillAddress(path, address)) return {path, describe(path, "path too long for a socket")};
  return {path, {}};
}

bool peerIsSameUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == geteuid();
}

bool LocalListener::open(const fs::path& path, std::string* error) {
  close();
  sockaddr_un address;
  if (!fillAddress(path, address)) {
    *error = describe(path, "path too long for a socket");
    return false;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *error = describe(path, "exists and is not a socket");
      return false;
    }
    if (socketIsLive(address)) {
      *error = describe(path, "another server owns this name");
      return false;
    }
    unlink(path.c_str());
  }
  UniqueFd fd = newSocket();
  if (!fd || !setNonBlocking(fd.get())) {
    *error = describe(path, std::strerror(errno));
    return false;
  }
  // The folder is private, so the file is out of reach until its own mode
  // is set.
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    *error = describe(path, std::strerror(errno));
    return false;
  }
  if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &st) != 0 || listen(fd.get(), SOMAXCONN) != 0) {
    *error = describe(path, std::strerror(errno));
    unlink(path.c_str());
    return false;
  }
  fd_ = std::move(fd);
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return true;
}

UniqueFd LocalListener::accept(AcceptTrouble* trouble) {
  *trouble = AcceptTrouble::None;
  UniqueFd connection(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      *trouble = AcceptTrouble::Exhausted;
    } else if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK || errno == EOPNOTSUPP) {
      *trouble = AcceptTrouble::Broken;
    }
    return {};
  }
  if (!peerIsSameUser(connection.get())) return {};
  return connection;
}

void LocalListener::close() {
  if (!fd_) return;
  fd_.reset();
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) unlink(path_.c_str());
  path_.clear();
}

UniqueFd connectLocal(const fs::path& path, int busyWaitMs, std::string* error) {
  sockaddr_un address;
  if (!fillAddress(path, address)) {
    *error = describe(path, "path too long for a socket");
    return {};
  }
  UniqueFd fd = newSocket();
  // A blocking connect waits for room in a full listen queue for as long as
  // the send time-out allows, then fails with EAGAIN.
  if (!fd || !setSendTimeout(fd.get(), busyWaitMs)) {
    *error = describe(path, std::strerror(errno));
    return {};
  }
  while (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EAGAIN || errno == EINTR) continue;
    *error = describe(path, std::strerror(errno));
    return {};
  }
  if (!peerIsSameUser(fd.get())) {
    *error = describe(path, "the server runs under another user");
    return {};
  }
  if (!setSendTimeout(fd.get(), 0) || !setNonBlocking(fd.get())) {
    *error = describe(path, std::strerror(errno));
    return {};
  }
  return fd;
}

}  // namespace zenko
