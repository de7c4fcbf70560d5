#include "host/util/parse_number.h"

#include <locale.h>
#include <stdlib.h>

#include <climits>

namespace zenko {
namespace {

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int parseLeadingInt(const char* text) {
  if (text == nullptr) return 0;
  while (isBlank(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long value = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; isDigit(*text); ++text) {
    value = value * 10 + (*text - '0');
    if (value > limit) value = limit;  // clamp, and keep the product in range
  }
  return static_cast<int>(negative ? -value : value);
}

float parseFloatC(const char* text, char** end) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtof_l(text, end, cLocale);
}

float parseLeadingFloat(const char* text) { return text == nullptr ? 0 : parseFloatC(text, nullptr); }

}  // namespace zenko
