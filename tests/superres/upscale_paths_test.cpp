/*
 * Checks the path helpers the upscaler uses to pick and find files. It covers the extension of the
 * last path component, case-sensitive mapping of extensions to the png, webp and jpg formats, and
 * directory checks that follow symlinks. It also covers directory listing, which keeps only
 * regular files and symlinks to them, orders names by UTF-16 code units, and on an unopenable
 * folder prints an opendir message, returns -1 and leaves the list empty.
 */
#include "superres/upscale_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
namespace fs = std::filesystem;

// The extension is what follows the last dot of the last component: "dir.d/name" has none, "a."
// gives an empty one, and ".hidden" gives "hidden".
TEST(FileExtensionOf, ReadsTheLastComponentOnly) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"a.png", "png"}, {"dir/photo.JPEG", "JPEG"}, {"a.tar.gz", "gz"},      {"dir.d/name", ""}, {"noext", ""},
      {"a.", ""},       {".hidden", "hidden"},      {"/x.y/z.webp", "webp"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_extension_of(c.path), c.extension) << c.path;
}

// Only all-lower and all-upper spellings map, so "Png" and "Jpg" fail, and both jpeg spellings
// fold to "jpg".
TEST(ImageFormatOfExtension, AcceptsOnlyTheWrittenSpellings) {
  const struct {
    const char* extension;
    const char* format;
  } cases[] = {
      {"png", "png"},  {"PNG", "png"},  {"webp", "webp"}, {"WEBP", "webp"}, {"jpg", "jpg"}, {"JPG", "jpg"},
      {"jpeg", "jpg"}, {"JPEG", "jpg"}, {"Png", ""},      {"Jpg", ""},      {"tif", ""},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(image_format_of_extension(c.extension), c.format) << c.extension;
}

// A symlink to a directory counts as a directory; a regular file and a missing path do not.
TEST(IsDirectoryPath, FollowsLinks) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink(dir / "sub", dir / "link");
  EXPECT_TRUE(is_directory_path(dir.path()));
  EXPECT_TRUE(is_directory_path(dir / "link"));
  EXPECT_FALSE(is_directory_path(dir / "file"));
  EXPECT_FALSE(is_directory_path(dir / "missing"));
}

TEST(ListDirectoryFiles, ListsRegularFilesInCodeUnitOrder) {
  test::TempDir dir;
  // Names are chosen where UTF-8 byte order and UTF-16 unit order disagree: U+1F600 starts with
  // F0, above U+FF21's EF, but its high surrogate D83D sorts below FF21.
  const std::vector<std::string> files = {
      "b.png",
      "C.png",
      "a.png",
      ".hidden",
      "\xef\xbc\xa1.png",      // U+FF21, one UTF-16 unit above the surrogates
      "\xf0\x9f\x98\x80.png",  // U+1F600, a surrogate pair
      "\xff.png",
      "\xfe.png",          // not UTF-8: read as U+FFFD, then by bytes
      "\xef\xbf\xbd.png",  // U+FFFD itself
  };
  for (const std::string& name : files) test::writeFile(dir / name, "x");
  fs::create_directory(dir / "sub");
  // A FIFO, a subfolder, a link to a folder and a dangling link must all be left out; only
  // link.png, pointing at a regular file, joins the regular files.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(dir / "sub", dir / "folder-link");
  fs::create_symlink(dir / "a.png", dir / "link.png");
  fs::create_symlink(dir / "missing", dir / "dangling.png");

  // The listing must replace, not append to, what the vector already holds.
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(list_directory_files(dir.path().string(), names), 0);
  // Upper case precedes lower case, the surrogate pair precedes U+FF21, and the two invalid names
  // tie with U+FFFD before their raw bytes 0xFE and 0xFF order them.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "C.png", "a.png", "b.png", "link.png", "\xf0\x9f\x98\x80.png",
                                             "\xef\xbc\xa1.png", "\xef\xbf\xbd.png", "\xfe.png", "\xff.png"}));
}

TEST(ListDirectoryFiles, FailsWithItsMessageWhenTheFolderCannotBeOpened) {
  test::TempDir dir;
  test::writeFile(dir / "file", "x");
  // A missing path and a regular file both fail to open as folders.
  for (const fs::path& folder : {dir / "missing", dir / "file"}) {
    std::vector<std::string> names = {"stale"};
    CaptureStderr();
    EXPECT_EQ(list_directory_files(folder.string(), names), -1);
    EXPECT_EQ(GetCapturedStderr(), "opendir failed " + folder.string() + "\n");
    EXPECT_TRUE(names.empty());
  }
}

}  // namespace
}  // namespace zenko
