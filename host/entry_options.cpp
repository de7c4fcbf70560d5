#include "host/entry_options.h"

#include <cctype>
#include <climits>

#include "host/long_option_parser.h"

namespace zenko {

int parseLeadingInt(const char* text) {
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > limit) value = limit;  // clamp, and keep the product in range
  }
  return static_cast<int>(negative ? -value : value);
}

EntryOptions readEntryOptions(int argc, char** argv) {
  EntryOptions options;
  LongOptionParser& parser = processOptionParser();
  parser.reset();
  for (int value; (value = parser.next(argc, argv)) != -1;) {
    const char* arg = parser.optionArgument();
    if (arg == nullptr) continue;
    switch (value) {
      case '8': options.parentServ = arg; break;
      case '9': options.clientServ = arg; break;
      case 'x': options.modelId = parseLeadingInt(arg); break;
      case 'z': options.modelFile = arg; break;
      case 'T': options.torch = arg; break;
      case 'P': options.pytorch = arg; break;
      default: break;  // the OCR options belong to the OCR mode's pass
    }
  }
  return options;
}

}  // namespace zenko
