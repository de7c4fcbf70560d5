#include "tools/model_pack_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "host/platform/fd_io.h"
#include "host/platform/unique_fd.h"
#include "host/util/file_util.h"
#include "modelpack/model_pack_scramble.h"

namespace zenko::tools {

ModelPackWriter& ModelPackWriter::add(int type, std::string bytes, bool scrambled, std::string extra) {
  if (scrambled) scrambleEntryBytes(bytes.data(), bytes.size());
  entries_.push_back(Entry{type, scrambled, std::move(bytes), std::move(extra)});
  return *this;
}

bool ModelPackWriter::addFile(int type, const std::filesystem::path& file, bool scrambled) {
  auto bytes = readWholeFile(file);
  if (!bytes) return false;
  add(type, std::move(*bytes), scrambled);
  return true;
}

ModelPackWriter& ModelPackWriter::headerExtra(std::string bytes, std::uint64_t zeros) {
  headerExtra_ = std::move(bytes);
  headerZeros_ = zeros;
  return *this;
}

ModelPackFields ModelPackWriter::fields() const {
  ModelPackFields f;
  std::copy(std::begin(kModelPackMagic), std::end(kModelPackMagic), f.header.magic.begin());
  f.header.version = kModelPackVersion;
  f.header.headerSize = static_cast<std::uint32_t>(kModelPackHeaderBytes + headerExtra_.size() + headerZeros_);
  f.header.entryCount = static_cast<std::int32_t>(entries_.size());
  std::uint64_t pos = f.header.headerSize;
  for (const Entry& e : entries_) {
    ModelPackEntry r;
    r.recordSize = static_cast<std::uint32_t>(kModelPackRecordBytes + e.extra.size());
    r.type = static_cast<std::uint32_t>(e.type);
    r.storage = e.scrambled ? kScrambledStorage : kPlainStorage;
    r.size = e.data.size();
    r.offset = pos + r.recordSize;
    pos = r.offset + r.size;
    f.records.push_back(r);
  }
  f.header.fileSize = pos;
  return f;
}

template <typename Put, typename Skip>
bool ModelPackWriter::emit(const ModelPackFields& fields, Put put, Skip skip) const {
  unsigned char buf[kModelPackRecordBytes];
  encodeModelPackHeader(fields.header, buf);
  if (!put(buf, kModelPackHeaderBytes) || !put(headerExtra_.data(), headerExtra_.size()) || !skip(headerZeros_))
    return false;
  for (std::size_t i = 0; i < entries_.size(); i++) {
    encodeModelPackEntry(i < fields.records.size() ? fields.records[i] : ModelPackEntry{}, buf);
    if (!put(buf, kModelPackRecordBytes) || !put(entries_[i].extra.data(), entries_[i].extra.size()) ||
        !put(entries_[i].data.data(), entries_[i].data.size()))
      return false;
  }
  return true;
}

std::string ModelPackWriter::bytes(const ModelPackFields& fields) const {
  std::string out;
  emit(
      fields,
      [&](const void* p, std::size_t n) {
        out.append(static_cast<const char*>(p), n);
        return true;
      },
      [&](std::uint64_t n) {
        out.append(n, '\0');
        return true;
      });
  return out;
}

bool ModelPackWriter::save(const std::filesystem::path& path, const ModelPackFields& fields) const {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return false;
  off_t end = 0;
  const bool written = emit(
      fields,
      [&](const void* p, std::size_t n) {
        end += static_cast<off_t>(n);
        return writeFully(fd.get(), p, n);
      },
      [&](std::uint64_t n) {
        end += static_cast<off_t>(n);
        return lseek(fd.get(), static_cast<off_t>(n), SEEK_CUR) >= 0;
      });
  // A hole at the very end still needs the file to reach its size.
  return written && ftruncate(fd.get(), end) == 0;
}

}  // namespace zenko::tools
