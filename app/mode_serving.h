#pragma once
// What the three service modes share around their service: opening the pipe
// pair, the main wait and the console test loop.
#include <functional>
#include <memory>
#include <string>

#include "host/ipc/my_pipe_remote_client.h"
#include "host/ipc/service_base.h"

namespace zenko {

// Opens the pipe pair when both names are given (printing
// "parentserv=%s clientserv=%s\n"); leaves `pipes` empty otherwise. False,
// with a message on standard error, when the own pipe cannot be served:
// nothing could then reach the service, not even a stop request, so the
// mode ends instead of waiting for ever.
bool openPipePair(const std::string& parentName, const std::string& ownName, ServiceBase& service,
                  std::unique_ptr<MyPipeRemoteClient>& pipes);

// The main wait. With pipes: until the service is stopped or its registered
// clients are gone. Without pipes: `consoleTest` when the test switch is on,
// else nothing.
void serveMode(const MyPipeRemoteClient* pipes, const ServiceBase& service, int testSwitch,
               const std::function<void()>& consoleTest);

// Builds the mode's `Service` over `engine`, opens the pipe pair, waits
// (`consoleTest(service)` is the console test) and tears down in order: the
// pipe pair, so no request reaches the service or the engine any more, then
// the engine (released), then the service. 0 after the wait, -1 when the
// own pipe could not be served.
template <class Service, class Engine, class ConsoleTest>
int serveEngine(Engine* engine, const std::string& parentName, const std::string& ownName, int testSwitch,
                ConsoleTest consoleTest) {
  int result = -1;
  {
    Service service(engine);
    std::unique_ptr<MyPipeRemoteClient> pipes;
    if (openPipePair(parentName, ownName, service, pipes)) {
      serveMode(pipes.get(), service, testSwitch, [&service, &consoleTest] { consoleTest(service); });
      result = 0;
    }
    pipes.reset();
    engine->release();
  }
  return result;
}

// Reads standard input a line at a time (without its newline) and hands
// each line to `handle`, until the line "exit" or the end of input.
void runConsoleLoop(const std::function<void(const std::string&)>& handle);

}  // namespace zenko
