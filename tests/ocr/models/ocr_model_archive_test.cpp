/*
 * Tests how model archives are found, chosen and unpacked. ocrArchiveNumber reads the number from
 * a file name, chooseOcrArchive picks the highest-numbered archive in the search folders whose
 * trailer checks out, and prepareOcrModelsFrom unpacks that archive into the extraction folder and
 * points an OcrOptions at the files. The fixture builds a program folder and makes 7z archives on
 * demand, each followed by a JSON trailer. The trailer holds an md5map of file digests and an fmap
 * from the engine's model names to paths inside the archive. Failing cases also check that options
 * keep their defaults.
 */
#include "ocr/models/ocr_model_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "host/util/file_util.h"
#include "host/util/md5.h"
#include "tests/host/archive/seven_zip_writer.h"
#include "tests/host/ipc/forked_child.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ArchiveEntry;
using test::TempDir;

// Gives the hex MD5 digest of a string, in the form that md5map trailers list and that prepare
// compares against unpacked files.
std::string md5Of(const std::string& data) {
  KMD5 md5;
  md5.update(data.data(), data.size());
  return md5Hex(md5.finish());
}

// A name counts only as quoocr_1-<digits>.7z under some folder, in either letter case, and leading
// zeros are allowed. A suffix, a sign, letters among the digits, a trailing slash, a bare name
// with no folder, or digits overflowing int64 all give no number.
TEST(OcrArchiveNumber, NamesAndNumbers) {
  const struct {
    const char* path;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"/app/quoocr_1-12.7z", 12},
      {"/app/QUOOCR_1-5.7Z", 5},
      {"/app/models/quoocr_1-007.7z", 7},
      {"/app/quoocr_1-0.7z", 0},
      {"/app/quoocr_1-5.7z.bak", std::nullopt},
      {"/app/quoocr_1-.7z", std::nullopt},
      {"/app/myquoocr_1-5.7z", std::nullopt},
      {"quoocr_1-5.7z", std::nullopt},
      {"/app/quoocr_1-5a.7z", std::nullopt},
      {"/app/quoocr_1--5.7z", std::nullopt},
      {"/app/quoocr_1-+5.7z", std::nullopt},
      {"/app/quoocr_1-5.7z/", std::nullopt},
      {"/app/quoocr_1-99999999999999999999999999.7z", std::nullopt},  // too many digits
  };
  for (const auto& c : cases) EXPECT_EQ(ocrArchiveNumber(c.path), c.number) << c.path;
}

// A program folder "app" inside a parent, the extraction folder elsewhere,
// and model archives made on demand.
struct OcrArchiveTest : ::testing::Test {
  TempDir tmp;
  fs::path app = tmp / "app";
  fs::path extraction = tmp / "data" / "quoocr" / "models";
  // Built once from app, so every test searches the same four folders listed in
  // SearchFoldersAroundTheProgram.
  std::vector<std::string> folders = ocrArchiveSearchFolders(app.string());
  // Constructed with the same arguments as the record in expectOptionsUntouched, so any name that
  // prepare writes shows up there.
  OcrOptions options{8, -1};

  // Only app/models and the extraction folder are made here; the parent tmp already exists and is
  // searched as well.
  void SetUp() override {
    fs::create_directories(app / "models");
    fs::create_directories(extraction);
  }

  // The contents carry the version text, so an unpacked file can be told apart from one written by
  // hand.
  static std::vector<ArchiveEntry> modelFiles(const std::string& version) {
    return {{"det_v2.bin", "detector weights " + version},
            {"det_v2.param", "detector structure " + version},
            {"cls.bin", "classifier weights " + version},
            {"rec/rec_v2.bin", "recogniser weights " + version},
            {"keys_v2.txt", "a\nb\nc\n"}};
  }

  // Option names come from these paths with .bin dropped: rec.bin maps to rec/rec_v2.bin and gives
  // options.rec "rec/rec_v2". The keys path is kept whole, and det_v2.param has no entry here.
  static json fmap() {
    return {
        {"det.bin", "det_v2.bin"}, {"cls.bin", "cls.bin"}, {"rec.bin", "rec/rec_v2.bin"}, {"keys.txt", "keys_v2.txt"}};
  }

