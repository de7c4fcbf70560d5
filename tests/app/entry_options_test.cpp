#include "app/entry_options.h"

#include <gtest/gtest.h>

namespace zenko {
namespace {

TEST(EntryOptions, KeepsTheEntryOptionsAndPassesOverTheRest) {
  std::vector<std::string> text = {
      "zenkoserv", "--parentserv", "p1", "--det",     "d",  "--modelid",    "5", "--clientserv=c", "--modelfile",
      "m.pack",    "--torch",      "t",  "--pytorch", "pt", "--parentserv", "p2"};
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
