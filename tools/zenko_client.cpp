// zenkoclient: plays the parent application against a running zenkoserv.
//
//   zenkoclient [--parent NAME] --pipe NAME [--share ID FILE]...
//               [--register FUNC] [REQUEST...] [-- SERVICE ARGS...]
//
// --parent NAME    serve the parent's pipe NAME and wait for the service's
//                  start-up message (printed as "hello: <text>")
// --pipe NAME      the service's own pipe (its --clientserv)
// --share ID FILE  write FILE's bytes as the payload of shared-memory block
//                  ID, under the block's writer lock; removed at exit
// --register FUNC  hold this process's client lock file and send
//                  {"func": FUNC, "data": {"pid": <this process>}}
// REQUEST          a request text such as '{"func": 3}', sent as it is;
//                  without any, requests are read from standard input, one
//                  a line, until its end
// -- SERVICE ARGS  start this command (the service) once the parent's pipe
//                  is served; after the last request the client lock is
//                  given up and the service's end awaited
//
// Every reply is printed as received, followed by a blank line. The client
// lock is held until the program ends, so a service whose clients have all
// gone ends too. Exit code 0 when every call got a reply, 1 otherwise, 2 for
// a usage error; with a service started, also 1 when it did not end with 0.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ipc/client_lock.h"
#include "host/util/file_util.h"
#include "tools/parent_pipe.h"
#include "tools/service_client.h"
#include "tools/share_memory_write.h"

namespace {

using namespace zenko;

constexpr int kWaitMs = 30000;

struct Share {
  std::string id;
  std::string file;
};

struct Arguments {
  std::string parent;
  std::string pipe;
  std::vector<Share> shares;
  std::optional<int> registerFunc;
  std::vector<std::string> requests;
  std::vector<char*> service;  // the command after "--", NULL-terminated
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const int left = argc - i - 1;
    if (arg == "--parent" && left >= 1) {
      args.parent = argv[++i];
    } else if (arg == "--pipe" && left >= 1) {
      args.pipe = argv[++i];
    } else if (arg == "--share" && left >= 2) {
      args.shares.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (arg == "--register" && left >= 1) {
      args.registerFunc = std::atoi(argv[++i]);
    } else if (arg == "--") {
      args.service.assign(argv + i + 1, argv + argc);
      args.service.push_back(nullptr);
      break;
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      args.requests.push_back(arg);
    }
  }
  if (args.pipe.empty()) return std::nullopt;
  return args;
}

extern "C" char** environ;

// The service started by this client, if any.
class ServiceProcess {
 public:
  bool start(std::vector<char*> command) {
    if (command.empty()) return true;
    return posix_spawnp(&pid_, command[0], nullptr, nullptr, command.data(), environ) == 0;
  }
  // True while a started service is still running.
  bool running() { return pid_ > 0 && !reap(WNOHANG); }
  // Ends a service that nobody is left to stop.
  void terminate() {
    if (pid_ > 0) kill(pid_, SIGTERM);
  }
  // Waits for the service's end; its exit code, 0 when none was started.
  int wait() {
    if (pid_ <= 0) return status_;
    reap(0);
    return status_;
  }

 private:
  bool reap(int flags) {
    int status = 0;
    if (waitpid(pid_, &status, flags) != pid_) return false;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  pid_t pid_ = -1;
  int status_ = 0;
};

// The start-up message, while a started service still runs.
std::optional<std::string> awaitHello(tools::ParentPipe& parent, ServiceProcess& service, bool started) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::optional<std::string> hello = parent.waitMessage(0, 100)) return hello;
    if (started && !service.running()) break;
  }
  return std::nullopt;
}

bool send(tools::ServiceClient& client, const std::string& request) {
  const std::optional<std::string> reply = client.call(request);
  if (!reply) {
    std::fprintf(stderr, "no reply to %s\n", request.c_str());
    return false;
  }
  std::printf("%s\n\n", reply->c_str());
  std::fflush(stdout);
  return true;
}

int talk(const Arguments& args, ServiceProcess& service) {
  tools::ParentPipe parent;
  if (!args.parent.empty() && !parent.start(args.parent)) {
    std::fprintf(stderr, "cannot serve the pipe %s\n", args.parent.c_str());
    return 1;
  }
  if (!service.start(args.service)) {
    std::fprintf(stderr, "cannot start %s\n", args.service[0]);
    return 1;
  }
  if (!args.parent.empty()) {
    const std::optional<std::string> hello = awaitHello(parent, service, !args.service.empty());
    if (!hello) {
      std::fprintf(stderr, "no start-up message on %s\n", args.parent.c_str());
      return 1;
    }
    std::printf("hello: %s\n\n", hello->c_str());
    std::fflush(stdout);
  }

  tools::ServiceClient client;
  if (!client.connect(args.pipe, kWaitMs)) {
    std::fprintf(stderr, "cannot connect to the pipe %s\n", args.pipe.c_str());
    return 1;
  }

  std::vector<std::unique_ptr<ShareMemoryDll::ShareMemoryWrite>> blocks;
  for (const Share& share : args.shares) {
    const std::optional<std::string> bytes = readWholeFile(share.file);
    auto block = std::make_unique<ShareMemoryDll::ShareMemoryWrite>(share.id);
    if (!bytes || !block->write(bytes->data(), bytes->size())) {
      std::fprintf(stderr, "cannot write %s into block %s\n", share.file.c_str(), share.id.c_str());
      return 1;
    }
    blocks.push_back(std::move(block));
  }

  bool allAnswered = true;
  ClientLock lock;
  if (args.registerFunc) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    std::string error;
    if (!lock.acquire(pid, &error)) {
      std::fprintf(stderr, "cannot hold the client lock: %s\n", error.c_str());
      return 1;
    }
    allAnswered = send(client, "{\"func\": " + std::to_string(*args.registerFunc) + ", \"data\": {\"pid\": " +
                                   std::to_string(pid) + "}}");
  }
  if (!args.requests.empty()) {
    for (const std::string& request : args.requests) allAnswered = send(client, request) && allAnswered;
  } else {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) allAnswered = send(client, line) && allAnswered;
    }
  }
  for (auto& block : blocks) block->remove();
  return allAnswered ? 0 : 1;
}

int run(const Arguments& args) {
  ServiceProcess service;
  const int talked = talk(args, service);
  if (talked != 0) service.terminate();
  // The client lock is given up by now, so the service ends even when it
  // was not told to stop.
  const int serviceCode = service.wait();
  if (!args.service.empty()) std::printf("service exit code: %d\n", serviceCode);
  return talked != 0 || serviceCode != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = parseArguments(argc, argv);
  if (!args) {
    std::fprintf(stderr,
                 "usage: %s [--parent NAME] --pipe NAME [--share ID FILE]... [--register FUNC] [REQUEST...] "
                 "[-- SERVICE ARGS...]\n",
                 argv[0]);
    return 2;
  }
  return run(*args);
}
