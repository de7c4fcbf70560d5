#include "host/ipc/shared_image_reader.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "host/ipc/image_record.h"
#include "host/ipc/share_memory.h"

namespace zenko {

namespace {

using nlohmann::json;

// Numbers this far out fail the record check whatever their exact value.
constexpr std::int64_t kClamp = std::int64_t(1) << 40;

// A missing member reads as null, so it fails like a member of the wrong type.
const json& member(const json& data, const char* key) {
  static const json kNull;
  if (!data.is_object()) {
    throw json::type_error::create(
        305, std::string("cannot use operator[] with a string argument with ") + data.type_name(), &data);
  }
  const auto it = data.find(key);
  return it == data.end() ? kNull : *it;
}

// An integer, boolean or number (fraction truncated) as a 64-bit integer;
// anything else throws json::type_error.
std::int64_t readInteger(const json& data, const char* key) {
  const json& value = member(data, key);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) {
    const double truncated = std::trunc(value.get<double>());
    if (!(std::fabs(truncated) < static_cast<double>(kClamp))) return kClamp;
    return static_cast<std::int64_t>(truncated);
  }
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(kClamp) ? kClamp : static_cast<std::int64_t>(v);
  }
  return value.get<std::int64_t>();  // throws for anything but an integer
}

}  // namespace

std::optional<ServImageMat> readSharedImage(const json& data) {
  ImageRecord record;
  record.cvtype = readInteger(data, "cvtype");
  record.width = readInteger(data, "width");
  record.height = readInteger(data, "height");
  record.step = readInteger(data, "step");
  const std::string shareId = member(data, "shareid").get<std::string>();

  ShareMemoryDll::ShareMemoryRead block(shareId);
  if (!block.isOpen()) return std::nullopt;
  static ShareMemoryDll::CShareMemoryCallback allocator;
  ShareMemoryDll::Buffer copy;
  const std::optional<std::size_t> length = block.read(copy, allocator);
  if (!length || !imageRecordFits(record, *length)) return std::nullopt;
  return ServImageMat(record, std::move(copy));
}

}  // namespace zenko
