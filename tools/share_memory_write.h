#pragma once
// The parent's half of a shared-memory image block: creates the block and
// writes its header and payload under the block's writer lock, so that a
// reader sees either the old content or the new one, never a mix.
#include <cstddef>
#include <string>

#include "host/ipc/share_memory.h"

namespace zenko::ShareMemoryDll {

class ShareMemoryWrite : public ShareMemory {
 public:
  explicit ShareMemoryWrite(const std::string& shareId);

  // Creates the block when missing (mode 0600; an existing one must be
  // ours), sizes it to the header plus `length` bytes and writes both, all
  // under the writer lock. False when the lock or the block cannot be had,
  // or `length` is beyond the header's signed 32-bit field.
  bool write(const void* payload, std::size_t length);

  // Removes the block's name; readers that mapped it keep their mapping.
  bool remove();
};

}  // namespace zenko::ShareMemoryDll
