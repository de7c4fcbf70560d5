#pragma once

namespace zenko {

// Leading blanks, an optional sign, then the leading decimal digits; no
// digits gives 0 and values beyond the int range are clamped to it. Does not
// depend on the locale.
int parseLeadingInt(const char* text);

// strtof as in the C locale, whatever the process's locale: numbers in
// model and option texts are always written with a dot.
float parseFloatC(const char* text, char** end);

// The leading number of `text` read by parseFloatC; 0 for none.
float parseLeadingFloat(const char* text);

}  // namespace zenko
