/*
 * Tests pair_upscale_files, which turns an input path and an output path into matching lists of
 * input and output files. Folder cases create the listed files in a temporary input folder. They
 * then compare the returned paths and the exact stderr text. They cover outputs that collide on a
 * stem, an empty stem, a name taken by another input or by a renamed output, and one folder used
 * for both sides. Two plain tests check that two file paths pass through as given and that a
 * folder paired with a file is refused with -1.
 */
#include "superres/file_pairing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
namespace fs = std::filesystem;

// files and outputs are parallel: outputs[i] is the expected output name for files[i], and
// messages is the whole expected stderr text, empty when nothing collides.
struct FolderCase {
  const char* title;
  std::vector<std::string> files;  // in the input folder
  bool one_folder;                 // output folder = input folder
  std::vector<std::string> outputs;
  std::string messages;
  std::string format = "png";
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.title; }

class PairFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(PairFolder, GivesEveryInputItsOwnOutput) {
  const FolderCase& c = GetParam();
  test::TempDir dir;
  fs::create_directory(dir / "in");
  fs::create_directory(dir / "out");
  for (const std::string& name : c.files) test::writeFile(dir / "in" / name, "x");
  const std::string in = (dir / "in").string();
  // With one_folder the output folder is the same string as the input folder, so outputs must not
  // overwrite any input.
  const std::string out = c.one_folder ? in : (dir / "out").string();

  std::vector<std::string> inputs, outputs;
  CaptureStderr();
  ASSERT_EQ(pair_upscale_files(in, out, c.format, inputs, outputs), 0);
  EXPECT_EQ(GetCapturedStderr(), c.messages);
  // The cases list files in name order, and the test expects inputs back in that same order.
  ASSERT_EQ(inputs.size(), c.files.size());
  std::vector<std::string> expected_inputs, expected_outputs;
  for (const std::string& name : c.files) expected_inputs.push_back(in + "/" + name);
  for (const std::string& name : c.outputs) expected_outputs.push_back(out + "/" + name);
  EXPECT_EQ(inputs, expected_inputs);
  EXPECT_EQ(outputs, expected_outputs);
}

// In SameStem, a.jpg keeps a.png; a.png and a.webp also want a.png, so each gets its own full name
// plus .png, with one message apiece. In TakenByARenamedOutput, a.png.jpg would output a.png.png,
// already given to a.png, so it moves on to a.png.jpg.png.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairFolder,
    testing::Values(FolderCase{"SameStem",
                               {"a.jpg", "a.png", "a.webp"},
                               false,
                               {"a.png", "a.png.png", "a.webp.png"},
                               "both a.png and a.jpg output a.png ! a.png will output a.png.png\n"
                               "both a.webp and a.jpg output a.png ! a.webp will output a.webp.png\n"},
                    FolderCase{"EmptyStem",
                               {".jpg", "b.jpg"},
                               false,
                               {".jpg.png", "b.png"},
                               "both .jpg and  output .png ! .jpg will output .jpg.png\n"},
                    FolderCase{"TakenByAnotherStem",
                               {"a.jpg", "a.jpg.x", "a.png"},
                               false,
                               {"a.png", "a.jpg.png", "a.png.png"},
                               "both a.png and a.jpg output a.png ! a.png will output a.png.png\n"},
                    FolderCase{"TakenByARenamedOutput",
                               {"a.jpg", "a.png", "a.png.jpg"},
                               false,
                               {"a.png", "a.png.png", "a.png.jpg.png"},
                               "both a.png and a.jpg output a.png ! a.png will output a.png.png\n"
                               "both a.png.jpg and a.png output a.png.png ! a.png.jpg will output a.png.jpg.png\n"},
                    FolderCase{"OneFolderNewName", {"a.jpg", "b.webp"}, true, {"a.png", "b.png"}, ""},
                    FolderCase{
                        "OneFolderKeepsInputs",
                        {"a.png", "a.png.png"},
                        true,
                        {"a.png.png.png", "a.png.png.png.png"},
                        "both a.png and a.png output a.png ! a.png will output a.png.png.png\n"
                        "both a.png.png and a.png.png output a.png.png ! a.png.png will output a.png.png.png.png\n"},
                    // b.png's output b.jpg would go to b.jpg.png, an input, if b.png had alpha.
                    FolderCase{"OneFolderKeepsInputsFromAlphaNames",
                               {"a.png", "b.jpg.png", "b.png"},
                               true,
                               {"a.jpg", "b.jpg.jpg", "b.png.jpg"},
                               "both b.png and b.jpg.png output b.jpg ! b.png will output b.png.jpg\n",
                               "jpg"},
                    FolderCase{"Empty", {}, false, {}, ""}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.title; });

// The input need not exist and the output keeps its .webp extension despite the png format; the
// stale entry must be replaced, not appended to.
TEST(PairUpscaleFiles, PairsTwoFilePathsAsGiven) {
  test::TempDir dir;
  std::vector<std::string> inputs = {"stale"}, outputs;
  const std::string in = (dir / "missing.jpg").string();
  const std::string out = (dir / "x.webp").string();
  ASSERT_EQ(pair_upscale_files(in, out, "png", inputs, outputs), 0);
  EXPECT_EQ(inputs, std::vector<std::string>{in});
  EXPECT_EQ(outputs, std::vector<std::string>{out});
}

// Both orders, folder then file and file then folder, must fail with the same message and leave
// inputs empty.
TEST(PairUpscaleFiles, RefusesAFolderWithAFile) {
  test::TempDir dir;
  test::writeFile(dir / "a.png", "x");
  const std::string folder = dir.path().string();
  const std::string file = (dir / "a.png").string();
  for (const auto& [in, out] : {std::pair{folder, file}, std::pair{file, folder}}) {
    std::vector<std::string> inputs, outputs;
    CaptureStderr();
    EXPECT_EQ(pair_upscale_files(in, out, "png", inputs, outputs), -1);
    EXPECT_EQ(GetCapturedStderr(), "inputpath and outputpath must be either file or directory at the same time\n");
    EXPECT_TRUE(inputs.empty());
  }
}

}  // namespace
}  // namespace zenko
