#pragma once
// The JSON text appended to an archive (ModelArchiveTrailer), as the engine
// reads it.
#include <nlohmann/json.hpp>

namespace zenko {

// Parses the text into `out` when given (no comments allowed). 100, or -1
// for a null path, a file without valid closing words, a negative or too
// long length, a wrong CRC, text that is not JSON or nests deeper than
// kMaxJsonNesting.
int readTrailerJson(const char16_t* archivePath, nlohmann::json* out);

}  // namespace zenko
