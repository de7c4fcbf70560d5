#include "host/archive/extract_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/util/file_util.h"
#include "host/archive/dll_instance.h"
#include "host/archive/z7_dll_wrap.h"
#include "tests/host/archive/seven_zip_writer.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::TempDir;

std::string contentOf(const fs::path& path) { return readWholeFile(path).value_or("<missing>"); }

// Files left in a folder tree by an unfinished write.
int temporaryFiles(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".zenko-", 0) == 0) ++count;
  }
  return count;
}

struct ExtractTest : ::testing::Test {
  TempDir tmp;
  fs::path archive = tmp / "models.7z";
  fs::path out = tmp / "out";
  int extract() { return extractArchive(archive.c_str(), out.c_str()); }
};

TEST_F(ExtractTest, UnpacksFilesAndNestedFolders) {
  std::string weights(100000, '\0');
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<char>(i * 7919 >> 3);
  test::writeSevenZip(archive,
                      {{"readme.txt", "hello"},
                       {"det.bin", weights},
                       {"sub/deeper/keys.txt", "a\nb\n"},
                       {"zero.bin", ""},
                       {"emptydir", "", true}},
                      "lzma2");
  test::appendTrailer(archive, R"({"md5map":{}})");  // the reader ignores what follows

  ASSERT_EQ(extract(), 0);
  EXPECT_EQ(contentOf(out / "readme.txt"), "hello");
  EXPECT_EQ(contentOf(out / "det.bin"), weights);
  EXPECT_EQ(contentOf(out / "sub/deeper/keys.txt"), "a\nb\n");
  EXPECT_EQ(contentOf(out / "zero.bin"), "");
  EXPECT_TRUE(fs::is_directory(out / "emptydir"));
  struct stat st {};
  ASSERT_EQ(stat((out / "det.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000) << "the archive's modification time";
  EXPECT_EQ(temporaryFiles(out), 0);
}

TEST_F(ExtractTest, SecondExtractionReplacesFilesIncludingReadOnlyOnes) {
  test::writeSevenZip(archive, {{"keys.txt", "original", false, 0444}, {"rec.bin", "weights"}});
  ASSERT_EQ(extract(), 0);
  EXPECT_EQ(fs::status(out / "keys.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  fs::permissions(out / "rec.bin", fs::perms::owner_all);
  test::writeFile(out / "rec.bin", "changed locally");
  ASSERT_EQ(extract(), 0) << "a read-only file from the first run must not block the second";
  EXPECT_EQ(contentOf(out / "keys.txt"), "original");
  EXPECT_EQ(contentOf(out / "rec.bin"), "weights");
  EXPECT_EQ(temporaryFiles(out), 0);
}

TEST_F(ExtractTest, DamagedDataFailsItsCrcAndLeavesTheOldFile) {
  test::writeSevenZip(archive, {{"good.txt", "fine content"}, {"bad.txt", "PAYLOAD-TO-DAMAGE"}});
  test::damageFile(archive, "PAYLOAD-TO-DAMAGE");
  fs::create_directories(out);
  test::writeFile(out / "bad.txt", "previous");

  EXPECT_EQ(extract(), 3);
  EXPECT_EQ(contentOf(out / "good.txt"), "fine content") << "entries before the failure stay";
  EXPECT_EQ(contentOf(out / "bad.txt"), "previous") << "nothing damaged replaces a file";
  EXPECT_EQ(temporaryFiles(out), 0);
}

TEST_F(ExtractTest, CutShortArchiveFailsWithoutPartialFiles) {
  test::writeSevenZip(archive, {{"big.bin", std::string(50000, 'x') + std::string(50000, 'y')}}, "lzma2");
  const auto size = fs::file_size(archive);
  fs::resize_file(archive, size / 2);
  EXPECT_NE(extract(), 0);
  EXPECT_FALSE(fs::exists(out / "big.bin"));
}

// An archive that unpacks to more than the limits: the entry past a limit is
// refused before any of it is written, and the entries before it stay whole.
TEST_F(ExtractTest, UnpackedBytesAreBoundedPerEntryAndInAll) {
  const ExtractLimits limits{1000, 1500};
  const struct {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::vector<std::string> kept;
  } cases[] = {
      {"one entry past its limit", {{"a.bin", std::string(400, 'a')}, {"big.bin", std::string(1001, 'b')}}, {"a.bin"}},
      {"all entries past theirs",
       {{"a.bin", std::string(600, 'a')}, {"b.bin", std::string(600, 'b')}, {"c.bin", std::string(600, 'c')}},
       {"a.bin", "b.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    // Zeros and repeats pack small: the archive is far smaller than its content.
    test::writeSevenZip(archive, c.entries, "lzma2");
    EXPECT_EQ(extractArchive(archive.c_str(), out.c_str(), limits), 11);
    std::vector<std::string> unpacked;
    for (const auto& entry : fs::directory_iterator(out)) unpacked.push_back(entry.path().filename());
    std::sort(unpacked.begin(), unpacked.end());
    EXPECT_EQ(unpacked, c.kept) << "no partial file either";
    for (const ArchiveEntry& entry : c.entries) {
      if (fs::exists(out / entry.name)) {
        EXPECT_EQ(contentOf(out / entry.name), entry.data);
      }
    }
  }
  // Within the limits, all of it.
  test::writeSevenZip(archive, {{"a.bin", std::string(1000, 'a')}, {"b.bin", std::string(500, 'b')}}, "lzma2");
  EXPECT_EQ(extractArchive(archive.c_str(), out.c_str(), limits), 0);
  EXPECT_EQ(contentOf(out / "b.bin"), std::string(500, 'b'));
}

// Names that would leave the output folder: nothing is written, anywhere.
TEST_F(ExtractTest, NamesLeavingTheFolderAreRefused) {
  out = tmp / "deep" / "out";
  fs::create_directories(out);
  const fs::path absolute = tmp / "absolute-evil.txt";
  for (const std::string& name : {std::string("../evil.txt"), std::string("sub/../../evil.txt"),
                                  std::string("..\\evil.txt"), std::string("./../evil.txt"), absolute.string()}) {
    test::writeSevenZip(archive, {{name, "escaped"}});
    EXPECT_EQ(extract(), 11) << name;
    EXPECT_FALSE(fs::exists(tmp / "deep" / "evil.txt")) << name;
    EXPECT_FALSE(fs::exists(absolute)) << name;
  }
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(ExtractTest, LinksAreNeitherCreatedNorFollowed) {
  fs::create_directories(out);
  fs::create_directories(tmp / "elsewhere");
  test::writeSevenZip(archive, {ArchiveEntry::link("link", (tmp / "elsewhere").string())});
  EXPECT_EQ(extract(), 11);
  EXPECT_FALSE(fs::is_symlink(out / "link"));

  // A link already planted in the folder does not lead entries out of it.
  fs::create_directory_symlink(tmp / "elsewhere", out / "planted");
  test::writeSevenZip(archive, {{"planted/file.txt", "escaped"}});
  EXPECT_EQ(extract(), 11);
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST_F(ExtractTest, ResultCodesForBadArguments) {
  test::writeSevenZip(archive, {{"a.txt", "a"}});
  test::writeFile(tmp / "plain.txt", "this is no archive at all, just some text");
  EXPECT_EQ(extractArchive(nullptr, out.c_str()), 11);
  EXPECT_EQ(extractArchive((tmp / "missing.7z").c_str(), out.c_str()), 17);
  EXPECT_EQ(extractArchive((tmp / "plain.txt").c_str(), out.c_str()), 17);
  EXPECT_EQ(extractArchive(archive.c_str(), (tmp / "no/such/parent").c_str()), 11)
      << "the output folder is created one level only";
  EXPECT_EQ(extractArchive(archive.c_str(), (tmp / "plain.txt").c_str()), 11);
  EXPECT_FALSE(fs::exists(tmp / "a.txt"));

  // Without an output folder the entries go to the working folder.
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  const int result = extractArchive(archive.c_str(), nullptr);
  fs::current_path(before);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(contentOf(tmp / "a.txt"), "a");
}

TEST_F(ExtractTest, PrintsOnlyWhileTheSwitchIsOn) {
  test::writeSevenZip(archive, {{"dir/a.txt", "a"}, {"dir", "", true}});
  KZ7DllWrap extractor;
  testing::internal::CaptureStdout();
  EXPECT_EQ(extractor.extract(archive.c_str(), out.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  EXPECT_EQ(extractor.setVerbose(1), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(extractor.extract(archive.c_str(), out.c_str()), 0);
  EXPECT_EQ(extractor.extract((tmp / "missing.7z").c_str(), out.c_str()), 17);
  test::writeSevenZip(archive, {{"b.txt", "PAYLOAD-TO-DAMAGE"}});
  test::damageFile(archive, "PAYLOAD-TO-DAMAGE");
  EXPECT_EQ(extractor.extract(archive.c_str(), out.c_str()), 3);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(extractor.setVerbose(0), 0);
  EXPECT_EQ(printed.substr(0, printed.find("\nERROR")), "- dir/a.txt\n- dir/\n\nEverything is Ok\n");
  EXPECT_NE(printed.find("\nERROR: cannot open input file\nSystem error code: 2 : "), std::string::npos) << printed;
  const std::string crcEnd = "- b.txt\nERROR: CRC error\n";
  EXPECT_EQ(printed.substr(printed.size() - crcEnd.size()), crcEnd) << printed;
}

TEST(Z7Wrap, ForwardsToItsExtractorAndFailsWithoutOne) {
  KZ7DllWrap extractor;
  EXPECT_EQ(extractor.version(), 1);
  EXPECT_EQ(extractor.extract(nullptr, nullptr), 11);
  EXPECT_EQ(extractor.release(), 0);
  EXPECT_EQ(extractor.version(), -1);
  EXPECT_EQ(extractor.release(), -1);
  EXPECT_EQ(extractor.extract("x.7z", "out"), 11);
  EXPECT_EQ(extractor.setVerbose(1), 11);

  KDllInstance* direct = CreateKDllInstance();
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(direct->version(), 1);
  EXPECT_EQ(direct->release(), 0);
}

}  // namespace
}  // namespace zenko
