#pragma once
// The cache key of an image file: its path behind its size and times, so
// that a file rewritten or replaced under the same path gets a new key.
#include <string>

namespace zenko {

// "[%x_%x_%x_%x_%x_%x]" with the low and high 32 bits of the size, the
// creation time and the last-write time (Windows file-time units), then the
// path (UTF-8). The path alone when the file cannot be opened for reading.
std::string fileIdentityKey(const char* path);

}  // namespace zenko