  // The digests of every weight file and the keys; the .param is not listed.
  static json md5map(const std::string& version) {
    json map = json::object();
    for (const ArchiveEntry& e : modelFiles(version)) {
      // Leaving det_v2.param out of the digests is what lets the unpack test edit it without
      // forcing a fresh unpack.
      if (e.name.find(".param") == std::string::npos) map[e.name] = md5Of(e.data);
    }
    return map;
  }

  // Takes any JSON as the trailer, so tests can append broken or partial ones to a valid 7z body.
  fs::path makeArchive(const fs::path& path, const json& trailer, const std::string& version = "one") {
    test::writeSevenZip(path, modelFiles(version));
    test::appendTrailer(path, trailer.dump());
    return path;
  }

  fs::path makeModelArchive(const fs::path& path, const std::string& version = "one") {
    return makeArchive(path, {{"md5map", md5map(version)}, {"fmap", fmap()}}, version);
  }

  bool prepare() { return prepareOcrModelsFrom(folders, extraction, options); }

  // Used after every failing prepare to show that a failure assigns none of the path names.
  void expectOptionsUntouched() {
    const OcrOptions defaults(8, -1);
    EXPECT_EQ(options.models, defaults.models);
    EXPECT_EQ(options.det, defaults.det);
    EXPECT_EQ(options.cls, defaults.cls);
    EXPECT_EQ(options.rec, defaults.rec);
    EXPECT_EQ(options.keys, defaults.keys);
  }

  // An unreadable file reads as "<missing>", so a failed comparison still prints a value.
  std::string unpacked(const std::string& name) { return readWholeFile(extraction / name).value_or("<missing>"); }
};

// The order is the program folder, its models folder, the parent folder, then the parent's models
// folder. An empty program path gives no folders at all.
TEST_F(OcrArchiveTest, SearchFoldersAroundTheProgram) {
  const std::string base = app.string() + "/";
  EXPECT_EQ(folders, (std::vector<std::string>{base, base + "models/", base + "../", base + "../models/"}));
  EXPECT_TRUE(ocrArchiveSearchFolders("").empty());
}

// Compared as text, "3" would beat "12". The higher 40 (eleven bytes), the overlong number and the
// .bak name are all skipped.
TEST_F(OcrArchiveTest, HighestValidNumberIsChosen) {
  makeModelArchive(app / "quoocr_1-3.7z");
  makeModelArchive(app / "quoocr_1-12.7z");
  makeModelArchive(app / "quoocr_1-99999999999999999999999999.7z");
  test::writeFile(app / "quoocr_1-40.7z", std::string(11, 'x'));  // too short for a trailer
  makeModelArchive(app / "quoocr_1-30.7z.bak");
  const auto choice = chooseOcrArchive(folders);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->number, 12) << "numeric order, not text order";
}

// Alone, the archive in app/models is chosen. Then app's own archive with the same number 5 takes
// the tie, and the parent's archive 4 loses on number.
TEST_F(OcrArchiveTest, ProgramFolderWinsATieAndCapitalsAreAccepted) {
  makeModelArchive(app / "models" / "QUOOCR_1-5.7Z");
  EXPECT_EQ(chooseOcrArchive(folders)->path, (app / "models" / "QUOOCR_1-5.7Z").string());
  makeModelArchive(app / "quoocr_1-5.7z");
  makeModelArchive(tmp / "quoocr_1-4.7z");  // the parent folder is searched too
  EXPECT_EQ(chooseOcrArchive(folders)->path, app.string() + "/quoocr_1-5.7z");
}

TEST_F(OcrArchiveTest, WrongCheckWordFallsBackToTheNextLower) {
  makeModelArchive(app / "quoocr_1-2.7z");
  const fs::path bad = app / "quoocr_1-9.7z";
  test::writeSevenZip(bad, modelFiles("one"));
  // The hand-written trailer words do not form a valid check, so archive 9 is rejected and the
  // lower archive 2 is taken.
  test::appendTrailerWords(bad, "{}", 2, 0x1234, 0x9999);
  const auto choice = chooseOcrArchive(folders);
  ASSERT_TRUE(choice.has_value());
  EXPECT_EQ(choice->number, 2);
}

