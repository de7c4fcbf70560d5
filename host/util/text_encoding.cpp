#include "host/util/text_encoding.h"

#include <cstdint>

namespace zenko {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one code point at `s` and advances it. A malformed sequence yields
// U+FFFD, sets `malformed` and consumes its maximal valid prefix (at least
// one byte), as the Unicode standard recommends, so the next character is not
// swallowed.
char32_t decodeUtf8(const unsigned char*& s, bool& malformed) {
  malformed = true;
  const unsigned char lead = *s++;
  if (lead < 0x80) {
    malformed = false;
    return lead;
  }
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    const unsigned char c = *s;
    const bool ok = i == 0 ? (c >= lo && c <= hi) : isContinuation(c);
    if (!ok) return kReplacement;  // a NUL ends the text and stops here too
    cp = (cp << 6) | (c & 0x3F);
    ++s;
  }
  malformed = false;
  return cp;
}

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

bool supported(unsigned codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

}  // namespace

std::string wideToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) {
    char32_t cp = *p;
    if (isHighSurrogate(*p) && isLowSurrogate(p[1])) {
      cp = 0x10000 + ((static_cast<char32_t>(*p) - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (isHighSurrogate(*p) || isLowSurrogate(*p)) {
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

std::u16string utf8ToWide(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  bool malformed;
  while (*s != 0) appendUtf16(out, decodeUtf8(s, malformed));
  return out;
}

std::wstring utf8ToWchar(const char* text) {
  std::wstring out;
  if (text == nullptr) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  bool malformed;
  while (*s != 0) out.push_back(static_cast<wchar_t>(decodeUtf8(s, malformed)));
  return out;
}

bool isWellFormedUtf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
  const auto* end = s + text.size();
  bool malformed = false;
  while (s < end && !malformed) {
    if (*s == 0) {
      ++s;  // U+0000 is well formed; the decoder treats it as the end
    } else {
      decodeUtf8(s, malformed);
    }
  }
  return !malformed;
}

std::string wideToCodePage(const char16_t* text, unsigned codePage) {
  return supported(codePage) ? wideToUtf8(text) : std::string();
}

std::u16string codePageToWide(const char* text, unsigned codePage) {
  return supported(codePage) ? utf8ToWide(text) : std::u16string();
}

}  // namespace zenko
