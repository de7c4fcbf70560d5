#include "app/settings.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

class SettingsTest : public testing::Test {
 protected:
  TempDir data_;
  test::ScopedEnv env_{"XDG_DATA_HOME", data_.path().c_str()};
};

TEST_F(SettingsTest, MissingConfigMeansTestSwitchOffAndCreatesTheFolder) {
  EXPECT_EQ(readTestFlag(), 0);
  EXPECT_EQ(configIniPath(), data_ / "zenko" / "config.ini");
  EXPECT_TRUE(fs::is_directory(data_ / "zenko"));
}

TEST_F(SettingsTest, ReadsTheTestSwitch) {
  const struct {
    const char* content;
    int flag;
  } cases[] = {
      {"[quoocr]\ntest=2\n", 2},
      {"[QuoOcr]\nTEST = 1 ; comment\n", 1},  // section and key in any case
      {"[quoocr]\ntest=0\n", 0},
      {"[other]\ntest=1\n", 0},
      {"[quoocr]\ntest=abc\n", 0},
      {"[quoocr]\nrubbish line\ntest=3\n", 3},
      {"[quoocr]\ntest=99999999999\n", 2147483647},
  };
  for (const auto& c : cases) {
    fs::create_directories(data_ / "zenko");
    writeFile(data_ / "zenko" / "config.ini", c.content);
    EXPECT_EQ(readTestFlag(), c.flag) << c.content;
  }
}

TEST(ZenkoIni, FoundBesideTheProgramOrOneFolderUp) {
  TempDir root;
  const fs::path program = root / "bin";
  fs::create_directories(program);
  EXPECT_FALSE(findZenkoIni(program));
  writeFile(root / "zenko.ini", "[crash]\nenable=1\n");
  EXPECT_EQ(findZenkoIni(program), program / ".." / "zenko.ini");
  writeFile(program / "zenko.ini", "");
  EXPECT_EQ(findZenkoIni(program), program / "zenko.ini") << "beside the program wins";
}

}  // namespace
}  // namespace zenko
