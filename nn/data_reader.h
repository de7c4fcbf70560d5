#pragma once
// Byte sources for model files: a FILE* read from its current position
// (optionally only a range of it), or a bounded memory range. Readers never
// read past what they were given.
#include <cstddef>
#include <cstdio>
#include <cstdint>

namespace nn {

class DataReader {
 public:
  virtual ~DataReader() = default;
  // Reads up to size bytes; returns the count actually read.
  virtual size_t read(void* buf, size_t size) const = 0;
  // Bytes known to remain, or SIZE_MAX when the source cannot tell.
  virtual size_t remaining() const { return SIZE_MAX; }
};

class DataReaderFromStdio : public DataReader {
 public:
  // At most `limit` bytes are read: a model stored inside a larger file.
  explicit DataReaderFromStdio(FILE* fp, size_t limit = SIZE_MAX) : fp_(fp), left_(limit) {}
  size_t read(void* buf, size_t size) const override;
  size_t remaining() const override;

 private:
  FILE* fp_;
  mutable size_t left_;
};

class DataReaderFromMemory : public DataReader {
 public:
  DataReaderFromMemory(const unsigned char* mem, size_t length) : mem_(mem), length_(length) {}
  size_t read(void* buf, size_t size) const override;
  size_t remaining() const override { return length_ - offset_; }
  size_t consumed() const { return offset_; }

 private:
  const unsigned char* mem_;
  size_t length_;
  mutable size_t offset_ = 0;
};

}  // namespace nn
