// zenkoclient: plays the parent application against zenkoserv (see kUsage).
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/ipc/client_lock.h"
#include "host/platform/local_socket.h"
#include "host/platform/names.h"
#include "host/util/file_util.h"
#include "tools/client_cleanup.h"
#include "tools/parent_pipe.h"
#include "tools/program_usage.h"
#include "tools/service_client.h"
#include "tools/service_process.h"
#include "tools/share_memory_write.h"

namespace {

using namespace zenko;

constexpr int kDefaultWaitSeconds = 30;
// How long a started service that nobody registered with gets to end by
// itself after the last reply.
constexpr int kUnregisteredEndSeconds = 5;

constexpr const char* kUsage =
    "usage: zenkoclient [--parent NAME] --pipe NAME [--share ID FILE]... [--register FUNC]\n"
    "                   [--wait SECONDS] [REQUEST...] [-- SERVICE ARGS...]\n"
    "Plays the parent application: sends each REQUEST, a JSON text such as '{\"func\": 3}', to\n"
    "the service's pipe and prints each reply followed by a blank line. Without REQUESTs it\n"
    "sends each line of standard input until its end.\n"
    "  --parent NAME    serve the parent's pipe NAME and wait for the service's start-up\n"
    "                   message (printed as \"hello: <text>\")\n"
    "  --pipe NAME      the service's own pipe (its --clientserv)\n"
    "  --share ID FILE  write FILE's bytes into shared-memory image block ID before the\n"
    "                   first request\n"
    "  --register FUNC  hold this process's client lock file and send\n"
    "                   {\"func\": FUNC, \"data\": {\"pid\": <this process>}} first\n"
    "  --wait SECONDS   how long to wait for the start-up message and for the service's\n"
    "                   pipe before giving up (default 30)\n"
    "  -- SERVICE ARGS  start this command, the service, once the parent's pipe is served\n"
    "After the last reply the client's blocks and lock file are removed. A service started\n"
    "here is then awaited: with --register it ends once its clients are gone; without, it\n"
    "has 5 s to end (after a stop request, function 3) before it is ended with SIGTERM.\n"
    "The last line is then \"service exit code: N\". SIGINT or SIGTERM removes the blocks\n"
    "and the lock file, passes the signal on to that service unless it registered this\n"
    "client (it then ends by itself) and ends the client.\n"
    "Exit code: 0 when every request got a reply and a service started here ended with 0;\n"
    "1 otherwise; 2 for a usage error.\n";

struct Share {
  std::string id;
  std::string file;
};

struct Arguments {
  std::string parent;
  std::string pipe;
  std::vector<Share> shares;
  std::optional<int> registerFunc;
  int waitSeconds = kDefaultWaitSeconds;
  std::vector<std::string> requests;
  std::vector<char*> service;  // the command after "--", NULL-terminated
};

std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The arguments, or the exit code to end with at once (--help or a usage error).
struct Parsed {
  Arguments args;
  std::optional<int> exitCode;
};

// Whether `values` values follow argv[i]: every option takes values, and no
// value looks like an option.
bool valuesFollow(int argc, char** argv, int i, int values) {
  if (i + values >= argc) return false;
  for (int v = 1; v <= values; ++v)
    if (argv[i + v][0] == '-' || argv[i + v][0] == '\0') return false;
  return true;
}

// An option and its values into `args`; false for an unknown option or a
// bad value.
bool takeOption(Arguments& args, std::string_view option, char** values) {
  const char* value = values[0];
  if (option == "--parent") {
    args.parent = value;
  } else if (option == "--pipe") {
    args.pipe = value;
  } else if (option == "--share") {
    args.shares.push_back({value, values[1]});
  } else if (option == "--register") {
    args.registerFunc = parseInt(value);
    return args.registerFunc.has_value();
  } else if (option == "--wait") {
    const std::optional<int> seconds = parseInt(value);
    if (!seconds || *seconds < 0) return false;
    args.waitSeconds = *seconds;
  } else {
    return false;
  }
  return true;
}

Parsed parseArguments(int argc, char** argv) {
  Parsed parsed;
  Arguments& args = parsed.args;
  auto usageError = [&parsed] {
    parsed.exitCode = tools::printUsage(kUsage, false);
    return parsed;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      if (i + 1 == argc) return usageError();
      args.service.assign(argv + i + 1, argv + argc);
      args.service.push_back(nullptr);
      break;
    }
    if (tools::isHelpOption(arg)) {
      parsed.exitCode = tools::printUsage(kUsage, true);
      return parsed;
    }
    if (!arg.starts_with("-")) {
      args.requests.emplace_back(arg);
      continue;
    }
    const int values = arg == "--share" ? 2 : 1;
    if (!valuesFollow(argc, argv, i, values) || !takeOption(args, arg, argv + i + 1)) return usageError();
    i += values;
  }
  if (args.pipe.empty()) return usageError();
  return parsed;
}

