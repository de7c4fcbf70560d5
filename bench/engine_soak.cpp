// A reliability soak of the engine modes over their pipes: real zenkoserv
// processes of every engine type (1 image features, 2 image model, 3 styles,
// 4 Real-CUGAN, 5 Real-ESRGAN, 6 BRISQUE, 8 PyTorch bridge without a model,
// 9 configuration archive) on small packs written here, asked everything
// the engine modes answer over 32 connections, about a tenth of it hostile:
// FIFOs, /dev/zero links and a picture declaring 32000 x 32000 as inputs,
// paths with a NUL, a result named like its input, deep JSON, frames that are
// no JSON, peers that vanish mid-frame. Then each hostile pack in a service
// of its own: malformed BRISQUE model text, a network whose shapes wrap,
// pack and configuration JSON nested 100,000 deep, a FIFO and /dev/zero as
// the model file. Prints lost and wrong replies, exit codes, each service's
// resident memory at start, after a warm-up and at the end, its processor
// use while idle after the run, and requests per second. Every wait is
// bounded; it talks only to the processes it starts.
//
//   engine_soak [requests] [connections]
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bench/engine_soak_fixtures.h"
#include "bench/engine_soak_requests.h"
#include "bench/soak_peers.h"
#include "bench/soak_service.h"
#include "host/ipc/client_lock.h"
#include "host/ipc/rmt_call_msg_proc.h"
#include "tools/share_memory_write.h"

namespace {

namespace fs = std::filesystem;
using namespace zenko;
using namespace zenko::bench;
using Clock = std::chrono::steady_clock;

constexpr int kReplyTimeoutMs = 60000;
constexpr int kStartWaitMs = 60000;
constexpr int kStopWaitMs = 30000;
constexpr auto kRunBudget = std::chrono::minutes(30);
constexpr int kHostilePercent = 10;
constexpr auto kIdleWindow = std::chrono::seconds(5);
constexpr double kMiB = 1024.0;  // kB per MiB

struct Tally {
  std::atomic<long long> sent{0}, lost{0}, wrong{0}, vanished{0}, hostile{0}, unsent{0};
  std::mutex lock;
  std::map<std::string, long long> wrongKinds;  // "type N: kind" -> count
  std::vector<std::string> wrongSamples;

