#include "app/entry_options.h"

#include "host/long_option_parser.h"
#include "host/util/parse_number.h"

namespace zenko {

EntryOptions readEntryOptions(int argc, char** argv) {
  EntryOptions options;
  LongOptionParser& parser = processOptionParser();
  parser.reset();
  for (int value; (value = parser.next(argc, argv)) != -1;) {
    const char* arg = parser.optionArgument();
    if (arg == nullptr) continue;
    switch (value) {
      case '8':
        options.parentServ = arg;
        break;
      case '9':
        options.clientServ = arg;
        break;
      case 'x':
        options.modelId = parseLeadingInt(arg);
        break;
      case 'z':
        options.modelFile = arg;
        break;
      case 'T':
        options.torch = arg;
        break;
      case 'P':
        options.pytorch = arg;
        break;
      default:
        break;  // the OCR options belong to the OCR mode's pass
    }
  }
  return options;
}

}  // namespace zenko
