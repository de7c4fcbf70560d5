#include "superres/short_options.h"

namespace zenko {

bool parse_short_options(int argc, const char* const* argv, std::string_view letters,
                         const std::function<bool(char letter, const char* value)>& apply) {
  for (int i = 1; i < argc && argv[i] != nullptr && argv[i][0] == '-'; ++i) {
    const char letter = argv[i][1];
    const std::size_t at = letter == '\0' || letter == ':' ? std::string_view::npos : letters.find(letter);
    if (at == std::string_view::npos) return false;
    const char* value = nullptr;
    if (at + 1 < letters.size() && letters[at + 1] == ':') {
      if (i + 1 >= argc || argv[i + 1] == nullptr) return false;
      value = argv[++i];
    }
    if (!apply(letter, value)) return false;
  }
  return true;
}

}  // namespace zenko