  void count(int type, const SoakRequest& request, const std::optional<std::string>& reply) {
    sent++;
    hostile += request.hostile;
    if (!reply) {
      lost++;
    } else if (!replyMatches(request, *reply)) {
      wrong++;
      const std::lock_guard hold(lock);
      wrongKinds["type " + std::to_string(type) + ": " + request.kind]++;
      if (wrongSamples.size() < 8) wrongSamples.push_back(request.kind + (" -> " + reply->substr(0, 200)));
    }
  }
};

struct ServiceRun {
  int type;
  std::unique_ptr<SoakService> service;
  ProcessCounts started, warm, ended;
  double idleCpuPercent = 0;
  int exitCode = 0;
};

// The picture every image-feature connection shares, as a block of its own.
bool shareBlock(const std::string& id, const cv::Mat& picture) {
  return ShareMemoryDll::ShareMemoryWrite(id).write(picture.data, picture.total() * picture.elemSize());
}

// One connection's requests to one service until `count` are sent or the
// run's time is up.
void runConnection(ServiceRun& run, const SoakFiles& files, SoakConnection connection, int count,
                   Clock::time_point deadline, Tally& tally) {
  std::mt19937 random(static_cast<std::uint32_t>(connection.index) * 7919u + 1u);
  UniqueFd fd = connectPipe(run.service->pipe());
  const int normal = normalKinds(run.type), hostile = hostileKinds(run.type);
  for (int i = 0; i < count; ++i) {
    if (Clock::now() >= deadline) {
      tally.unsent += count - i;
      return;
    }
    const bool isHostile = static_cast<int>(random() % 100) < kHostilePercent;
    const int kind = isHostile ? normal + static_cast<int>(random() % hostile) : static_cast<int>(random() % normal);
    const std::uint32_t serial = static_cast<std::uint32_t>(connection.index) * 100000u + static_cast<std::uint32_t>(i);
    const SoakRequest request = makeRequest(run.type, kind, files, connection, serial);
    if (request.expect == Expect::NoReply) {
      vanishMidFrame(run.service->pipe(), request.text, random() % request.text.size());
      tally.sent++;
      tally.hostile++;
      tally.vanished++;
      continue;
    }
    const std::optional<std::string> reply = callFrame(fd, request.text, kReplyTimeoutMs);
    tally.count(run.type, request, reply);
    if (!reply) fd = connectPipe(run.service->pipe());
  }
}

// Every ordinary request kind in each of its variants (the serials pick
// them: scale, denoising, metric, register function), on one connection.
void warmUp(ServiceRun& run, const SoakFiles& files, const SoakConnection& connection, Tally& tally) {
  constexpr std::uint32_t kVariants = 60;  // a multiple of 3, 4 and 5
  UniqueFd fd = connectPipe(run.service->pipe());
  for (int kind = 0; kind < normalKinds(run.type); ++kind) {
    for (std::uint32_t serial = 0; serial < kVariants; ++serial) {
      const SoakRequest request = makeRequest(run.type, kind, files, connection, serial);
      tally.count(run.type, request, callFrame(fd, request.text, kReplyTimeoutMs));
    }
  }
}

// The feature text of the shared picture, from the image-feature service.
std::string featureOf(const SoakService& service, const std::string& shareId) {
  UniqueFd fd = connectPipe(service.pipe());
  const std::optional<std::string> reply =
      callFrame(fd, toWireText({{"func", 5}, {"data", sharedPicture(shareId)}}), kReplyTimeoutMs);
  const nlohmann::json parsed = nlohmann::json::parse(reply.value_or(""), nullptr, false);
  return parsed.is_object() && parsed.contains("feature") ? parsed["feature"].get<std::string>() : "";
}

bool registerOwnPid(const SoakService& service, int type) {
  UniqueFd fd = connectPipe(service.pipe());
  const std::optional<std::string> reply =
      callFrame(fd, toWireText({{"func", type == 1 ? 4 : 8}, {"data", {{"pid", getpid()}}}}), kReplyTimeoutMs);
  return reply && replyMatches({"", Expect::Register}, *reply);
}

struct HostileStart {
  int type;
  const char* what;
  std::string modelFile;
  std::vector<std::pair<std::string, SoakRequest>> requests;  // what each one is, and it
};

// A service started on a hostile model file: it must start, answer each
// request as expected and stop with 0.
bool runHostileStart(const std::string& program, const fs::path& logs, const HostileStart& start, int number,
                     Tally& tally) {
  SoakService service(program, "hostile" + std::to_string(number),
                      {"--modelid", std::to_string(start.type), "--modelfile", start.modelFile},
                      logs / ("hostile" + std::to_string(number) + ".log"));
  if (!service.start(kStartWaitMs)) {
    std::printf("hostile start %d (%s): did not start\n", number, start.what);
    service.stop(kStopWaitMs);
    return false;
  }
  registerOwnPid(service, start.type);
  UniqueFd fd = connectPipe(service.pipe());
  for (const auto& [what, request] : start.requests) {
    tally.count(start.type, request, callFrame(fd, request.text, kReplyTimeoutMs));
  }
  const long long peakKb = countsOf(service.pid()).peakKb;
  const int exitCode = service.stop(kStopWaitMs);
  std::printf("hostile start %d, type %d, %s: peak %.0f MiB, exit %d\n", number, start.type, start.what,
              static_cast<double>(peakKb) / kMiB, exitCode);
  return exitCode == 0;
}

// Makes the soak's folder and points the services' runtime and data folders
// into it; nothing when the folder cannot be made.
std::optional<fs::path> makeSoakFolder() {
  char folderTemplate[] = "/tmp/zenko-engine-soak-XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return std::nullopt;
  const fs::path folder = folderTemplate;
  for (const char* sub : {"run", "data", "logs", "files"}) fs::create_directory(folder / sub);
  chmod((folder / "run").c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);  // no test switch: the console stays off
  // The image jobs need a Vulkan device: Mesa's lavapipe, on the processors.
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  unsetenv("VK_DRIVER_FILES");
  unsetenv("VK_ADD_DRIVER_FILES");
  return folder;
}

// One service of every engine type, started and registered with this
// process's pid into `runs`; false, with the reason on standard error, at the
// first one that does not start (those already started stay in `runs`).
bool startServices(const std::string& program, const fs::path& folder, const SoakPacks& packs,
                   std::vector<ServiceRun>& runs) {
  const std::vector<std::pair<int, std::string>> modes = {{1, ZENKO_IMGHASH_PACK},
                                                          {2, packs.image},
                                                          {3, packs.style},
                                                          {4, packs.cugan},
                                                          {5, packs.esrgan},
                                                          {6, ZENKO_BRISQUE_PACK},
                                                          {8, (folder / "files" / "missing.pt").string()},
                                                          {9, packs.configuration}};
  for (const auto& [type, model] : modes) {
    ServiceRun& run = runs.emplace_back();
    run.type = type;
    run.service =
        std::make_unique<SoakService>(program, "type" + std::to_string(type),
                                      std::vector<std::string>{"--modelid", std::to_string(type), "--modelfile", model},
                                      folder / "logs" / ("type" + std::to_string(type) + ".log"));
    if (!run.service->start(kStartWaitMs) || !registerOwnPid(*run.service, type)) {
      std::fprintf(stderr, "engine_soak: the type-%d service did not start (log in %s)\n", type,
                   (folder / "logs").c_str());
      return false;
    }
    run.started = countsOf(run.service->pid());
  }
  return true;
}

// The shared-memory blocks of the picture: one for the warm-up, one per connection.
struct SharedPictures {
  std::string warmBlock;
  std::vector<SoakConnection> links;
};

// Shares the picture in every block; each connection's block holds the same
// picture, so one feature text, asked of `features`, serves them all. False
// when a block cannot be written.
bool sharePictures(const SoakFiles& files, const SoakService& features, int connections, SharedPictures& shared) {
  const cv::Mat picture = cv::imread(files.picture);
  shared.links.resize(static_cast<std::size_t>(connections));
  shared.warmBlock = "esoak-" + std::to_string(getpid()) + "-warm";
  if (!shareBlock(shared.warmBlock, picture)) return false;
  const std::string feature = featureOf(features, shared.warmBlock);
  for (int c = 0; c < connections; ++c) {
    shared.links[c] = {c, "esoak-" + std::to_string(getpid()) + "-" + std::to_string(c), feature};
    if (!shareBlock(shared.links[c].shareId, picture)) return false;
  }
  return true;
}

void unsharePictures(const SharedPictures& shared) {
  for (const SoakConnection& link : shared.links) ShareMemoryDll::ShareMemoryWrite(link.shareId).remove();
  ShareMemoryDll::ShareMemoryWrite(shared.warmBlock).remove();
}

void warmUpAll(std::vector<ServiceRun>& runs, const SoakFiles& files, const SoakConnection& connection, Tally& tally) {
  for (ServiceRun& run : runs) {
    warmUp(run, files, connection, tally);
    run.warm = countsOf(run.service->pid());
  }
}

// All connections at once, spread over the services in turn and sharing
// `total` requests; the seconds they took.
double runConnections(std::vector<ServiceRun>& runs, const SoakFiles& files, const std::vector<SoakConnection>& links,
                      int total, Tally& tally) {
  const int connections = static_cast<int>(links.size());
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c) {
    const int share = total / connections + (c < total % connections ? 1 : 0);
    ServiceRun& run = runs[static_cast<std::size_t>(c) % runs.size()];
    threads.emplace_back(runConnection, std::ref(run), std::cref(files), links[c], share, start + kRunBudget,
                         std::ref(tally));
  }
  for (std::thread& t : threads) t.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each service's counts at the end of the run, and its processor use over an
// idle window after it.
void measureIdleCpu(std::vector<ServiceRun>& runs) {
  std::this_thread::sleep_for(std::chrono::seconds(1));  // ended connections are swept
  for (ServiceRun& run : runs) run.ended = countsOf(run.service->pid());
  std::this_thread::sleep_for(kIdleWindow);
  const double idleSeconds = std::chrono::duration<double>(kIdleWindow).count();
  for (ServiceRun& run : runs) {
    run.idleCpuPercent = 100.0 * (countsOf(run.service->pid()).cpuSeconds - run.ended.cpuSeconds) / idleSeconds;
  }
}

// The hostile model files and what each service started on one is asked.
std::vector<HostileStart> hostileStarts(const SoakFiles& files, const SoakPacks& packs,
                                        const SoakConnection& connection) {
  const auto engineRequest = [&](int type, int kind) { return makeRequest(type, kind, files, connection, 0); };
  std::vector<HostileStart> starts = {
      {6,
       "malformed BRISQUE model text",
       packs.malformedBrisque,
       {{"BRISQUE", engineRequest(6, 3)}, {"NIQE", engineRequest(6, 2)}}},
      {2,
       "network shapes that wrap",
       packs.wrappingImage,
       {{"job", engineRequest(2, 1)}, {"job", engineRequest(2, 1)}}},
      {3, "style list nested 100,000 deep", packs.deepStyleIndex, {{"job", engineRequest(3, 1)}}},
      {9,
       "configuration JSON nested 100,000 deep",
       packs.deepConfiguration,
       {{"chat OCR", engineRequest(9, 7)}, {"CAJ", engineRequest(9, 8)}}},
      {2, "a FIFO as the model file", files.fifo, {{"job", engineRequest(2, 1)}}},
      {6, "/dev/zero as the model file", files.zero, {{"BRISQUE", engineRequest(6, 3)}}},
  };
  // A model that does not load fails the type's own job.
  for (HostileStart& start : starts) {
    for (auto& [what, request] : start.requests) {
      if (what != "NIQE") request.code = -1;
    }
  }
  return starts;
}

// Each hostile start in a service of its own; how many did not stop with 0.
int runHostileStarts(const std::string& program, const fs::path& logs, const std::vector<HostileStart>& starts,
                     Tally& tally) {
  int crashes = 0;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    crashes += !runHostileStart(program, logs, starts[i], static_cast<int>(i), tally);
  }
  return crashes;
}

