#pragma once
// The OCR options of the command line, each applied to its OcrOptions field
// at once, so a later occurrence overrides an earlier one. Numbers are read
// as far as they form a number (0 when they do not begin with one), without
// regard to the locale; integers are clamped to the int range. No value is
// range-checked.
#include <string_view>

#include "ocr/models/ocr_options.h"

namespace zenko {

// Applies option `name` (without its dashes) with argument `argument`; false
// when the option sets no OcrOptions field.
bool applyOcrOption(std::string_view name, const char* argument, OcrOptions& options);

}  // namespace zenko
