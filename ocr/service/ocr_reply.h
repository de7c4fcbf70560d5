#pragma once
// The reply object of one OCR run (code, data, detect_time) and its one-line
// console form, shared by the pipe service and the console front end.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/ipc/reply_code.h"
#include "ocr/engine/quo_ocr.h"

namespace zenko {

// An engine result, given back to its engine however the holder's scope ends.
struct OcrResultRelease {
  IQuoOcr* engine;
  void operator()(OcrRunResult* result) const { engine->freeResult(result); }
};
using OcrResultPtr = std::unique_ptr<OcrRunResult, OcrResultRelease>;

// Logs the result's whole text through the engine's wide log.
void logResultText(IQuoOcr& engine, const OcrRunResult& result);

// "No text found in image. Path: " and the path between double quotes.
std::string noTextMessage(const std::string& path);

// Writes "code" 100 and "data" with one {"box", "score", "text"} per region
// of `result` whose text is not empty, in the engine's order; gives how many
// were written. The score is the mean of the line's character scores.
std::size_t writeOcrRegions(const OcrRunResult& result, nlohmann::json& content);

// Finishes `content` after writeOcrRegions and prints it: as it is when a
// line was read (100), else replaced by code 101 and the no-text message for
// `path` (101). Gives the code.
int finishOcrReply(std::size_t lines, const std::string& path, nlohmann::json& content);

// Prints `reply` compactly on one line of standard output (non-ASCII
// escaped when the OCR options ask for it) and flushes. A reply that cannot
// be serialised prints the code-300 object instead; `reply` is not changed.
void printOcrReply(const nlohmann::json& reply);

// Writes "code" and "data" = `message` into `reply`, then prints it.
void replyOcrMessage(int code, const std::string& message, nlohmann::json& reply);

// Writes the console's last error ("code", "data") into `reply`, or 299
// when none is recorded, and prints it.
void replyLastOcrError(nlohmann::json& reply);

}  // namespace zenko
