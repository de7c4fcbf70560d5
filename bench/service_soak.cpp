// A reliability soak of the OCR service over its pipe, as a parent and a
// crowd of hostile peers would use it: 100,000 requests over 128
// connections mixing register calls, OCR of shared-memory images, malformed
// and deeply nested frames, and peers that vanish mid-frame. The service
// runs in a child process of its own (the OCR service over the engine with
// the small fixture networks) so that its memory, threads and descriptors
// are its own. Prints lost replies, peak memory and its growth, threads and
// descriptors before and after, and requests per second.
//
//   service_soak [requests] [connections]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "bench/soak_peers.h"
#include "host/ipc/client_lock.h"
#include "host/ipc/client_watch.h"
#include "host/ipc/pipe_server.h"
#include "host/ipc/rmt_call_msg_proc.h"
#include "ocr/engine/ocr_lite.h"
#include "ocr/service/ocr_serv.h"
#include "tools/ocr_fixture_nets.h"
#include "tools/share_memory_write.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace zenko;

constexpr const char* kPipe = "soak";
constexpr int kReplyTimeoutMs = 60000;

// The service process: serves until told to stop or until its registered
// client is gone, as the OCR mode does.
int runService(const fs::path& models, int readyFd) {
  OcrLite engine;
  engine.setGpu(-1);
  const auto file = [&](const char* name) { return (models / name).string(); };
  if (!engine.loadModels(file("det").c_str(), file("cls").c_str(), file("rec").c_str(), file("keys.txt").c_str())) {
    return 1;
  }
  OCRServ service(&engine);
  RmtCallPipeMsgProc processor(&service);
  KPipeSvr server;
  server.setProcessor(&processor);
  if (!server.start(kPipe)) return 1;
  const char ready = 'R';
  if (write(readyFd, &ready, 1) != 1) return 1;
  ClientWatch(service);
  server.stop();
  return 0;
}

struct Tally {
  std::atomic<long long> sent{0}, lost{0}, wrong{0}, vanished{0};
};

UniqueFd connectService() { return bench::connectPipe(kPipe); }

// One reply to one request; none when the connection failed.
std::optional<std::string> call(UniqueFd& fd, std::string_view request) {
  return bench::callFrame(fd, request, kReplyTimeoutMs);
}

void client(int index, int requests, const cv::Mat& page, Tally& tally) {
  const std::string shareId = "soak-" + std::to_string(getpid()) + "-" + std::to_string(index);
  ShareMemoryDll::ShareMemoryWrite block(shareId);
  if (!block.write(page.data, page.total() * page.elemSize())) {
    tally.lost += requests;
    return;
  }
  const std::string ocr = json{
      {"func", 2},
      {"data",
       {{"cvtype", CV_8UC3},
        {"width", page.cols},
        {"height", page.rows},
        {"step", static_cast<int>(page.step)},
        {"shareid",
         shareId}}}}.dump();
  const std::string reg = json{{"func", 1}, {"data", {{"pid", getpid()}}}}.dump();
  const std::string nested = std::string(100000, '[');
  UniqueFd fd = connectService();
  for (int i = 0; i < requests; ++i) {
    const int kind = (index * 7 + i) % 20;
    tally.sent++;
    if (kind == 0) {  // a peer that vanishes counts no reply
      const std::string_view partial = R"({"func": 2, "data": {"shareid": "x"}})";
      bench::vanishMidFrame(kPipe, partial, static_cast<std::size_t>(i) % partial.size());
      tally.vanished++;
      continue;
    }
    const std::string_view request = kind == 1   ? std::string_view(reg)
                                     : kind == 2 ? std::string_view("{not json")
                                     : kind == 3 ? std::string_view(nested)
                                                 : std::string_view(ocr);
    const std::optional<std::string> reply = call(fd, request);
    if (!reply) {
      tally.lost++;
      fd = connectService();
      continue;
    }
    const json parsed = json::parse(*reply, nullptr, false);
    // The register reply replays the warm-up, whose words the fixture
    // networks cannot read: its version is what tells it apart.
    const bool right = kind == 1   ? parsed.is_object() && parsed.value("version", 0) == 5
                       : kind >= 4 ? parsed.is_object() && parsed.value("code", 0) == 100
                                   : parsed.is_null();
    if (!right) tally.wrong++;
  }
  block.remove();
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int connections = argc > 2 ? std::atoi(argv[2]) : 128;
  char runtime[] = "/tmp/zenko-soak-XXXXXX";
  if (mkdtemp(runtime) == nullptr) return 1;
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  const fs::path models = fs::path(runtime) / "models";
  fs::create_directories(models);
  if (!tools::writeOcrFixtureModels(models, tools::OcrFixtureSize::Small)) return 1;

  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t service = fork();
  if (service == 0) {
    close(ready[0]);
    std::fclose(stdout);  // the service prints every reply; only the numbers matter here
    _exit(runService(models, ready[1]));
  }
  close(ready[1]);
  char byte = 0;
  if (read(ready[0], &byte, 1) != 1) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }

  ClientLock lock;
  std::string error;
  if (!lock.acquire(static_cast<std::uint32_t>(getpid()), &error)) return 1;
  // A page of the fixture's coloured bars: one line read per request.
  cv::Mat page(96, 320, CV_8UC3, cv::Scalar::all(255));
  const unsigned char* red = tools::kOcrFixtureColours[0].pixel;
  page(cv::Rect(20, 30, 200, 24)).setTo(cv::Scalar(red[0], red[1], red[2]));
  {
    // The register call's warm-up happens once, before the measurement.
    UniqueFd fd = connectService();
    call(fd, json{{"func", 1}, {"data", {{"pid", getpid()}}}}.dump());
  }
  const bench::ProcessCounts before = bench::countsOf(service);

  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < connections; ++c) {
    const int share = total / connections + (c < total % connections ? 1 : 0);
    clients.emplace_back(client, c, share, std::cref(page), std::ref(tally));
  }
  for (std::thread& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // ended connections are swept
  const bench::ProcessCounts after = bench::countsOf(service);

  {
    UniqueFd fd = connectService();
    call(fd, R"({"func": 3})");
  }
  int status = 0;
  waitpid(service, &status, 0);
  fs::remove_all(runtime);

  std::printf("requests %lld over %d connections in %.1f s: %.0f requests/s\n", tally.sent.load(), connections, seconds,
              static_cast<double>(tally.sent.load()) / seconds);
  std::printf("lost replies %lld, wrong replies %lld, peers vanished mid-frame %lld\n", tally.lost.load(),
              tally.wrong.load(), tally.vanished.load());
  std::printf("service RSS %lld kB -> %lld kB (growth %lld kB), peak %lld kB\n", before.rssKb, after.rssKb,
              after.rssKb - before.rssKb, after.peakKb);
  std::printf("service threads %d -> %d, descriptors %d -> %d\n", before.threads, after.threads, before.descriptors,
              after.descriptors);
  std::printf("service exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return tally.lost == 0 && tally.wrong == 0 ? 0 : 2;
}
