#pragma once
// What the entry keeps from its pass over the command line.
#include <string>

namespace zenko {

struct EntryOptions {
  std::string parentServ;  // --parentserv: the parent's pipe name
  std::string clientServ;  // --clientserv: this process's own pipe name
  int modelId = 0;         // --modelid: selects the mode
  std::string modelFile;   // --modelfile
  std::string torch;       // --torch
  std::string pytorch;     // --pytorch (accepted, no effect)
};

// The entry's pass: resets the process's option parser and reads the whole
// list; later occurrences replace earlier ones. Reorders argv (see
// LongOptionParser).
EntryOptions readEntryOptions(int argc, char** argv);

}  // namespace zenko
