#include "engine/trailer_json.h"

#include <cstdint>
#include <optional>
#include <string>

#include "host/ipc/reply_code.h"
#include "host/archive/model_archive_trailer.h"
#include "host/ipc/json_nesting.h"
#include "host/util/text_encoding.h"

namespace zenko {

int readTrailerJson(const char16_t* archivePath, nlohmann::json* out) {
  if (archivePath == nullptr) return kReplyFailure;
  const std::string path = wideToAcp(archivePath);
  const std::optional<ModelArchiveTrailer> trailer = readTrailerWords(path);
  // The length is a signed word: a negative one closes no text.
  if (!trailer || static_cast<std::int32_t>(trailer->length) < 0) return kReplyFailure;
  const std::optional<std::string> text = readTrailerText(path, *trailer);
  if (!text) return kReplyFailure;
  if (out != nullptr) {
    // Deeper than any request may nest: refused before anything is built.
    if (!jsonNestingWithin(*text)) return kReplyFailure;
    nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false, false);
    if (parsed.is_discarded()) return kReplyFailure;
    *out = std::move(parsed);
  }
  return kReplySuccess;
}

}  // namespace zenko
