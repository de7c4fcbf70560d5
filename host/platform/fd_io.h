#pragma once
// Whole reads and writes on a descriptor: retried on EINTR and on short
// transfers, so a caller sees either all of it or a failure.
#include <sys/types.h>

#include <cstddef>

namespace zenko {

// Writes all `length` bytes; false on any error.
bool writeFully(int fd, const void* data, std::size_t length);

// Reads exactly `length` bytes at `offset`; false on an error or when the
// file ends first.
bool preadFully(int fd, void* out, std::size_t length, off_t offset);

}  // namespace zenko