void complain(const char* format, const auto&... values) {
  std::fprintf(stderr, "zenkoclient: ");
  std::fprintf(stderr, format, values...);
  std::fputc('\n', stderr);
}

std::string socketPathOf(const std::string& pipe) {
  const FolderResult socket = pipeSocketPath(pipe);
  return socket ? socket.path.string() : "no socket path: " + socket.error;
}

// The start-up message, while a started service still runs.
std::optional<std::string> awaitHello(tools::ParentPipe& parent, tools::ServiceProcess& service, int waitSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  do {
    if (std::optional<std::string> hello = parent.waitMessage(0, 100)) return hello;
    if (service.started() && !service.running()) break;
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

bool send(tools::ServiceClient& client, const std::string& request) {
  const std::optional<std::string> reply = client.call(request);
  if (!reply) {
    complain("no reply to %s", request.c_str());
    return false;
  }
  std::printf("%s\n\n", reply->c_str());
  std::fflush(stdout);
  return true;
}

bool takeHello(const Arguments& args, tools::ParentPipe& parent, tools::ServiceProcess& service) {
  if (!service.started()) {
    complain("serving the pipe %s; waiting up to %d s for a service's start-up message", args.parent.c_str(),
             args.waitSeconds);
  }
  const std::optional<std::string> hello = awaitHello(parent, service, args.waitSeconds);
  if (!hello) {
    if (service.started() && !service.running()) {
      complain("the service ended with exit code %d before its start-up message on the pipe %s", service.wait(),
               args.parent.c_str());
    } else {
      complain("no start-up message on the pipe %s within %d s; giving up", args.parent.c_str(), args.waitSeconds);
    }
    return false;
  }
  std::printf("hello: %s\n\n", hello->c_str());
  std::fflush(stdout);
  return true;
}

// Waits until the service's socket takes a connection: it may be missing,
// or left behind by a service that died, until the service replaces it.
// The probe's connection is closed at once; the service drops it unanswered.
bool awaitSocket(const Arguments& args, const std::string& socket, tools::ServiceProcess& service) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(args.waitSeconds);
  for (bool first = true;; first = false) {
    std::string ignored;
    if (connectLocal(socket, names::kPipeBusyWaitMs, &ignored)) return true;
    if (std::chrono::steady_clock::now() >= deadline || (service.started() && !service.running())) return false;
    // A service started here is expected to take a moment.
    if (first && !service.started()) {
      complain("waiting up to %d s for a service on the pipe %s (%s)", args.waitSeconds, args.pipe.c_str(),
               socket.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool connectToService(const Arguments& args, tools::ServiceClient& client, tools::ServiceProcess& service) {
  const std::string socket = socketPathOf(args.pipe);
  if (awaitSocket(args, socket, service) && client.connect(args.pipe, 0)) return true;
  if (service.started() && !service.running()) {
    complain("the service ended with exit code %d before it served the pipe %s", service.wait(), args.pipe.c_str());
  } else {
    std::error_code ignored;
    complain("nobody %s the pipe %s (%s) after %d s; giving up",
             std::filesystem::exists(socket, ignored) ? "answers on" : "serves", args.pipe.c_str(), socket.c_str(),
             args.waitSeconds);
  }
  return false;
}

// Serves the parent's pipe, starts the service and takes its start-up
// message, as far as the arguments ask for each.
bool startService(const Arguments& args, tools::ParentPipe& parent, tools::ServiceProcess& service) {
  if (!args.parent.empty() && !parent.start(args.parent)) {
    complain("cannot serve the parent's pipe %s (%s)", args.parent.c_str(), socketPathOf(args.parent).c_str());
    return false;
  }
  if (!args.service.empty() && !service.start(args.service)) {
    complain("cannot start %s", args.service[0]);
    return false;
  }
  return args.parent.empty() || takeHello(args, parent, service);
}

using SharedBlocks = std::vector<std::unique_ptr<ShareMemoryDll::ShareMemoryWrite>>;

// Each --share file's bytes in its block; `blocks` keeps them for the
// requests and the cleanup knows their names.
bool writeShares(const Arguments& args, tools::ClientCleanup& cleanup, SharedBlocks& blocks) {
  for (const Share& share : args.shares) {
    const std::optional<std::string> bytes = readWholeFile(share.file);
    auto block = std::make_unique<ShareMemoryDll::ShareMemoryWrite>(share.id);
    cleanup.addBlock(block->mappingName());
    if (!bytes || !block->write(bytes->data(), bytes->size())) {
      complain("cannot write %s into block %s", share.file.c_str(), share.id.c_str());
      return false;
    }
    blocks.push_back(std::move(block));
  }
  return true;
}

// Holds the client lock and sends the register request: nothing when the
// lock cannot be held, else whether the request got its reply.
std::optional<bool> registerClient(const Arguments& args, tools::ServiceClient& client, ClientLock& lock,
                                   tools::ClientCleanup& cleanup) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  cleanup.addFile(clientLockPath(pid));
  std::string error;
  if (!lock.acquire(pid, &error)) {
    complain("cannot hold the client lock: %s", error.c_str());
    return std::nullopt;
  }
  const bool answered = send(client, "{\"func\": " + std::to_string(*args.registerFunc) +
                                         ", \"data\": {\"pid\": " + std::to_string(pid) + "}}");
  // Registered, the service ends by itself once this client has gone; a
  // signal need not end it.
  if (answered) cleanup.setService(nullptr);
  return answered;
}

// The requests of the command line, or else each line of standard input;
// whether every one got its reply.
bool sendRequests(const Arguments& args, tools::ServiceClient& client) {
  bool allAnswered = true;
  if (!args.requests.empty()) {
    for (const std::string& request : args.requests) allAnswered = send(client, request) && allAnswered;
  } else {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) allAnswered = send(client, line) && allAnswered;
    }
  }
  return allAnswered;
}

int talk(const Arguments& args, tools::ServiceProcess& service, tools::ClientCleanup& cleanup) {
  tools::ParentPipe parent;
  if (!startService(args, parent, service)) return 1;

  tools::ServiceClient client;
  if (!connectToService(args, client, service)) return 1;

  SharedBlocks blocks;
  if (!writeShares(args, cleanup, blocks)) return 1;

  bool registerAnswered = true;
  ClientLock lock;
  if (args.registerFunc) {
    const std::optional<bool> answered = registerClient(args, client, lock, cleanup);
    if (!answered) return 1;
    registerAnswered = *answered;
  }
  const bool requestsAnswered = sendRequests(args, client);
  return registerAnswered && requestsAnswered ? 0 : 1;
}

// Ends the run of a service started here; its exit code.
int endService(const Arguments& args, tools::ServiceProcess& service, bool talked) {
  if (!talked) {
    service.signal(SIGTERM);
  } else if (!args.registerFunc && !service.waitFor(kUnregisteredEndSeconds * 1000)) {
    complain("the service still runs %d s after the last reply and no client is registered with it; ending it",
             kUnregisteredEndSeconds);
    service.signal(SIGTERM);
  }
  // With a registration, the lock is given up by now and the service ends
  // once it sees that, even when it was not told to stop.
  return service.wait();
}

int run(const Arguments& args) {
  tools::ClientCleanup& cleanup = tools::ClientCleanup::install();
  tools::ServiceProcess service;
  cleanup.setService(&service);
  const bool talked = talk(args, service, cleanup) == 0;
  cleanup.removeAll();
  int code = talked ? 0 : 1;
  if (service.started()) {
    const int serviceCode = endService(args, service, talked);
    std::printf("service exit code: %d\n", serviceCode);
    if (serviceCode != 0) code = 1;
  }
  cleanup.setService(nullptr);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = parseArguments(argc, argv);
  if (parsed.exitCode) return *parsed.exitCode;
  return run(parsed.args);
}
