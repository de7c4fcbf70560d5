#include "engine/score_named_copy.h"

#include <cstdio>
#include <string>

#include "host/util/file_util.h"
#include "host/util/text_encoding.h"

namespace zenko {

bool copyImageNamedByScore(const char16_t* imagePath, float score) {
  std::u16string name = imagePath;
  for (std::size_t at = 0; (at = name.find(u"IQA", at)) != std::u16string::npos; at += 7)
    name.replace(at, 3, u"brisque");
  char formatted[64];
  std::snprintf(formatted, sizeof formatted, "_%f.jpg", score);
  return copyFileTo(wideToUtf8(imagePath), wideToUtf8(name.c_str()) + formatted);
}

}  // namespace zenko
