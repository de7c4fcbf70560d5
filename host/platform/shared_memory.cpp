#include "host/platform/shared_memory.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/platform/fd_io.h"

namespace zenko {

namespace {

std::string objectName(const std::string& name) { return "/" + name; }

void setError(std::string* error, const std::string& name, const std::string& what) {
  if (error != nullptr) *error = "shared memory " + name + ": " + what;
}

// Our own regular object, or why not.
std::string checkOwned(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is not a shared-memory object";
  if (st.st_uid != geteuid()) return "belongs to another user";
  return {};
}

}  // namespace

SharedMemoryBlock::~SharedMemoryBlock() { close(); }

SharedMemoryBlock::SharedMemoryBlock(SharedMemoryBlock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      addr_(std::exchange(other.addr_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      writable_(std::exchange(other.writable_, false)) {}

SharedMemoryBlock& SharedMemoryBlock::operator=(SharedMemoryBlock&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    addr_ = std::exchange(other.addr_, nullptr);
    size_ = std::exchange(other.size_, 0);
    writable_ = std::exchange(other.writable_, false);
  }
  return *this;
}

void SharedMemoryBlock::close() {
  if (addr_ != nullptr) munmap(addr_, size_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  addr_ = nullptr;
  size_ = 0;
  writable_ = false;
}

bool SharedMemoryBlock::isValidName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         objectName(name).size() <= NAME_MAX;
}

SharedMemoryBlock SharedMemoryBlock::openReadOnly(const std::string& name, std::size_t minSize, std::string* error) {
  SharedMemoryBlock block;
  if (!isValidName(name)) {
    setError(error, name, "invalid name");
    return block;
  }
  const int fd = shm_open(objectName(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) {
    setError(error, name, std::strerror(errno));
    return block;
  }
  struct stat st {};
  std::string why = fstat(fd, &st) != 0 ? std::strerror(errno) : checkOwned(st);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (why.empty() && (size < minSize || size == 0)) why = "is smaller than expected";
  if (!why.empty()) {
    ::close(fd);
    setError(error, name, why);
    return block;
  }
  block.fd_ = fd;
  return block;
}

SharedMemoryBlock SharedMemoryBlock::openWritable(const std::string& name, std::string* error) {
  SharedMemoryBlock block;
  if (!isValidName(name)) {
    setError(error, name, "invalid name");
    return block;
  }
  const int fd = shm_open(objectName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    setError(error, name, std::strerror(errno));
    return block;
  }
  struct stat st {};
  const std::string why = fstat(fd, &st) != 0 ? std::strerror(errno) : checkOwned(st);
  if (!why.empty()) {
    ::close(fd);
    setError(error, name, why);
    return block;
  }
  block.fd_ = fd;
  block.writable_ = true;
  return block;
}

bool SharedMemoryBlock::resize(std::size_t size) {
  if (fd_ < 0 || !writable_ || size == 0) return false;
  if (addr_ != nullptr) munmap(addr_, size_);
  addr_ = nullptr;
  size_ = 0;
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  void* addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (addr == MAP_FAILED) return false;
  addr_ = addr;
  size_ = size;
  return true;
}

bool SharedMemoryBlock::remove(const std::string& name) {
  return isValidName(name) && shm_unlink(objectName(name).c_str()) == 0;
}

std::optional<std::size_t> SharedMemoryBlock::currentSize() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::size_t>(st.st_size);
}

bool SharedMemoryBlock::readAt(std::size_t offset, void* out, std::size_t length) const {
  return fd_ >= 0 && preadFully(fd_, out, length, static_cast<off_t>(offset));
}

}  // namespace zenko
