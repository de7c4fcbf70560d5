#pragma once

namespace zenko {

// Leading blanks, an optional sign, then the leading decimal digits; no
// digits gives 0 and values beyond the int range are clamped to it. Does not
// depend on the locale.
int parseLeadingInt(const char* text);

}  // namespace zenko
