#include "host/long_option_parser.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace zenko {
namespace {

// Moves argv[from] to argv[argc - 1], shifting the ones after it down.
void moveToEnd(int argc, char** argv, int from) {
  char* moved = argv[from];
  for (int i = from; i < argc - 1; ++i) argv[i] = argv[i + 1];
  argv[argc - 1] = moved;
}

}  // namespace

void LongOptionParser::reset() {
  nextIndex_ = 1;
  groupPosition_ = 0;
  movedCount_ = 0;
}

int LongOptionParser::finish(int argc, char** argv) {
  // What is left before the moved non-options goes behind them, in order.
  const int end = argc - movedCount_;
  for (int i = nextIndex_; i < end; ++i) moveToEnd(argc, argv, nextIndex_);
  groupPosition_ = 0;
  movedCount_ = 0;
  return -1;
}

int LongOptionParser::next(int argc, char** argv, int* rowIndex) {
  for (;;) {
    const int end = argc - movedCount_;
    if (nextIndex_ >= end) {
      optionArgument_ = nullptr;
      return finish(argc, argv);
    }
    const char* arg = argv[nextIndex_];
    if (groupPosition_ != 0) {
      // A group of short options; there are none, so each letter is an error.
      const char c = arg[groupPosition_];
      if (c == '\0') {
        ++nextIndex_;
        groupPosition_ = 0;
        continue;
      }
      std::fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
      ++groupPosition_;
      return '?';
    }
    if (arg[0] == '\0') {
      ++nextIndex_;
      continue;
    }
    if (arg[0] != '-') {
      bool optionFollows = false;
      for (int i = nextIndex_ + 1; i < end && !optionFollows; ++i) optionFollows = argv[i][0] == '-';
      if (!optionFollows) return finish(argc, argv);
      moveToEnd(argc, argv, nextIndex_);
      ++movedCount_;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      ++nextIndex_;
      return finish(argc, argv);
    }
    if (arg[1] != '-') {
      groupPosition_ = 1;
      continue;
    }
    return longOption(argc, argv, rowIndex);
  }
}

int LongOptionParser::longOption(int argc, char** argv, int* rowIndex) {
  const char* text = argv[nextIndex_] + 2;
  const char* equals = std::strchr(text, '=');
  const std::string_view name(text, equals ? static_cast<size_t>(equals - text) : std::strlen(text));

  int found = -1, matches = 0;
  for (int row = 0; row < static_cast<int>(kLongOptions.size()); ++row) {
    if (std::string_view(kLongOptions[row].name).starts_with(name)) found = row, ++matches;
  }
  const auto fail = [&] {
    ++nextIndex_;
    groupPosition_ = 0;
    return '?';
  };
  if (matches > 1) {
    std::fprintf(stderr, "ambiguous option: %s\n", text);
    return fail();
  }
  if (matches == 0) {
    std::fprintf(stderr, "no such a option: %s\n", text);
    return fail();
  }
  const LongOption& option = kLongOptions[found];
  if (!option.takesArgument) {
    if (equals != nullptr) {
      std::fprintf(stderr, "no argument for %s\n", option.name);
      return fail();
    }
    optionArgument_ = nullptr;
    ++nextIndex_;
  } else if (equals != nullptr) {
    optionArgument_ = equals + 1;
    ++nextIndex_;
  } else if (nextIndex_ + 1 < argc - movedCount_) {
    optionArgument_ = argv[nextIndex_ + 1];
    nextIndex_ += 2;
  } else {
    // Nothing follows: never take a value from the moved non-options.
    std::fprintf(stderr, "option requires an argument: %s\n", option.name);
    optionArgument_ = nullptr;
    return fail();
  }
  groupPosition_ = 0;
  if (rowIndex != nullptr) *rowIndex = found;
  return option.value;
}

LongOptionParser& processOptionParser() {
  static LongOptionParser parser;
  return parser;
}

}  // namespace zenko
