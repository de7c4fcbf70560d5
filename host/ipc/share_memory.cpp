#include "host/ipc/share_memory.h"

#include <cstring>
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

bool ShareMemoryRead::isOpen() const {
  return readerLock_.isFormed() && writerLock_.isFormed() && block_.isOpen();
}

std::optional<std::size_t> ShareMemoryRead::read(Buffer& out, IShareMemoryInterface& allocator) {
  if (!isOpen() || !readerLock_.lock()) return std::nullopt;
  const std::lock_guard<RwFileLock> hold(readerLock_, std::adopt_lock);

  // The writer may have resized the block since it was mapped; only what is
  // both mapped and still backed can be read without a fault.
  const std::optional<std::size_t> readable = block_.readableSize();
  if (!readable || *readable < kShareMemoryHeaderSize) return std::nullopt;
  const std::optional<std::size_t> length =
      validPayloadLength(decodeShareMemoryHeader(block_.data()), *readable);
  if (!length) return std::nullopt;

  Buffer copy(allocator.alloc(*length), BufferFree{&allocator});
  if (!copy) return std::nullopt;
  std::memcpy(copy.get(), block_.data() + kShareMemoryHeaderSize, *length);
  copy[*length] = '\0';
  out = std::move(copy);
  return length;
}

}  // namespace zenko::ShareMemoryDll
