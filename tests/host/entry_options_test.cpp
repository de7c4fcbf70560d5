#include "host/entry_options.h"

#include <gtest/gtest.h>

#include <climits>

namespace zenko {
namespace {

TEST(ParseLeadingInt, Table) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"0", 0},           {"12", 12},          {"1abc", 1},        {"abc", 0},
      {"", 0},            {"-3", -3},          {"  +7", 7},        {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLeadingInt(c.text), c.value) << c.text;
  EXPECT_EQ(parseLeadingInt(nullptr), 0);
}

TEST(EntryOptions, KeepsTheEntryOptionsAndPassesOverTheRest) {
  std::vector<std::string> text = {"zenkoserv", "--parentserv", "p1",   "--det",     "d",
                                    "--modelid", "5",          "--clientserv=c",
                                    "--modelfile", "m.pack",   "--torch", "t", "--pytorch",
                                    "pt",        "--parentserv", "p2"};
  std::vector<char*> argv;
  for (std::string& s : text) argv.push_back(s.data());
  const EntryOptions o = readEntryOptions(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(o.parentServ, "p2") << "a later occurrence replaces an earlier one";
  EXPECT_EQ(o.clientServ, "c");
  EXPECT_EQ(o.modelId, 5);
  EXPECT_EQ(o.modelFile, "m.pack");
  EXPECT_EQ(o.torch, "t");
  EXPECT_EQ(o.pytorch, "pt");
}

}  // namespace
}  // namespace zenko
