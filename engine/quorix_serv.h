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
#include <map>
#include <optional>
#include <string>

#include "engine/engine_components.h"
#include "engine/quo_quorix.h"
#include "host/ipc/service_base.h"

namespace zenko {

class QuorixServ final : public EngineService<IQuoQuorix> {
 public:
  static constexpr const char* kRegisterNote =
      "Don't know whether inference successfully, only trying. Hardware and memory requirements are high, "
      "and not crash indicates success.";

  // The request functions besides stop (ServiceBase::kStopFunction).
  enum Function : int {
    kRegisterFunction = 8,
    kImageModelFunction = 9,
    kStyleModelFunction = 10,
    kSecondRegisterFunction = 11,
    kRealCuganFunction = 12,
    kThirdRegisterFunction = 13,
    kRealEsrganFunction = 14,
    kUncachedRegisterFunction = 15,
    kSecondUncachedRegisterFunction = 16,
    kScoreFunction = 17,
    kCompareFunction = 18,
    kChatOcrFunction = 19,
    kCajToPdfFunction = 20,
  };

  // The engine is not owned. Of the components, the service uses the
  // chat-OCR and CAJ ones.
  explicit QuorixServ(IQuoQuorix* engine, EngineComponents components = engineComponents())
      : EngineService(engine), components_(std::move(components)) {}

  // One line of the console test loop (text in the ANSI code page): runs
  // what the engine's type can do on the file it names, printing progress
  // and, last, a one-line JSON summary of the result codes. A failure or an
  // exception in the work shows in the summary; the loop always goes on.
  void runConsoleTest(const std::string& line);

 protected:
  // The handler of the function; a function the service does not have
  // leaves the reply null.
  void dispatch(int func, const nlohmann::json& data, nlohmann::json& reply) override;
  // The note; no engine call, so a register never proves that a model loads.
  int probe(nlohmann::json& content) override;

 private:
  using Handler = void (QuorixServ::*)(const nlohmann::json& data, nlohmann::json& reply);
  static const std::map<int, Handler>& handlers();

  // The input and output of an image job; none for a path that is refused.
  struct ImagePaths {
    std::optional<std::u16string> in;
    std::optional<std::u16string> out;
  };
  static ImagePaths readImagePaths(const nlohmann::json& data);

  void registerUncached(const nlohmann::json& data, nlohmann::json& reply);
  void runImageModel(const nlohmann::json& data, nlohmann::json& reply);
  void runStyleModel(const nlohmann::json& data, nlohmann::json& reply);
  void runRealCugan(const nlohmann::json& data, nlohmann::json& reply);
  void runRealEsrgan(const nlohmann::json& data, nlohmann::json& reply);
  // Runs `job` as runTimed does, or fails without it when a path is refused.
  void runImageJob(const ImagePaths& paths, nlohmann::json& reply, const std::function<int()>& job);
  void runQualityJob(const nlohmann::json& data, nlohmann::json& reply);
  void recognizeWithBridge(const nlohmann::json& data, nlohmann::json& reply);
  void cajToPdf(const nlohmann::json& data, nlohmann::json& reply);
  // Runs `job` under the service lock and writes its result as "code" with
  // the time it took as "infer_time"; then the memory report when asked.
  void runTimed(nlohmann::json& reply, bool reportMemory, const std::function<int()>& job);

  EngineComponents components_;
};

}  // namespace zenko
