// The configuration archive of a type-9 engine, on archives written here.
#include "engine/configuration_archive.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/util/md5.h"
#include "host/util/md5_stamp.h"
#include "tests/host/archive/seven_zip_writer.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ArchiveEntry;

const std::string kAlpha = "alpha text";
const std::string kBeta = "beta bytes";

std::string md5Of(const std::string& text) {
  KMD5 md5;
  md5.update(text.data(), text.size());
  return md5Hex(md5.finish());
}

bool stamped(const fs::path& path) { return getxattr(path.c_str(), kMd5StampAttribute, nullptr, 0) >= 0; }

class ConfigurationArchiveTest : public ::testing::Test {
 protected:
  // The archive holds root/a.txt and root/sub/b.bin; `config` is its trailer.
  fs::path archive(const json& config, const fs::path& path) {
    fs::create_directories(path.parent_path());
    test::writeSevenZip(path, {ArchiveEntry("root/a.txt", kAlpha), ArchiveEntry("root/sub/b.bin", kBeta)});
    test::appendTrailer(path, config.dump());
    return path;
  }
  fs::path archive(const json& config) { return archive(config, dir_ / "cfg.pak"); }

  json listing() const {
    return {{"md5map", {{"root/a.txt", md5Of(kAlpha)}, {"root\\sub\\b.bin", md5Of(kBeta)}}},
            {"debug", false},
            {"rootdir", "root"}};
  }

  // Whether the archive loads; its root folder goes to root_.
  bool load(const fs::path& path) {
    const std::optional<std::string> root = loadConfiguration(path.string());
    if (root) root_ = *root;
    return root.has_value();
  }

  test::TempDir dir_;
  const fs::path folder_ = dir_ / "cfg";
  std::string root_ = "before";
};

TEST_F(ConfigurationArchiveTest, WithNothingListedTheFolderIsMadeAndNothingUnpacked) {
  for (const json& md5map : {json::object(), json(nullptr)}) {
    EXPECT_TRUE(load(archive({{"md5map", md5map}, {"rootdir", "root"}}))) << md5map;
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_FALSE(fs::exists(folder_ / "root")) << md5map;
    EXPECT_EQ(root_, (folder_ / "root").string());
  }
}

TEST_F(ConfigurationArchiveTest, UnpacksWhenAFileIsMissingOrChangedAndOtherwiseTrustsTheStamps) {
  const fs::path path = archive(listing());
  const fs::path a = folder_ / "root" / "a.txt";
  ASSERT_TRUE(load(path));
  EXPECT_EQ(test::readText(a), kAlpha);
  EXPECT_EQ(test::readText(folder_ / "root" / "sub" / "b.bin"), kBeta);
  EXPECT_TRUE(stamped(a));
  EXPECT_EQ(root_, (folder_ / "root").string());

  // Changed behind the stamp's back (same size, time put back): a start
  // that hashed anything would unpack; the stamp alone answers.
  const auto time = fs::last_write_time(a);
  test::writeFile(a, std::string(kAlpha.size(), 'x'));
  fs::last_write_time(a, time);
  EXPECT_TRUE(load(path));
  EXPECT_EQ(test::readText(a), std::string(kAlpha.size(), 'x'));

  // Changed at equal size, as any writer changes it: unpacked again.
  test::writeFile(a, std::string(kAlpha.size(), 'y'));
  EXPECT_TRUE(load(path));
  EXPECT_EQ(test::readText(a), kAlpha);

  fs::remove(folder_ / "root" / "sub" / "b.bin");
  EXPECT_TRUE(load(path));
  EXPECT_EQ(test::readText(folder_ / "root" / "sub" / "b.bin"), kBeta);
}

