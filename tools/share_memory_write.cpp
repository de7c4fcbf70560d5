/*
 * Writes a payload after a header recording its length into a named shared-memory block, holding
 * the writer lock from before the block is opened until the copy is done.
 */
#include "tools/share_memory_write.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <limits>

#include "host/ipc/share_memory_header.h"

namespace zenko::ShareMemoryDll {

ShareMemoryWrite::ShareMemoryWrite(const std::string& shareId) : ShareMemory(shareId) {}

bool ShareMemoryWrite::write(const void* payload, std::size_t length) {
  // The header keeps the length as a signed 32-bit value, so longer payloads are refused before
  // any lock is taken.
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
  if (!writerLock_.lock()) return false;
  // adopt_lock hands the held lock to the guard, which releases it on every return below.
  const std::lock_guard<RwFileLock> hold(writerLock_, std::adopt_lock);

  if (!block_.isOpen()) block_ = SharedMemoryBlock::openWritable(mappingName_);
  if (!block_.resize(kShareMemoryHeaderSize + length)) return false;
  std::uint8_t* bytes = block_.writableData();
  encodeShareMemoryHeader(bytes, static_cast<std::int32_t>(length));
  if (length > 0) std::memcpy(bytes + kShareMemoryHeaderSize, payload, length);
  return true;
}

bool ShareMemoryWrite::remove() { return SharedMemoryBlock::remove(mappingName_); }

}  // namespace zenko::ShareMemoryDll
