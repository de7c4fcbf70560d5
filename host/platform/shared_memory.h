#pragma once
// Named shared-memory blocks on POSIX shared memory ("/" + name).
//
// A block is opened only when it belongs to the effective uid and is at least
// as large as the caller needs. Readers copy with pread instead of mapping:
// another process may shrink the block at any moment, and touching a mapped
// page beyond the new end would kill the reader with SIGBUS.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zenko {

class SharedMemoryBlock {
 public:
  SharedMemoryBlock() = default;
  ~SharedMemoryBlock();
  SharedMemoryBlock(SharedMemoryBlock&& other) noexcept;
  SharedMemoryBlock& operator=(SharedMemoryBlock&& other) noexcept;
  SharedMemoryBlock(const SharedMemoryBlock&) = delete;
  SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

  // True for a non-empty name without '/' or NUL that fits a file name.
  static bool isValidName(const std::string& name);

  // Opens an existing block for reading with readAt(); nothing is mapped.
  // Not open (`error` says why) when the name is invalid, the block is
  // missing, not a regular object of ours, or smaller than `minSize` bytes.
  static SharedMemoryBlock openReadOnly(const std::string& name, std::size_t minSize, std::string* error = nullptr);

  // Opens the block for writing, creating it with mode 0600 when missing;
  // an existing block must be ours. Nothing is mapped until resize().
  static SharedMemoryBlock openWritable(const std::string& name, std::string* error = nullptr);

  // Sets the block's size to `size` bytes and maps all of it read-write.
  bool resize(std::size_t size);

  // Removes the name; mappings already made stay valid. False when it fails.
  static bool remove(const std::string& name);

  bool isOpen() const { return fd_ >= 0; }
  std::uint8_t* writableData() const { return writable_ ? static_cast<std::uint8_t*>(addr_) : nullptr; }
  // The writer's mapping.
  std::size_t mappedSize() const { return size_; }

  // The block's size now; nothing when it cannot be queried.
  std::optional<std::size_t> currentSize() const;

  // Copies `length` bytes from `offset`; false when the block ends first
  // (it may have shrunk meanwhile) or the read fails.
  bool readAt(std::size_t offset, void* out, std::size_t length) const;

 private:
  void close();

  int fd_ = -1;
  void* addr_ = nullptr;
  std::size_t size_ = 0;
  bool writable_ = false;
};

}  // namespace zenko
