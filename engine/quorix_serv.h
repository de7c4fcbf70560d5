#pragma once
// QuorixServ, the service of the engine mode: stop (3), register with a
// cached note (8, 11, 13) and without a cache (15, 16), the engine's image
// jobs (9, 10, 12, 14) and quality jobs (17, 18), chat-OCR (19) and CAJ to
// PDF (20).
//
// Jobs run one at a time under the service lock, which also bounds their
// "infer_time"; image and quality jobs give the heap's free pages back to
// the system and add the memory report, also when the job throws and the
// reply becomes the error reply. A request whose keys are
// missing or of the wrong kind gets the error reply without reaching the
// engine; a path holding a NUL is refused (-1, and "result" as for a file
// that cannot be read) without reaching it either. A chat-OCR reply too
// large for one frame goes out without the component's text, as a failure
// ("result" false, -1).
#include <functional>
#include <string>

#include "engine/quo_quorix.h"
#include "engine/quorix_parts.h"
#include "host/ipc/service_base.h"

namespace zenko {

class QuorixServ final : public EngineService<IQuoQuorix> {
 public:
  static constexpr const char* kRegisterNote =
      "Don't know whether inference successfully, only trying. Hardware and memory requirements are high, "
      "and not crash indicates success.";

  // The engine is not owned. Of the parts, the service uses the chat-OCR
  // and CAJ ones.
  explicit QuorixServ(IQuoQuorix* engine, QuorixParts parts = quorixParts())
      : EngineService(engine), parts_(std::move(parts)) {}

  // One line of the console test loop (text in the ANSI code page): runs
  // what the engine's type can do on the file it names, printing progress
  // and, last, a one-line JSON summary of the result codes. A failure or an
  // exception in the work shows in the summary; the loop always goes on.
  void runConsoleTest(const std::string& line);

 protected:
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override;
  // The note; no engine call, so a register never proves that a model loads.
  int probe(nlohmann::json& content) override;

 private:
  void registerUncached(const nlohmann::json& data, nlohmann::json& reply);
  void runImageJob(int func, const nlohmann::json& data, nlohmann::json& reply);
  void runQualityJob(const nlohmann::json& data, nlohmann::json& reply);
  void recognizeWithBridge(const nlohmann::json& data, nlohmann::json& reply);
  void cajToPdf(const nlohmann::json& data, nlohmann::json& reply);
  // Runs `job` under the service lock and writes its result as "code" with
  // the time it took as "infer_time"; then the memory report when asked.
  void runTimed(nlohmann::json& reply, bool reportMemory, const std::function<int()>& job);
  // The console test of one file under the engine's type, filling `summary`.
  void consoleTestOfType(const std::string& line, const std::u16string& path, nlohmann::json& summary);
  // The quality benchmarks over the list file `line` under the engine's type.
  void consoleListBenchmarks(const std::string& line);

  QuorixParts parts_;
};

}  // namespace zenko
