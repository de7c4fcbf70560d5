#pragma once
// Shared-memory image blocks: a named block ("ShareMemoryMap-" + share id)
// holding a 32-byte header and a payload, guarded by a reader/writer lock on
// "ShareMemoryLockedFile-" + share id + ".mdb" (see host/platform/names.h).
// The parent writes blocks; the service copies them out with ShareMemoryRead.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/ipc/rw_file_lock.h"
#include "host/platform/shared_memory.h"

namespace zenko::ShareMemoryDll {

// Allocates the buffer a payload is copied into.
class IShareMemoryInterface {
 public:
  virtual ~IShareMemoryInterface() = default;
  // A buffer of length + 1 bytes, or null.
  virtual char* alloc(std::size_t length) = 0;
  // Releases a buffer from alloc().
  virtual void free(char* buffer) = 0;
};

// Buffers from new[], the byte after the payload set to NUL.
class CShareMemoryCallback : public IShareMemoryInterface {
 public:
  char* alloc(std::size_t length) override;
  void free(char* buffer) override;
};

// A copied payload, returned to the interface that allocated it.
struct BufferFree {
  IShareMemoryInterface* owner = nullptr;
  void operator()(char* buffer) const {
    if (owner != nullptr) owner->free(buffer);
  }
};
using Buffer = std::unique_ptr<char[], BufferFree>;

// The names and locks of one block; derived classes open the block itself.
class ShareMemory {
 public:
  explicit ShareMemory(const std::string& shareId);
  virtual ~ShareMemory() = default;
  ShareMemory(const ShareMemory&) = delete;
  ShareMemory& operator=(const ShareMemory&) = delete;

  const std::string& mappingName() const { return mappingName_; }
  const std::string& lockBaseName() const { return lockBaseName_; }

 protected:
  std::string mappingName_;
  std::string lockBaseName_;
  RwFileLock readerLock_;
  RwFileLock writerLock_;
  // Declared last: closed before the locks are released.
  SharedMemoryBlock block_;
};

// One read of a block, for one request.
class ShareMemoryRead : public ShareMemory {
 public:
  // Opens the block for reading; it must be ours and hold at least its header.
  explicit ShareMemoryRead(const std::string& shareId);

  // True when both locks could be formed and the block is open.
  bool isOpen() const;

  // Copies the payload under the reader lock into a buffer from `allocator`
  // (length + 1 bytes, NUL after the payload) and gives its length. Nothing
  // (and `out` untouched) when the block is not open, the lock cannot be
  // had, the header size is not 32, or the payload length is negative or
  // beyond the block as it is now.
  std::optional<std::size_t> read(Buffer& out, IShareMemoryInterface& allocator);
};

}  // namespace zenko::ShareMemoryDll
