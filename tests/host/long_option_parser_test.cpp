#include "host/long_option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenko {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// One value returned by next(), with its argument.
struct Step {
  int value;
  std::string argument;
  bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << "{" << (s.value < 0 ? std::string("-1") : std::string(1, char(s.value))) << ", \"" << s.argument
            << "\"}";
}

// An argument list the parser may reorder, owning its strings.
struct Args {
  explicit Args(std::vector<std::string> list) : text(std::move(list)) {
    text.insert(text.begin(), "zenkoserv");
    for (std::string& s : text) ptrs.push_back(s.data());
  }
  int argc() const { return static_cast<int>(ptrs.size()); }
  std::vector<std::string> order() const { return std::vector<std::string>(ptrs.begin() + 1, ptrs.end()); }
  std::vector<std::string> text;
  std::vector<char*> ptrs;
};

// Runs one whole pass; returns the steps up to and including -1.
std::vector<Step> pass(LongOptionParser& parser, Args& args) {
  parser.reset();
  std::vector<Step> steps;
  for (;;) {
    const int v = parser.next(args.argc(), args.ptrs.data());
    const char* a = parser.optionArgument();
    steps.push_back({v, a && v != -1 ? a : ""});
    if (v == -1 || steps.size() > 50) return steps;
  }
}

TEST(LongOptionParser, MatchesNamesAndTakesArguments) {
  const struct {
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::string errors;
  } cases[] = {
      {{"--models", "m"}, {{'d', "m"}, {-1, ""}}, ""},
      {{"--det=x"}, {{'1', "x"}, {-1, ""}}, ""},
      {{"--det", "x"}, {{'1', "x"}, {-1, ""}}, ""},
      {{"--det", "--cls"}, {{'1', "--cls"}, {-1, ""}}, ""},  // the next argument whatever it is
      {{"--det="}, {{'1', ""}, {-1, ""}}, ""},
      {{"--GPU", "1"}, {{'G', "1"}, {-1, ""}}, ""},
      {{"--modelf", "p"}, {{'z', "p"}, {-1, ""}}, ""},  // a unique prefix
      {{"--help"}, {{'h', ""}, {-1, ""}}, ""},
      {{"--gpu", "1"}, {{'?', ""}, {-1, ""}}, "no such a option: gpu\n"},
      {{"--model", "m"}, {{'?', ""}, {-1, ""}}, "ambiguous option: model\n"},
      {{"--mod=3"}, {{'?', ""}, {-1, ""}}, "ambiguous option: mod=3\n"},
      {{"--help=1"}, {{'?', ""}, {-1, ""}}, "no argument for help\n"},
      {{"--bogus", "--det", "x"}, {{'?', ""}, {'1', "x"}, {-1, ""}}, "no such a option: bogus\n"},
      {{"-ab"}, {{'?', ""}, {'?', ""}, {-1, ""}}, "zenkoserv: invalid option -- a\nzenkoserv: invalid option -- b\n"},
      {{"-", "--help"}, {{'h', ""}, {-1, ""}}, ""},  // a lone dash says nothing
      {{"", "--help"}, {{'h', ""}, {-1, ""}}, ""},
      {{"--modelid"}, {{'?', ""}, {-1, ""}}, "option requires an argument: modelid\n"},
  };
  for (const auto& c : cases) {
    LongOptionParser parser;
    Args args(c.args);
    CaptureStderr();
    const std::vector<Step> steps = pass(parser, args);
    EXPECT_EQ(steps, c.steps) << testing::PrintToString(c.args);
    EXPECT_EQ(GetCapturedStderr(), c.errors) << testing::PrintToString(c.args);
  }
}

TEST(LongOptionParser, ReportsTheMatchedRow) {
  LongOptionParser parser;
  Args args({"--modelfile", "p", "--pytorch=q"});
  int row = -1;
  EXPECT_EQ(parser.next(args.argc(), args.ptrs.data(), &row), 'z');
  EXPECT_EQ(row, 25);
  EXPECT_EQ(parser.next(args.argc(), args.ptrs.data(), &row), 'P');
  EXPECT_EQ(row, 23);
}

TEST(LongOptionParser, MovesNonOptionsBehindTheOptions) {
  const struct {
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::vector<std::string> order;
    int firstAfterOptions;  // index into the list without the program path
  } cases[] = {
      {{"a", "--det", "x", "b", "--", "y"}, {{'1', "x"}, {-1, ""}}, {"--det", "x", "--", "a", "b", "y"}, 3},
      {{"c", "--det", "x", "a", "b"}, {{'1', "x"}, {-1, ""}}, {"--det", "x", "c", "a", "b"}, 2},
      {{"a", "b"}, {{-1, ""}}, {"a", "b"}, 0},
      {{"--", "--det", "x"}, {{-1, ""}}, {"--", "--det", "x"}, 1},
      // The value of a trailing option is never taken from the moved arguments.
      {{"a", "--det"}, {{'?', ""}, {-1, ""}}, {"--det", "a"}, 1},
  };
  for (const auto& c : cases) {
    LongOptionParser parser;
    Args args(c.args);
    CaptureStderr();
    EXPECT_EQ(pass(parser, args), c.steps) << testing::PrintToString(c.args);
    GetCapturedStderr();
    EXPECT_EQ(args.order(), c.order) << testing::PrintToString(c.args);
    EXPECT_EQ(parser.nextIndex(), c.firstAfterOptions + 1) << testing::PrintToString(c.args);
  }
}

TEST(LongOptionParser, SecondPassAfterResetSeesTheSameOptions) {
  LongOptionParser parser;
  Args args({"img", "--det", "x", "--bad", "--GPU=2", "tail"});
  CaptureStderr();
  const std::vector<Step> first = pass(parser, args);
  const std::vector<std::string> order = args.order();
  const std::vector<Step> second = pass(parser, args);
  EXPECT_EQ(GetCapturedStderr(), "no such a option: bad\nno such a option: bad\n")
      << "each pass reports the error once";
  EXPECT_EQ(first, second);
  EXPECT_EQ(args.order(), order) << "a second pass leaves the order as it was";
}

TEST(LongOptionParser, InstancesKeepTheirOwnState) {
  LongOptionParser a, b;
  Args first({"--det", "1", "--cls", "2"});
  Args second({"--rec", "3"});
  EXPECT_EQ(a.next(first.argc(), first.ptrs.data()), '1');
  EXPECT_EQ(b.next(second.argc(), second.ptrs.data()), '3');
  EXPECT_EQ(a.next(first.argc(), first.ptrs.data()), '2');
  EXPECT_STREQ(a.optionArgument(), "2");
  EXPECT_STREQ(b.optionArgument(), "3");
}

}  // namespace
}  // namespace zenko