// Stops every service; how many did not exit 0.
int stopServices(std::vector<ServiceRun>& runs) {
  int crashes = 0;
  for (ServiceRun& run : runs) {
    run.exitCode = run.service->stop(kStopWaitMs);
    crashes += run.exitCode != 0;
  }
  return crashes;
}

struct Tallies {
  Tally warm, run, hostile;
};

bool allAnswered(const Tallies& tallies) {
  return tallies.run.lost == 0 && tallies.run.wrong == 0 && tallies.warm.lost == 0 && tallies.warm.wrong == 0 &&
         tallies.hostile.lost == 0 && tallies.hostile.wrong == 0;
}

// Prints the replies, each service's counts and the services' exits; true
// when every service's memory came back within 64 MiB of its warm-up.
bool printReport(const Tallies& tallies, int connections, double seconds, const std::vector<ServiceRun>& runs,
                 int crashes) {
  const Tally& tally = tallies.run;
  std::printf(
      "requests %lld (%lld hostile, %lld peers vanished mid-frame, %lld not sent in time) over %d "
      "connections in %.1f s: %.1f requests/s\n",
      tally.sent.load(), tally.hostile.load(), tally.vanished.load(), tally.unsent.load(), connections, seconds,
      static_cast<double>(tally.sent.load()) / seconds);
  std::printf(
      "lost replies %lld, wrong replies %lld; warm-up: lost %lld, wrong %lld; hostile starts: lost %lld, "
      "wrong %lld\n",
      tally.lost.load(), tally.wrong.load(), tallies.warm.lost.load(), tallies.warm.wrong.load(),
      tallies.hostile.lost.load(), tallies.hostile.wrong.load());
  for (const Tally* t : {&tallies.warm, &tallies.run, &tallies.hostile}) {
    for (const auto& [kind, count] : t->wrongKinds) std::printf("  wrong: %s x%lld\n", kind.c_str(), count);
    for (const std::string& sample : t->wrongSamples) std::printf("  e.g. %s\n", sample.c_str());
  }
  bool memoryBack = true;
  for (const ServiceRun& run : runs) {
    const double growth = static_cast<double>(run.ended.rssKb - run.warm.rssKb) / kMiB;
    memoryBack = memoryBack && growth <= 64;
    std::printf(
        "type %d: RSS %.1f -> %.1f (warm) -> %.1f MiB (end), %+.1f MiB since the warm-up, peak %.1f MiB; "
        "threads %d -> %d, descriptors %d -> %d; idle CPU %.1f%%; exit %d\n",
        run.type, static_cast<double>(run.started.rssKb) / kMiB, static_cast<double>(run.warm.rssKb) / kMiB,
        static_cast<double>(run.ended.rssKb) / kMiB, growth, static_cast<double>(run.ended.peakKb) / kMiB,
        run.warm.threads, run.ended.threads, run.warm.descriptors, run.ended.descriptors, run.idleCpuPercent,
        run.exitCode);
  }
  std::printf("services that did not exit 0: %d; memory back within 64 MiB of the warm-up: %s\n", crashes,
              memoryBack ? "yes" : "no");
  return memoryBack;
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int connections = argc > 2 ? std::atoi(argv[2]) : 32;
  if (total <= 0 || connections <= 0) {
    std::fprintf(stderr, "usage: engine_soak [requests] [connections]\n");
    return 2;
  }
  const std::optional<fs::path> madeFolder = makeSoakFolder();
  if (!madeFolder) return 1;
  const fs::path& folder = *madeFolder;
  SoakFiles files;
  SoakPacks packs;
  if (!writeSoakFiles(folder / "files", files) || !writeSoakPacks(folder / "files", packs)) return 1;
  ClientLock lock;
  std::string error;
  if (!lock.acquire(static_cast<std::uint32_t>(getpid()), &error)) return 1;

  const std::string program = ZENKO_SERVICE_PATH;
  std::vector<ServiceRun> runs;
  if (!startServices(program, folder, packs, runs)) return 1;
  SharedPictures shared;
  if (!sharePictures(files, *runs.front().service, connections, shared)) return 1;

  Tallies tallies;
  warmUpAll(runs, files, shared.links.front(), tallies.warm);
  const double seconds = runConnections(runs, files, shared.links, total, tallies.run);
  measureIdleCpu(runs);
  const int hostileCrashes =
      runHostileStarts(program, folder / "logs", hostileStarts(files, packs, shared.links.front()), tallies.hostile);
  const int crashes = hostileCrashes + stopServices(runs);
  unsharePictures(shared);

  const bool memoryBack = printReport(tallies, connections, seconds, runs, crashes);
  const bool clean = allAnswered(tallies) && crashes == 0;
  if (clean)
    fs::remove_all(folder);
  else
    std::printf("logs kept in %s\n", (folder / "logs").c_str());
  return clean && memoryBack ? 0 : 2;
}
