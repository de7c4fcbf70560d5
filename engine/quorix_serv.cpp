#include "engine/quorix_serv.h"

#include "host/util/clock.h"

namespace zenko {

using nlohmann::json;

namespace {

// Two readings of the clock back to back: what a register call "infers".
double emptyIntervalMs() {
  const double start = nowMs();
  return nowMs() - start;
}

}  // namespace

void QuorixServ::dispatch(int func, const json& data, json& reply) {
  switch (func) {
    case 8:
    case 11:
    case 13:
      registerClient(data, reply);
      break;
    case 15:
    case 16:
      registerUncached(data, reply);
      break;
    default:
      break;
  }
}

int QuorixServ::probe(json& content) {
  content = {{"infer_time", emptyIntervalMs()}, {"note", kRegisterNote}};
  return 100;
}

void QuorixServ::registerUncached(const json& data, json& reply) {
  addClientPid(data);
  reply["content"] = {{"infer_time", emptyIntervalMs()}};
  reply["version"] = kRegisterVersion;
  reply["code"] = 100;
}

void QuorixServ::runConsoleTest(const std::string&) {}

}  // namespace zenko