TEST_F(ConfigurationArchiveTest, AValueOfTheWrongKindOrANameOutsideTheFolderFailsBeforeUnpacking) {
  const fs::path sentinel = dir_ / "sentinel";
  test::writeFile(sentinel, "keep");
  const std::string outside = md5Of("keep");
  struct Case {
    const char* what;
    std::vector<std::string> path;  // where in listing() to put `value`; empty: remove "rootdir"
    json value;
  } cases[] = {
      {"debug a string", {"debug"}, "yes"},
      {"rootdir missing", {}, nullptr},
      {"rootdir a number", {"rootdir"}, 5},
      {"rootdir climbing out", {"rootdir"}, "../out"},
      {"rootdir absolute", {"rootdir"}, dir_.path().string()},
      {"md5map a string", {"md5map"}, "root/a.txt"},
      {"a member a number", {"md5map", "root/a.txt"}, 5},
      {"a name climbing out", {"md5map", "../sentinel"}, outside},
      {"an absolute name", {"md5map", sentinel.string()}, outside},
      {"a name holding NUL", {"md5map", std::string("root/a.txt\0x", 12)}, outside},
  };
  for (const Case& c : cases) {
    json config = listing();
    if (c.path.empty()) {
      config.erase("rootdir");
    } else if (c.path.size() == 1) {
      config[c.path[0]] = c.value;
    } else {
      config[c.path[0]][c.path[1]] = c.value;
    }
    EXPECT_FALSE(load(archive(config))) << c.what;
    EXPECT_EQ(root_, "before") << c.what;
    EXPECT_FALSE(fs::exists(folder_ / "root")) << c.what;
    EXPECT_EQ(test::readText(sentinel), "keep") << c.what;
    EXPECT_FALSE(stamped(sentinel)) << c.what;
  }
}

TEST_F(ConfigurationArchiveTest, AnUpperCaseDigestFailsEvenOverAStampedTree) {
  json config = listing();
  ASSERT_TRUE(load(archive(config)));
  root_ = "before";
  std::string upper = md5Of(kAlpha);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  config["md5map"]["root/a.txt"] = upper;
  EXPECT_FALSE(load(archive(config)));
  EXPECT_EQ(root_, "before");
}

TEST_F(ConfigurationArchiveTest, TheFolderIsCutAtTheFileNamesLastDot) {
  const json config = {{"md5map", json::object()}, {"rootdir", "r"}};
  EXPECT_TRUE(load(archive(config, dir_ / "set.d" / "cfg.v2.pak")));
  EXPECT_EQ(root_, (dir_ / "set.d" / "cfg.v2" / "r").string());

  root_ = "before";
  for (const char* name : {"archive", ".pak"}) {
    EXPECT_FALSE(load(archive(config, dir_ / "other.d" / name))) << name;
    EXPECT_EQ(root_, "before");
  }
  for (const auto& entry : fs::directory_iterator(dir_ / "other.d")) EXPECT_FALSE(entry.is_directory()) << entry;
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST_F(ConfigurationArchiveTest, ABrokenTrailerOrARootLeadingOutsideKeepsTheRootPath) {
  const fs::path path = archive(listing());
  test::damageFile(path, "rootdir");
  EXPECT_FALSE(load(path));
  EXPECT_EQ(root_, "before");

  fs::create_directories(folder_);
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", folder_ / "link");
  json config = listing();
  config["md5map"] = json::object();
  config["rootdir"] = "link";
  EXPECT_FALSE(load(archive(config)));
  EXPECT_EQ(root_, "before");
}

TEST_F(ConfigurationArchiveTest, ListsTheDigestOfAFileByItsPath) {
  const std::string path = archive(listing()).string();
  EXPECT_EQ(listedDigest(path, folder_ / "root" / "sub" / "b.bin"), md5Of(kBeta));
  EXPECT_EQ(listedDigest(path, folder_ / "root" / "." / "a.txt"), md5Of(kAlpha));
  EXPECT_EQ(listedDigest(path, folder_ / "root" / "c.txt"), "");
  EXPECT_EQ(listedDigest("/no/such/archive.pak", folder_ / "root" / "a.txt"), "");
}

}  // namespace
}  // namespace zenko
