#include "host/util/base64.h"

#include <stdexcept>

namespace zenko {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  throw std::invalid_argument("Input is not valid base64-encoded data.");
}

bool isPad(char c) { return c == '=' || c == '.'; }

}  // namespace

std::string base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    if (i + 1 >= text.size()) throw std::out_of_range("base64 text ends with a single character");
    const int v0 = sextet(text[i]);
    const int v1 = sextet(text[i + 1]);
    out.push_back(static_cast<char>(v0 << 2 | v1 >> 4));
    if (i + 2 >= text.size() || isPad(text[i + 2])) continue;
    const int v2 = sextet(text[i + 2]);
    out.push_back(static_cast<char>((v1 & 0x0F) << 4 | v2 >> 2));
    if (i + 3 >= text.size() || isPad(text[i + 3])) continue;
    const int v3 = sextet(text[i + 3]);
    out.push_back(static_cast<char>((v2 & 0x03) << 6 | v3));
  }
  return out;
}

}  // namespace zenko
