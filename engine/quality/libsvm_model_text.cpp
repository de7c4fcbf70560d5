#include "engine/quality/libsvm_model_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

namespace zenko {
namespace {

constexpr std::string_view kBlanks = " \t";

// The lines of a text, each up to its newline (and a carriage return before
// it).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // The next line without its line end; nothing when no newline ends it
  // within the text (its rest could lie beyond).
  std::optional<std::string_view> next() {
    const std::size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text_.substr(position_, end - position_);
    if (line.ends_with('\r')) line.remove_suffix(1);
    position_ = end + 1;
    ++number_;
    return line;
  }
  // Behind the last line read.
  std::size_t position() const { return position_; }
  // The last line read's number, from 1.
  int number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  int number_ = 0;
};

// The words of a line, between blanks.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  for (std::size_t start = line.find_first_not_of(kBlanks); start != std::string_view::npos;
       start = line.find_first_not_of(kBlanks, start)) {
    const std::size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
    found.push_back(line.substr(start, end - start));
    start = end;
  }
  return found;
}

std::optional<long long> integer(std::string_view word) {
  long long value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

bool finiteNumber(std::string_view word) {
  double value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

// Why a support-vector line is not one coefficient and rising index:value
// pairs of indices 1 to `features`; empty when it is.
std::string supportVectorFault(std::string_view line, int features) {
  const std::vector<std::string_view> items = words(line);
  if (items.empty() || !finiteNumber(items[0])) return "a support vector starts with its one coefficient";
  long long previous = 0;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::size_t colon = items[i].find(':');
    const std::optional<long long> index =
        colon == std::string_view::npos ? std::nullopt : integer(items[i].substr(0, colon));
    if (!index || !finiteNumber(items[i].substr(colon + 1))) {
      return "\"" + std::string(items[i]) + "\" is not index:value";
    }
    if (*index <= previous || *index > features) {
      return "index " + std::to_string(*index) + " is not above " + std::to_string(previous) + " and at most " +
             std::to_string(features);
    }
    previous = *index;
  }
  return {};
}

struct HeaderValue {
  std::string_view text;
  int line = 0;
};

using Header = std::map<std::string_view, HeaderValue>;

std::optional<HeaderValue> valueOf(const Header& header, std::string_view key) {
  const auto found = header.find(key);
  return found == header.end() ? std::nullopt : std::optional(found->second);
}

std::string where(const HeaderValue& value) { return "line " + std::to_string(value.line) + ": "; }

// Why the header's kernel is not one libsvm computes from the features with
// the parameters given; empty when it is.
std::string kernelFault(const Header& header) {
  // The parameters each kernel reads; libsvm leaves one that is not given
  // uninitialised.
  static const std::map<std::string_view, std::vector<std::string_view>> kKernelParameters = {
      {"linear", {}},
      {"polynomial", {"degree", "gamma", "coef0"}},
      {"rbf", {"gamma"}},
      {"sigmoid", {"gamma", "coef0"}}};
  const HeaderValue kernel = *valueOf(header, "kernel_type");
  const auto parameters = kKernelParameters.find(kernel.text);
  if (parameters == kKernelParameters.end()) {
    return where(kernel) + "kernel_type " + std::string(kernel.text) +
           " is not computed from the features (linear, polynomial, rbf or sigmoid)";
  }
  for (const std::string_view key : parameters->second) {
    if (!valueOf(header, key)) return "kernel_type " + std::string(kernel.text) + " needs " + std::string(key);
  }
  return {};
}

// Whether a numeric header value is one libsvm reads as meant.
bool usableValue(std::string_view key, std::string_view text) {
  const std::optional<long long> whole = integer(text);
  if (key == "degree") return whole && *whole == static_cast<int>(*whole);
  if (key == "nr_class") return whole == 2;  // a regression has two
  if (key == "total_sv") return whole >= 0;
  return finiteNumber(text);
}

// Why the header's values do not make a regression libsvm computes from the
// features; empty when they do.
std::string headerFault(const Header& header) {
  for (const std::string_view key : {"svm_type", "kernel_type", "nr_class", "total_sv", "rho"}) {
    if (!valueOf(header, key)) return "no " + std::string(key);
  }
  const HeaderValue type = *valueOf(header, "svm_type");
  if (type.text != "epsilon_svr" && type.text != "nu_svr") {
    return where(type) + "svm_type " + std::string(type.text) + " is not a regression (epsilon_svr or nu_svr)";
  }
  if (std::string fault = kernelFault(header); !fault.empty()) return fault;
  for (const auto& [key, value] : header) {
    if (key == "svm_type" || key == "kernel_type") continue;
    if (!usableValue(key, value.text)) {
      return where(value) + std::string(key) + " " + std::string(value.text) + " is not usable";
    }
  }
  return {};
}

// Why the header line `items` cannot be added to `header`; empty when it is
// added.
std::string addHeaderLine(const std::vector<std::string_view>& items, std::string_view line, int number,
                          Header& header) {
  static constexpr std::string_view kKeys[] = {"svm_type", "kernel_type", "degree", "gamma", "coef0",
                                               "nr_class", "total_sv",    "rho",    "probA"};
  const std::string at = "line " + std::to_string(number) + ": ";
  if (items.empty() || std::find(std::begin(kKeys), std::end(kKeys), items[0]) == std::end(kKeys)) {
    return at + "\"" + std::string(line.substr(0, 40)) + "\" is not a line of a regression model's header";
  }
  if (header.contains(items[0])) return at + std::string(items[0]) + " given twice";
  if (items.size() != 2) return at + std::string(items[0]) + " takes one value";
  // libsvm sizes these by nr_class as it reads them.
  if ((items[0] == "rho" || items[0] == "probA") && !header.contains("nr_class")) {
    return at + std::string(items[0]) + " before nr_class";
  }
  header[items[0]] = {items[1], number};
  return {};
}

// Reads the header up to its "SV" line into `header`: why it is not a
// regression model's header, or empty.
std::string readHeader(Lines& lines, Header& header) {
  for (;;) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) return "no \"SV\" line";
    const std::vector<std::string_view> items = words(*line);
    if (!items.empty() && items[0] == "SV") {
      if (items.size() != 1) return "line " + std::to_string(lines.number()) + ": \"SV\" stands alone on its line";
      return {};
    }
    if (std::string fault = addHeaderLine(items, *line, lines.number(), header); !fault.empty()) return fault;
  }
}

}  // namespace

