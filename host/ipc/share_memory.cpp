#include "host/ipc/share_memory.h"

#include <cstdint>
#include <mutex>
#include <new>

#include "host/ipc/share_memory_header.h"
#include "host/platform/names.h"

namespace zenko::ShareMemoryDll {

char* CShareMemoryCallback::alloc(std::size_t length) {
  if (length == static_cast<std::size_t>(-1)) return nullptr;
  char* buffer = new (std::nothrow) char[length + 1];
  if (buffer != nullptr) buffer[length] = '\0';
  return buffer;
}

void CShareMemoryCallback::free(char* buffer) { delete[] buffer; }

ShareMemory::ShareMemory(const std::string& shareId)
    : mappingName_(names::kShareMemoryPrefix + shareId),
      lockBaseName_(names::kShareLockPrefix + shareId + names::kShareLockSuffix),
      readerLock_(true, lockBaseName_),
      writerLock_(false, lockBaseName_) {}

ShareMemoryRead::ShareMemoryRead(const std::string& shareId) : ShareMemory(shareId) {
  block_ = SharedMemoryBlock::openReadOnly(mappingName_, kShareMemoryHeaderSize);
}

bool ShareMemoryRead::isOpen() const { return readerLock_.isFormed() && writerLock_.isFormed() && block_.isOpen(); }

std::optional<std::size_t> ShareMemoryRead::read(Buffer& out, IShareMemoryInterface& allocator) {
  if (!isOpen() || !readerLock_.lock()) return std::nullopt;
  const std::lock_guard<RwFileLock> hold(readerLock_, std::adopt_lock);

  // The writer may resize the block at any moment: sizes are checked against
  // the block as it is now, and a copy cut short by a shrink fails.
  std::uint8_t header[kShareMemoryHeaderSize];
  const std::optional<std::size_t> size = block_.currentSize();
  if (!size || !block_.readAt(0, header, sizeof header)) return std::nullopt;
  const std::optional<std::size_t> length = validPayloadLength(decodeShareMemoryHeader(header), *size);
  if (!length) return std::nullopt;

  Buffer copy(allocator.alloc(*length), BufferFree{&allocator});
  if (!copy || !block_.readAt(kShareMemoryHeaderSize, copy.get(), *length)) return std::nullopt;
  copy[*length] = '\0';
  out = std::move(copy);
  return length;
}

}  // namespace zenko::ShareMemoryDll
