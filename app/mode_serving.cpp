#include "app/mode_serving.h"

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>

#include "host/ipc/client_watch.h"

namespace zenko {

bool openPipePair(const std::string& parentName, const std::string& ownName, ServiceBase& service,
                  std::unique_ptr<MyPipeRemoteClient>& pipes) {
  pipes.reset();
  if (parentName.empty() || ownName.empty()) return true;
  std::printf("parentserv=%s clientserv=%s\n", parentName.c_str(), ownName.c_str());
  pipes = std::make_unique<MyPipeRemoteClient>(parentName, ownName, &service);
  if (pipes->serving()) return true;
  std::fprintf(stderr, "Cannot serve the pipe %s\n", ownName.c_str());
  return false;
}

void serveMode(const MyPipeRemoteClient* pipes, const ServiceBase& service, int testSwitch,
               const std::function<void()>& consoleTest) {
  if (pipes != nullptr) {
    ClientWatch(service);
  } else if (testSwitch != 0) {
    consoleTest();
  }
}

void runConsoleLoop(const std::function<void(const std::string&)>& handle) {
  char* buffer = nullptr;
  size_t capacity = 0;
  for (ssize_t length; (length = getline(&buffer, &capacity, stdin)) >= 0;) {
    std::string line(buffer, static_cast<size_t>(length));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line == "exit") break;
    handle(line);
  }
  std::free(buffer);
}

}  // namespace zenko
