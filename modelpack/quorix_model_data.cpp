/*
 * Opens one entry in these steps: check the record's storage, reopen the pack through its own
 * stdio stream, and recheck the entry's range against the file's current size. A plain entry then
 * leaves the stream at its offset; a scrambled one is read whole, unscrambled, and ended with a
 * NUL. reader() serves both forms, and bytes() and parseStyleList build on it.
 */
#include "modelpack/quorix_model_data.h"

#include <sys/stat.h>

#include <new>
#include <string_view>

#include "host/platform/regular_file.h"
#include "modelpack/model_pack_scramble.h"

namespace zenko {

std::shared_ptr<QuorixModelData> QuorixModelData::open(const std::filesystem::path& packPath,
                                                       const ModelPackEntry& record) {
  if (record.storage != kPlainStorage && record.storage != kScrambledStorage) return nullptr;
  // The size limit is checked before anything is allocated; plain entries are not limited here
  // because they are never read whole by open.
  if (record.storage == kScrambledStorage && record.size > kMaxWholeEntryBytes) return nullptr;
  std::shared_ptr<QuorixModelData> entry(new QuorixModelData);
  entry->packPath_ = packPath;
  UniqueFd pack = openRegularFile(packPath);
  entry->file_ = pack ? fdopen(pack.get(), "rb") : nullptr;
  if (!entry->file_) return nullptr;
  // The descriptor is released only after fdopen succeeds, so it is closed exactly once, by fclose
  // in the destructor; on failure UniqueFd closes it instead. Later null returns still free the
  // stream through the destructor.
  pack.release();  // the stream owns it now
  // The pack may have changed since its records were read: the entry's bytes
  // must still lie in the file before anything is sought or allocated.
  struct stat st;
  if (fstat(fileno(entry->file_), &st) != 0 || record.offset > static_cast<std::uint64_t>(st.st_size) ||
      record.size > static_cast<std::uint64_t>(st.st_size) - record.offset)
    return nullptr;
  entry->offset_ = static_cast<std::int64_t>(record.offset);
  entry->size_ = static_cast<std::int64_t>(record.size);
  if (fseeko(entry->file_, entry->offset_, SEEK_SET) != 0) return nullptr;
  if (record.storage == kPlainStorage) {
    // storage_ defaults to 1, so only plain entries set it to 0.
    entry->storage_ = 0;
    return entry;
  }
  const std::size_t size = static_cast<std::size_t>(record.size);
  // One extra byte holds the NUL; with nothrow, a failed allocation becomes a null return instead
  // of an exception.
  entry->data_.reset(new (std::nothrow) char[size + 1]);
  if (!entry->data_ || std::fread(entry->data_.get(), 1, size, entry->file_) != size) return nullptr;
  entry->data_[size] = '\0';
  scrambleEntryBytes(entry->data_.get(), size);
  return entry;
}

QuorixModelData::~QuorixModelData() {
  if (file_) std::fclose(file_);
}

std::unique_ptr<nn::DataReader> QuorixModelData::reader() const {
  const std::size_t size = static_cast<std::size_t>(size_);
  if (inMemory())
    return std::make_unique<nn::DataReaderFromMemory>(reinterpret_cast<const unsigned char*>(data()), size);
  // Every reader seeks again because all readers and reads of one entry share this stream's
  // position.
  if (fseeko(file_, offset_, SEEK_SET) != 0) return nullptr;
  return std::make_unique<nn::DataReaderFromStdio>(file_, size);
}

std::optional<std::string> QuorixModelData::bytes() const {
  // The limit also applies to plain entries, which are read from the file here.
  if (static_cast<std::uint64_t>(size_) > kMaxWholeEntryBytes) return std::nullopt;
  auto source = reader();
  std::string out(static_cast<std::size_t>(size_), '\0');
  if (!source || source->read(out.data(), out.size()) != out.size()) return std::nullopt;
  return out;
}

bool QuorixModelData::parseStyleList(StyleList& out) const {
  if (!inMemory()) return false;
  zenko::parseStyleList(std::string_view(data(), static_cast<std::size_t>(size_)), out);
  return true;
}

}  // namespace zenko
