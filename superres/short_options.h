#pragma once
// The upscaler drivers' option list: single letters after '-', in the order
// given (unlike getopt, nothing is reordered).
#include <functional>
#include <string_view>

namespace zenko {

// Walks argv from its second element to the first one that does not begin
// with '-'. The letter is the character after the '-' (the rest of the
// element is ignored); a letter followed by ':' in `letters` takes the next
// element as its value, others get null. Each option goes to `apply`.
// False, at once, for a letter not in `letters`, a value-taking letter with
// nothing left, or an option that `apply` refuses.
bool parse_short_options(int argc, const char* const* argv, std::string_view letters,
                         const std::function<bool(char letter, const char* value)>& apply);

}  // namespace zenko
