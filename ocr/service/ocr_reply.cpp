#include "ocr/service/ocr_reply.h"

#include <cstdio>

#include "host/util/text_encoding.h"
#include "ocr/models/ocr_options.h"
#include "ocr/service/ocr_last_error.h"

namespace zenko {

using nlohmann::json;

namespace {

double meanScore(const std::vector<float>& scores) {
  if (scores.empty()) return 0;
  double sum = 0;
  for (float score : scores) sum += score;
  return sum / static_cast<double>(scores.size());
}

void printLine(const std::string& utf8) {
  const std::string text = utf8ToAcp(utf8.c_str());
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void logResultText(IQuoOcr& engine, const OcrRunResult& result) {
  engine.logWide(L"%ls\n", utf8ToWchar(result.text.c_str()).c_str());
}

std::string noTextMessage(const std::string& path) { return quotedMessage("No text found in image. Path: ", path); }

std::size_t writeOcrRegions(const OcrRunResult& result, json& content) {
  content["code"] = kReplySuccess;
  json lines = json::array();
  for (const TextRegion& region : result.regions) {
    if (region.text.empty()) continue;
    json box = json::array();
    for (const TextPoint& point : region.box) box.push_back({point.x, point.y});
    lines.push_back({{"box", std::move(box)}, {"score", meanScore(region.charScores)}, {"text", region.text}});
  }
  const std::size_t count = lines.size();
  content["data"] = std::move(lines);
  return count;
}

int finishOcrReply(std::size_t lines, const std::string& path, json& content) {
  if (lines > 0) {
    printOcrReply(content);
    return kReplySuccess;
  }
  replyOcrMessage(kReplyNoText, noTextMessage(path), content);
  return kReplyNoText;
}

void printOcrReply(const json& reply) {
  std::string text;
  try {
    text = reply.dump(-1, ' ', OcrOptions::instance().ensureAscii, json::error_handler_t::strict);
  } catch (const json::exception&) {
    text = json{{"code", kReplyDumpFailed}, {"data", "JSON dump failed. Coding error."}}.dump();
  }
  printLine(text);
}

void replyOcrMessage(int code, const std::string& message, json& reply) {
  reply["code"] = code;
  reply["data"] = message;
  printOcrReply(reply);
}

void replyLastOcrError(json& reply) {
  const OcrLastError& last = lastOcrError();
  if (last.code != kOcrNoError) {
    replyOcrMessage(last.code, last.message, reply);
  } else {
    replyOcrMessage(kUnknownError, "An unknown error has occurred.", reply);
  }
}

}  // namespace zenko
