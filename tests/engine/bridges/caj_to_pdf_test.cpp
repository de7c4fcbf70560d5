// CAJ conversion through the stand-in reader, loaded as the engine loads
// the real one.
#include "engine/bridges/caj_to_pdf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/engine/bridges/standins.h"
#include "tests/support/temp_dir.h"
#include "host/util/md5.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTooLong = 4100;

// True while a file of that path is mapped into this process.
bool mapped(const fs::path& file) { return test::readText("/proc/self/maps").find(file.string()) != std::string::npos; }

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class CajToPdfTest : public ::testing::Test {
 protected:
  // Each test gets a root folder holding the reader library under the name libReaderEx_x64.so,
  // that library's MD5 as the listed digest, and a CAJ file containing "a document".
  void SetUp() override {
    fs::create_directory(dir_ / "root");
    useReader(test::kStandInReader);
    test::writeFile(caj_, "a document");
  }
  void useReader(const fs::path& standIn) {
    fs::copy_file(standIn, reader_, fs::copy_options::overwrite_existing);
    // The digest is taken again after every copy, so a test that switches libraries still passes a
    // matching digest.
    md5_ = fileMd5Hex(reader_);
  }
  int convert(const std::string& caj, const std::string& pdf) {
    return convertCajToPdf(root_.c_str(), caj.c_str(), pdf.c_str(), md5_);
  }

  test::TempDir dir_;
  const fs::path root_ = dir_ / "root";
  const fs::path reader_ = dir_ / "root" / "libReaderEx_x64.so";
  const std::string caj_ = (dir_ / "doc.caj").string();
  const std::string pdf_ = (dir_ / "doc.pdf").string();
  std::string md5_;
};

TEST_F(CajToPdfTest, TheReaderGetsTheAgreedRecordAndIsUnmappedAfterwards) {
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(convert(caj_, pdf_), 0);
  EXPECT_EQ(test::readText(pdf_), "%PDF-1.4\n%%EOF\n");
  // The record as the reader logs it is compared in full, followed by the CAJ path, the type, the
  // PDF path and the current folder as the reader saw them.
  const std::string record =
      "78000000"
      "00000000"
      "00000000"
      "26000000" +
      repeat("pp", 16) + repeat("00", 48) + repeat("pp", 8) + repeat("00", 32);
  EXPECT_EQ(test::readText(caj_ + ".log"),
            "record " + record + "\ncaj " + caj_ + "\ntype .caj\npdf " + pdf_ + "\ncwd " + cwd.string() + "\n");
  // The current folder is the same before and after the conversion, and the reader library is no
  // longer mapped.
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_FALSE(mapped(reader_));
}

TEST_F(CajToPdfTest, ADocumentTheReaderRefusesGivesMinusTwo) {
  test::writeFile(caj_, "please refuse me");
  // A refusal from the reader gives -2 and no PDF file.
  EXPECT_EQ(convert(caj_, pdf_), -2);
  EXPECT_FALSE(fs::exists(pdf_));
  EXPECT_FALSE(mapped(reader_));
}

TEST_F(CajToPdfTest, AReaderThatChangesTheCurrentFolderHasItPutBack) {
  const fs::path cwd = fs::current_path();
  // With this content the conversion still succeeds, and convertCajToPdf leaves the current folder
  // as it found it.
  test::writeFile(caj_, "wander");
  EXPECT_EQ(convert(caj_, pdf_), 0);
  EXPECT_EQ(test::readText(pdf_), "%PDF-1.4\n%%EOF\n");
  EXPECT_EQ(fs::current_path(), cwd);
}

// An empty digest, an upper-case copy and another file's digest all give -1 and no log, so the
// reader never runs. The comparison is therefore exact and case-sensitive.
TEST_F(CajToPdfTest, NoReaderIsCalledUnlessItMatchesItsListedDigest) {
  const std::string real = md5_;
  struct Case {
    const char* what;
    std::string md5;
  } cases[] = {
      {"no digest listed", ""},
      {"upper-case digest",
       [&] {
         std::string upper = real;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return upper;
       }()},
      {"another file's digest", fileMd5Hex(caj_)},
  };
  for (const Case& c : cases) {
    md5_ = c.md5;
    EXPECT_EQ(convert(caj_, pdf_), -1) << c.what;
    EXPECT_FALSE(fs::exists(caj_ + ".log")) << c.what;
  }
  md5_ = real;
  // Once the library is removed, even the right digest gives -1.
  fs::remove(reader_);
  EXPECT_EQ(convert(caj_, pdf_), -1) << "no library";
}

TEST_F(CajToPdfTest, AReaderWithoutTheEntryIsUnmappedAgain) {
  // A library that lacks the entry point gives -1 and must not stay mapped.
  useReader(test::kStandInReaderNoEntry);
  EXPECT_EQ(convert(caj_, pdf_), -1);
  EXPECT_FALSE(mapped(reader_));
}

TEST_F(CajToPdfTest, APathTooLongForTheRecordFailsBeforeTheReaderIsLoaded) {
  // A reader handed an empty path would refuse (-2); -1 shows it was not
  // called.
  const std::string tooLong = (dir_ / std::string(kTooLong, 'a')).string();
  EXPECT_EQ(convert(tooLong, pdf_), -1);
  EXPECT_EQ(convert(caj_, tooLong), -1);
  // An over-long root gives -1 as well.
  EXPECT_EQ(convertCajToPdf(tooLong.c_str(), caj_.c_str(), pdf_.c_str(), md5_), -1);
  EXPECT_FALSE(fs::exists(caj_ + ".log"));
  // The longest path that fits still reaches the reader.
  const std::string longest = dir_.path().string() + "/" + std::string(4095 - dir_.path().string().size() - 1, 'b');
  EXPECT_EQ(convert(caj_, longest), -2);
}

TEST_F(CajToPdfTest, MissingArgumentsFail) {
  EXPECT_EQ(convertCajToPdf(nullptr, caj_.c_str(), pdf_.c_str(), md5_), -1);
  EXPECT_EQ(convertCajToPdf(root_.c_str(), nullptr, pdf_.c_str(), md5_), -1);
  EXPECT_EQ(convertCajToPdf(root_.c_str(), caj_.c_str(), nullptr, md5_), -1);
  // An empty root is treated the same as a null one.
  EXPECT_EQ(convertCajToPdf("", caj_.c_str(), pdf_.c_str(), md5_), -1);
}

}  // namespace
}  // namespace zenko
