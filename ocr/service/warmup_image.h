#pragma once
// The picture behind the OCR warm-up: a 640 x 640 baseline JPEG showing the
// words the warm-up looks for, kept in the program's read-only data.
#include <array>
#include <cstddef>
#include <string_view>

namespace zenko {

extern const unsigned char kWarmUpJpeg[];
extern const std::size_t kWarmUpJpegSize;

// The warm-up passes when a line read from the picture holds one of these.
inline constexpr std::array<std::u16string_view, 5> kWarmUpWords = {u"香港", u"深圳", u"专业", u"性别", u"微信"};

}  // namespace zenko