TEST_F(OcrArchiveTest, AFifoNamedLikeTheNewestArchiveIsPassedOver) {
  makeModelArchive(app / "quoocr_1-2.7z");
  ASSERT_EQ(mkfifo((app / "quoocr_1-9.7z").c_str(), 0600), 0);
  // In a child, so that an open waiting for a writer cannot hold up the test.
  test::ForkedChild chooser([&](test::ForkedChild& self) {
    const auto choice = chooseOcrArchive(folders);
    // The child's choice comes back as a single character, because its result cannot be returned
    // across the fork.
    self.tell(choice && choice->number == 2 ? 'Y' : 'N');
    return 0;
  });
  // A wait that runs out fails the test instead of hanging it if opening the FIFO blocks.
  EXPECT_EQ(chooser.awaitMessage(5000), 'Y');
}

// Number 0 is never chosen, even as the only archive, and prepare then fails without touching
// options.
TEST_F(OcrArchiveTest, NothingToChoose) {
  EXPECT_FALSE(chooseOcrArchive(folders).has_value()) << "no archive at all";
  makeModelArchive(app / "quoocr_1-0.7z");
  EXPECT_FALSE(chooseOcrArchive(folders).has_value()) << "number 0 alone";
  EXPECT_FALSE(prepare());
  expectOptionsUntouched();
}

TEST_F(OcrArchiveTest, UnpacksVerifiesAndPointsTheOptionsAtTheModels) {
  makeModelArchive(app / "quoocr_1-1.7z");
  ASSERT_TRUE(prepare());
  // The models folder gets a trailing slash, so the names can be appended to it directly.
  EXPECT_EQ(options.models, extraction.string() + "/");
  EXPECT_EQ(options.det, "det_v2");
  EXPECT_EQ(options.cls, "cls");
  EXPECT_EQ(options.rec, "rec/rec_v2");
  EXPECT_EQ(options.keys, "keys_v2.txt");
  EXPECT_EQ(unpacked("rec/rec_v2.bin"), "recogniser weights one");
  EXPECT_TRUE(fs::exists(options.models + "/" + options.det + ".param"));

  // Every listed file matches: the folder is left alone (an unlisted file
  // changed by hand stays changed).
  test::writeFile(extraction / "det_v2.param", "edited");
  // A fresh record shows that the names come from the trailer even when nothing is unpacked.
  OcrOptions again(8, -1);
  ASSERT_TRUE(prepareOcrModelsFrom(folders, extraction, again));
  EXPECT_EQ(again.det, "det_v2");
  EXPECT_EQ(unpacked("det_v2.param"), "edited");

  // A listed file deleted, or changed: the whole archive is unpacked again.
  fs::remove(extraction / "keys_v2.txt");
  ASSERT_TRUE(prepare());
  EXPECT_EQ(unpacked("keys_v2.txt"), "a\nb\nc\n");
  EXPECT_EQ(unpacked("det_v2.param"), "detector structure one");
  test::writeFile(extraction / "cls.bin", "classifier weights two");
  ASSERT_TRUE(prepare());
  EXPECT_EQ(unpacked("cls.bin"), "classifier weights one");
}

// The upper-cased digest for cls.bin never equals the computed one. Each prepare therefore sees a
// mismatch and unpacks again, which overwrites the edited det_v2.param both times.
TEST_F(OcrArchiveTest, UpperCaseDigestNeverMatches) {
  json map = md5map("one");
  std::string upper = map["cls.bin"];
  for (char& c : upper) c = static_cast<char>(toupper(c));
  map["cls.bin"] = upper;
  makeArchive(app / "quoocr_1-1.7z", {{"md5map", map}, {"fmap", fmap()}});
  for (int start = 0; start < 2; ++start) {
    test::writeFile(extraction / "det_v2.param", "edited");
    ASSERT_TRUE(prepare());
    EXPECT_EQ(unpacked("det_v2.param"), "detector structure one") << "unpacked at every start";
  }
}

// With no md5map, prepare succeeds and sets the names from fmap, but it extracts nothing.
TEST_F(OcrArchiveTest, MissingDigestListPassesWithoutUnpacking) {
  makeArchive(app / "quoocr_1-1.7z", {{"fmap", fmap()}});
  ASSERT_TRUE(prepare());
  EXPECT_EQ(options.det, "det_v2");
  EXPECT_FALSE(fs::exists(extraction / "det_v2.bin")) << "nothing asked to be checked, nothing unpacked";
}

