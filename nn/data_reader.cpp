#include "nn/data_reader.h"

#include <sys/stat.h>

#include <cstring>

namespace nn {

size_t DataReaderFromStdio::read(void* buf, size_t size) const {
  if (!fp_ || size == 0) return 0;
  return std::fread(buf, 1, size, fp_);
}

size_t DataReaderFromStdio::remaining() const {
  struct stat st;
  if (!fp_ || fstat(fileno(fp_), &st) != 0 || !S_ISREG(st.st_mode)) return SIZE_MAX;
  long pos = std::ftell(fp_);
  if (pos < 0 || pos > st.st_size) return SIZE_MAX;
  return static_cast<size_t>(st.st_size - pos);
}

size_t DataReaderFromMemory::read(void* buf, size_t size) const {
  if (!mem_) return 0;
  size_t n = size < length_ - offset_ ? size : length_ - offset_;
  if (n) std::memcpy(buf, mem_ + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace nn
