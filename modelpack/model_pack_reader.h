#pragma once
// Reads a model pack: its header and entry records, its entries by type and
// position or by the "uniqueid" of the pack's index, and the index itself.
// A reader belongs to one thread; the entries it hands out each hold their
// own file and outlive it.
#include <filesystem>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "modelpack/model_pack_format.h"
#include "modelpack/quorix_model_data.h"

namespace zenko {

class ModelPackReader {
 public:
  // Reads the header and records, then keeps the path; false when the
  // header or a record is refused (see readHeader).
  bool open(const std::filesystem::path& packPath);

  // Checks the pack and walks its records; with a reader, replaces its header
  // copy and records. Refuses a file that cannot be read, is shorter than 29
  // bytes, or has a wrong magic, version or fileSize; and a header, record,
  // record's extra bytes or entry's data (at offset or in sequence) that does
  // not lie within the file, a headerSize below 28, a recordSize below 36,
  // or more entries counted than records present.
  static bool readHeader(const std::filesystem::path& packPath, ModelPackReader* reader);

  // The n-th entry (from 0) among those of `type`, in file order; null when
  // there are not that many or the entry cannot be opened.
  std::shared_ptr<QuorixModelData> openEntry(int type, int n) const;
  // The record of that entry, without opening it; null when there are not
  // that many.
  const ModelPackEntry* record(int type, int n) const;

  // The weights (type 1) or param (type 2) entry of the index's "list"
  // element whose "uniqueid" equals `uniqueid` as a JSON number; null when
  // there is no index, no "list" or no match. A matching element without a
  // numeric "binidx" or "paridx", and malformed index text, raise the JSON
  // library's exceptions.
  std::shared_ptr<QuorixModelData> openModelEntry(int type, int uniqueid) const;

  // {"json": the last JSON entry held in memory, parsed; "json!!": the last
  // plain JSON entry's text, unparsed}; each key only when such an entry
  // exists. Malformed text, and text nesting deeper than kMaxJsonNesting,
  // raises the JSON library's parse error.
  nlohmann::json readIndex() const;

  const ModelPackHeader& header() const { return header_; }
  const std::vector<ModelPackEntry>& entries() const { return entries_; }
  const std::filesystem::path& packPath() const { return packPath_; }

 private:
  ModelPackHeader header_;
  std::vector<ModelPackEntry> entries_;
  std::filesystem::path packPath_;
};

}  // namespace zenko
