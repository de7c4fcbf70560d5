// zenkoclient: plays the parent application against a running zenkoserv.
//
//   zenkoclient [--parent NAME] --pipe NAME [--share ID FILE]...
//               [--register FUNC] [REQUEST...]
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
//
// Every reply is printed as received, followed by a blank line. The client
// lock is held until the program ends, so a service whose clients have all
// gone ends too. Exit code 0 when every call got a reply, 1 otherwise, 2 for
// a usage error.
#include <unistd.h>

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
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      args.requests.push_back(arg);
    }
  }
  if (args.pipe.empty()) return std::nullopt;
  return args;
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

int run(const Arguments& args) {
  tools::ParentPipe parent;
  if (!args.parent.empty()) {
    if (!parent.start(args.parent)) {
      std::fprintf(stderr, "cannot serve the pipe %s\n", args.parent.c_str());
      return 1;
    }
    const std::optional<std::string> hello = parent.waitMessage(0, kWaitMs);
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

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> args = parseArguments(argc, argv);
  if (!args) {
    std::fprintf(stderr,
                 "usage: %s [--parent NAME] --pipe NAME [--share ID FILE]... [--register FUNC] [REQUEST...]\n",
                 argv[0]);
    return 2;
  }
  return run(*args);
}