std::optional<std::size_t> libsvmModelLength(std::string_view bytes) {
  Lines lines(bytes);
  std::optional<long long> supportVectors;
  for (;;) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) return std::nullopt;
    const std::vector<std::string_view> items = words(*line);
    if (items.empty()) continue;
    if (items[0] == "SV") break;
    if (items[0] == "total_sv") supportVectors = items.size() > 1 ? integer(items[1]).value_or(-1) : -1;
  }
  if (!supportVectors || *supportVectors < 0) return std::nullopt;
  for (long long i = 0; i < *supportVectors; ++i) {
    if (!lines.next()) return std::nullopt;
  }
  return lines.position();
}

std::string libsvmRegressionFault(std::string_view text, int features) {
  Lines lines(text);
  Header header;
  if (std::string fault = readHeader(lines, header); !fault.empty()) return fault;
  if (std::string fault = headerFault(header); !fault.empty()) return fault;

  const long long supportVectors = *integer(header["total_sv"].text);
  for (long long i = 0; i < supportVectors; ++i) {
    const std::optional<std::string_view> line = lines.next();
    if (!line) return "fewer than total_sv support vectors";
    if (std::string fault = supportVectorFault(*line, features); !fault.empty()) {
      return "line " + std::to_string(lines.number()) + ": " + fault;
    }
  }
  return {};
}

}  // namespace zenko
