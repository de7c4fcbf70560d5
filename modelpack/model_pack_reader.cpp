/*
 * Opens a pack by checking its header and walking its entry records one after another, then keeps
 * the records and the path so entries can be opened later. Entries are found by type and their
 * position among entries of that type, either directly or through the index's "list" element with
 * a matching "uniqueid". readIndex opens every JSON entry, so each openModelEntry call reopens and
 * reparses the index. Before a successful open the reader has no records and no path, so every
 * lookup finds nothing.
 */
#include "modelpack/model_pack_reader.h"

#include <algorithm>

#include "host/platform/fd_io.h"
#include "host/platform/regular_file.h"
#include "host/platform/unique_fd.h"
#include "modelpack/json_member.h"

namespace zenko {

namespace {

// True when [pos, pos + size) lies within a file of fileSize bytes.
bool within(std::uint64_t pos, std::uint64_t size, std::uint64_t fileSize) {
  // Checking pos first and then comparing size with fileSize - pos avoids the overflow that pos +
  // size could cause; for example, pos 100, size 20 and fileSize 110 gives 20 <= 10, which is
  // refused.
  return pos <= fileSize && size <= fileSize - pos;
}

}  // namespace

bool ModelPackReader::open(const std::filesystem::path& packPath) {
  // readHeader only replaces header_ and entries_ once every check has passed, so a failed open
  // leaves the reader's earlier header, records and path as they were.
  if (!readHeader(packPath, this)) return false;
  packPath_ = packPath;
  return true;
}

bool ModelPackReader::readHeader(const std::filesystem::path& packPath, ModelPackReader* reader) {
  std::uint64_t fileSize = 0;
  const UniqueFd file = openRegularFile(packPath, &fileSize);
  // A file of exactly 28 bytes is refused here, even when it would declare no entries.
  if (!file || fileSize <= kModelPackHeaderBytes) return false;

  // The buffer is sized for a 36-byte record and also reused for the 28-byte header.
  unsigned char bytes[kModelPackRecordBytes];
  if (!preadFully(file.get(), bytes, kModelPackHeaderBytes, 0)) return false;
  const ModelPackHeader header = decodeModelPackHeader(bytes);
  if (!std::equal(header.magic.begin(), header.magic.end(), kModelPackMagic) || header.version != kModelPackVersion ||
      header.fileSize != fileSize || header.headerSize < kModelPackHeaderBytes || header.headerSize > fileSize)
    return false;

  std::vector<ModelPackEntry> entries;
  // Records start after the whole declared header, which skips its headerSize - 28 extra bytes.
  std::uint64_t pos = header.headerSize;
  for (std::int32_t i = 0; i < header.entryCount; i++) {
    // An entryCount larger than the number of records present fails at this check; a zero or
    // negative count reads no records.
    if (!within(pos, kModelPackRecordBytes, fileSize) ||
        !preadFully(file.get(), bytes, kModelPackRecordBytes, static_cast<off_t>(pos)))
      return false;
    const ModelPackEntry entry = decodeModelPackEntry(bytes);
    if (entry.recordSize < kModelPackRecordBytes || !within(pos, entry.recordSize, fileSize)) return false;
    pos += entry.recordSize;
    // The data must fit both right after its record and at its declared offset, but only the first
    // position decides where the next record starts. For example, a record at 28 with recordSize
    // 40 and size 100 puts the next record at 168.
    if (!within(pos, entry.size, fileSize) || !within(entry.offset, entry.size, fileSize)) return false;
    pos += entry.size;
    entries.push_back(entry);
  }
  // With a null reader the call only validates the pack.
  if (reader) {
    reader->header_ = header;
    reader->entries_ = std::move(entries);
  }
  return true;
}

// Counts only the entries of the given type. For example, if that type's entries sit at indexes 0,
// 2 and 5, then n = 1 returns entries_[2]; a negative n never matches.
const ModelPackEntry* ModelPackReader::record(int type, int n) const {
  int seen = 0;
  for (const ModelPackEntry& entry : entries_) {
    if (static_cast<int>(entry.type) != type) continue;
    if (seen++ == n) return &entry;
  }
  return nullptr;
}

std::shared_ptr<QuorixModelData> ModelPackReader::openEntry(int type, int n) const {
  const ModelPackEntry* entry = record(type, n);
  // Also null when the entry cannot be opened.
  return entry != nullptr ? QuorixModelData::open(packPath_, *entry) : nullptr;
}

// Later JSON entries overwrite the same key, so the last one wins. Entries that fail to open are
// skipped. A plain entry that is too large or cannot be read gives "".
nlohmann::json ModelPackReader::readIndex() const {
  nlohmann::json index = nlohmann::json::object();
  for (const ModelPackEntry& record : entries_) {
    if (record.type != kJsonEntry) continue;
    auto entry = QuorixModelData::open(packPath_, record);
    if (!entry) continue;
    if (entry->inMemory())
      index["json"] = parsePackJson(std::string_view(entry->data(), static_cast<std::size_t>(entry->size())));
    else
      index["json!!"] = entry->bytes().value_or("");
  }
  return index;
}

std::shared_ptr<QuorixModelData> ModelPackReader::openModelEntry(int type, int uniqueid) const {
  const nlohmann::json index = readIndex();
  auto json = index.find("json");
  if (json == index.end() || !json->is_object() || !json->contains("list")) return nullptr;
  // Built as a JSON value so the comparison below is JSON equality; an element whose "uniqueid" is
  // a string never matches.
  const nlohmann::json wanted = uniqueid;
  // An array gives its elements, an object its values, a lone value itself.
  for (const nlohmann::json& item : (*json)["list"]) {
    if (jsonMember(item, "uniqueid") != wanted) continue;
    // The first matching element decides the result; for any type other than 1 or 2 the loop goes
    // on and ends in null.
    if (type == kWeightsEntry) return openEntry(type, jsonNumber(item, "binidx"));
    if (type == kParamEntry) return openEntry(type, jsonNumber(item, "paridx"));
  }
  return nullptr;
}

}  // namespace zenko
