// Header parsers of the formats that write their size as text: PBM, PGM,
// PPM (P1 to P6), PAM (P7), PFM (PF, Pf) and Radiance HDR.
#include <cctype>
#include <string>

#include "host/image/header_bytes.h"

namespace zenko::image_header {

using namespace std::string_view_literals;

namespace {

// The most of a text header read: real ones take a few lines.
constexpr std::size_t kMaxTextHeader = 65536;

// Words of a header text separated by white space; with `comments`, a '#'
// starts a comment that runs to the end of its line.
class Words {
 public:
  Words(std::string_view text, std::size_t from, bool comments) : text_(text), pos_(from), comments_(comments) {}

  std::string_view next() {
    for (;;) {
      while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
      if (!comments_ || pos_ >= text_.size() || text_[pos_] != '#') break;
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // The next word as a decimal number; none for anything but digits.
  std::optional<std::uint64_t> number() {
    const std::string_view word = next();
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : word) {
      if (c < '0' || c > '9') return std::nullopt;
      // Larger than any side: stop before it can wrap.
      if (value > INT_MAX) return value;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_;
  bool comments_;
};

std::optional<ImageSize> pamSize(Words words) {
  std::optional<std::uint64_t> width, height;
  for (std::string_view word = words.next(); !word.empty() && word != "ENDHDR"; word = words.next()) {
    if (word == "WIDTH") width = words.number();
    if (word == "HEIGHT") height = words.number();
  }
  return sized(ImageFormat::Portable, width, height);
}

}  // namespace

std::optional<ImageSize> textHeaderSize(const HeaderBytes& file) {
  const std::string head = file.upTo(0, kMaxTextHeader);
  const std::string_view text = head;
  if (text.size() >= 3 && text[0] == 'P' && std::isspace(static_cast<unsigned char>(text[2]))) {
    const char kind = text[1];
    if (kind >= '1' && kind <= '6') {
      Words words(text, 2, true);
      const std::optional<std::uint64_t> width = words.number();
      return sized(ImageFormat::Portable, width, words.number());
    }
    if (kind == '7') return pamSize(Words(text, 2, true));
    if (kind == 'F' || kind == 'f') {
      Words words(text, 2, false);
      const std::optional<std::uint64_t> width = words.number();
      return sized(ImageFormat::Portable, width, words.number());
    }
    return std::nullopt;
  }
  if (text.starts_with("#?RADIANCE"sv) || text.starts_with("#?RGBE"sv)) {
    // Header lines up to an empty one, then the resolution: "-Y rows +X columns".
    const std::size_t end = text.find("\n\n");
    if (end == std::string_view::npos) return std::nullopt;
    Words words(text, end + 2, false);
    if (words.next() != "-Y") return std::nullopt;
    const std::optional<std::uint64_t> height = words.number();
    if (words.next() != "+X") return std::nullopt;
    return sized(ImageFormat::RadianceHdr, words.number(), height);
  }
  return std::nullopt;
}

}  // namespace zenko::image_header