// Archive 2 outranks the valid archive 1, but its trailer CRC is wrong. Prepare then fails
// outright instead of falling back to 1, and nothing is extracted.
TEST_F(OcrArchiveTest, ChosenArchiveWithABadCrcPreparesNothing) {
  makeModelArchive(app / "quoocr_1-1.7z");
  const fs::path bad = app / "quoocr_1-2.7z";
  test::writeSevenZip(bad, modelFiles("one"));
  const std::string text = json{{"md5map", md5map("one")}, {"fmap", fmap()}}.dump();
  const auto length = static_cast<std::uint32_t>(text.size());
  test::appendTrailerWords(bad, text, length, 0xDEADBEEF, length ^ 0xDEADBEEF);
  EXPECT_FALSE(prepare());
  expectOptionsUntouched();
  EXPECT_FALSE(fs::exists(extraction / "cls.bin"));
}

// Each trailer is wrong in exactly one way. Every case must fail, leave the options alone, and
// write nothing outside the extraction folder, such as tmp/outside.bin.
TEST_F(OcrArchiveTest, TrailersThatAreWrongLeaveTheOptionsAlone) {
  json unsafeMd5 = md5map("one");
  unsafeMd5["../outside.bin"] = md5Of("x");
  json unsafeFmap = fmap();
  unsafeFmap["det.bin"] = "../../outside.bin";
  json absoluteFmap = fmap();
  absoluteFmap["keys.txt"] = "/etc/passwd";
  json incompleteFmap = fmap();
  incompleteFmap.erase("rec.bin");
  json numberFmap = fmap();
  numberFmap["cls.bin"] = 7;
  json numberDigest = md5map("one");
  numberDigest["cls.bin"] = 7;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"not JSON", "{\"md5map\": "},
      {"not an object", "[1, 2]"},
      {"md5map name climbing out", json{{"md5map", unsafeMd5}, {"fmap", fmap()}}.dump()},
      {"md5map value not a string", json{{"md5map", numberDigest}, {"fmap", fmap()}}.dump()},
      {"md5map not an object", json{{"md5map", "all"}, {"fmap", fmap()}}.dump()},
      {"fmap name climbing out", json{{"md5map", md5map("one")}, {"fmap", unsafeFmap}}.dump()},
      {"fmap name absolute", json{{"md5map", md5map("one")}, {"fmap", absoluteFmap}}.dump()},
      {"fmap without rec.bin", json{{"md5map", md5map("one")}, {"fmap", incompleteFmap}}.dump()},
      {"fmap name not a string", json{{"fmap", numberFmap}}.dump()},
      {"no fmap", json{{"md5map", md5map("one")}}.dump()},
  };
  for (const auto& c : cases) {
    const fs::path archive = app / "quoocr_1-1.7z";
    // The same archive name is rewritten on each pass, so each bad trailer is the only candidate.
    test::writeSevenZip(archive, modelFiles("one"));
    test::appendTrailer(archive, c.text);
    EXPECT_FALSE(prepare()) << c.what;
    expectOptionsUntouched();
    EXPECT_FALSE(fs::exists(tmp / "outside.bin")) << c.what;
  }
}

// The archive is damaged around the classifier's content, so extraction fails partway. Prepare
// then sets no names and leaves no cls.bin behind.
TEST_F(OcrArchiveTest, FailedExtractionSetsNoNames) {
  const fs::path archive = makeModelArchive(app / "quoocr_1-1.7z");
  test::damageFile(archive, "classifier weights one");
  EXPECT_FALSE(prepare());
  expectOptionsUntouched();
  EXPECT_FALSE(fs::exists(extraction / "cls.bin"));
}

// A three-character name with no .bin suffix is kept as it is rather than cut short.
TEST_F(OcrArchiveTest, ShortModelNamesStayWhole) {
  json names = fmap();
  names["det.bin"] = "abc";
  makeArchive(app / "quoocr_1-1.7z", {{"fmap", names}});
  ASSERT_TRUE(prepare());
  EXPECT_EQ(options.det, "abc");
  EXPECT_EQ(options.cls, "cls");
}

TEST(OcrModelsFolder, UnderTheApplicationDataFolder) {
  TempDir tmp;
  // Pointing XDG_DATA_HOME at the temporary folder sends the models folder to
  // tmp/zenko/quoocr/models, and ocrModelsFolder creates that folder.
  const test::ScopedEnv data("XDG_DATA_HOME", tmp.path().c_str());
  const auto folder = ocrModelsFolder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, tmp / "zenko" / "quoocr" / "models");
  EXPECT_TRUE(fs::is_directory(*folder));
}

}  // namespace
}  // namespace zenko
