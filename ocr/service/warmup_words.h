#pragma once
// The words the OCR warm-up looks for in the built-in picture
// (host/warmup/warmup_image.h).
#include <array>
#include <string_view>

namespace zenko {

// The warm-up passes when a line read from the picture holds one of these.
inline constexpr std::array<std::u16string_view, 5> kWarmUpWords = {u"香港", u"深圳", u"专业", u"性别", u"微信"};

}  // namespace zenko
