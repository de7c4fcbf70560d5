#include "nn/data_reader.h"

#include <sys/stat.h>

#include <cstring>

namespace nn {

size_t DataReaderFromStdio::read(void* buf, size_t size) const {
  if (!fp_ || size == 0) return 0;
  size_t n = std::fread(buf, 1, size < left_ ? size : left_, fp_);
  left_ -= n;
  return n;
}

size_t DataReaderFromStdio::remaining() const {
  struct stat st;
  if (!fp_ || fstat(fileno(fp_), &st) != 0 || !S_ISREG(st.st_mode)) return left_;
  long pos = std::ftell(fp_);
  if (pos < 0 || pos > st.st_size) return left_;
  const size_t in_file = static_cast<size_t>(st.st_size - pos);
  return in_file < left_ ? in_file : left_;
}

size_t DataReaderFromMemory::read(void* buf, size_t size) const {
  if (!mem_) return 0;
  size_t n = size < length_ - offset_ ? size : length_ - offset_;
  if (n) std::memcpy(buf, mem_ + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace nn
