#pragma once
// Conversions between UTF-8, the ANSI code page and UTF-16 ("wide" text).
//
// On this platform the ANSI code page is UTF-8, whatever the locale. Every
// conversion returns a new string; a null input gives an empty string.
// Malformed input (invalid UTF-8, lone surrogates) is never rejected: each
// bad sequence becomes U+FFFD, so no text is lost around it.
#include <string>

namespace zenko {

// Code page numbers as the callers name them.
inline constexpr unsigned CP_ACP = 0;
inline constexpr unsigned CP_UTF8 = 65001;

// UTF-16 to a code page (CP_ACP or CP_UTF8); any other code page is not
// supported here and gives an empty string.
std::string wideToCodePage(const char16_t* text, unsigned codePage);
// A code page (CP_ACP or CP_UTF8) to UTF-16; other code pages give "".
std::u16string codePageToWide(const char* text, unsigned codePage);

std::string wideToUtf8(const char16_t* text);
// True when every byte of `text` belongs to a well-formed UTF-8 sequence
// (no overlong forms, surrogates or code points above U+10FFFF).
bool isWellFormedUtf8(const std::string& text);
std::u16string utf8ToWide(const char* text);
// UTF-8 to the platform's wchar_t text (whole code points), for the
// engines' wide log ("%ls").
std::wstring utf8ToWchar(const char* text);

inline std::string wideToAcp(const char16_t* text) { return wideToCodePage(text, CP_ACP); }
inline std::string wideToAcpOrEmpty(const char16_t* text) { return wideToCodePage(text, CP_ACP); }
inline std::u16string acpToWide(const char* text) { return codePageToWide(text, CP_ACP); }
inline std::u16string utf8ToWideOrEmpty(const char* text) { return codePageToWide(text, CP_UTF8); }
// UTF-8 to the ANSI code page through UTF-16: the result is well-formed UTF-8.
inline std::string utf8ToAcp(const char* text) { return wideToAcp(utf8ToWide(text).c_str()); }

}  // namespace zenko
