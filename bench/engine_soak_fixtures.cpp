/*
 * Writes the soak's input files and model packs into one folder and records their paths in
 * SoakFiles and SoakPacks, which the requests and services use. The ordinary inputs are random
 * pictures, image, style, Real-CUGAN and ESRGAN packs and a configuration archive. The hostile
 * inputs are a JPEG whose header is rewritten, a FIFO, a link to /dev/zero, malformed BRISQUE
 * model text, a network built by reshape_then_prelu and JSON nested kDeepNesting deep. Each writer
 * stops at the first failure, names what it could not write on standard error and returns false.
 * Any paths it filled before that point stay set.
 */
#include "bench/engine_soak_fixtures.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "modelpack/model_pack_format.h"
#include "tests/host/archive/seven_zip_writer.h"
#include "tests/nn/wrapping_shapes.h"
#include "tools/esrgan_fixtures.h"
#include "tools/image_model_fixtures.h"
#include "tools/model_pack_writer.h"
#include "tools/upscaler_fixtures.h"

namespace zenko::bench {

namespace fs = std::filesystem;

namespace {

// The deep text is kDeepNesting '[' followed by as many ']', 200000 characters in all.
constexpr int kDeepNesting = 100000;

// Always returns false, so callers can write `ok || failed(what)`.
bool failed(const std::string& what) {
  std::fprintf(stderr, "engine_soak: cannot write %s\n", what.c_str());
  return false;
}

bool writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out) || failed(path.string());
}

// A configuration archive: one small file and the trailer `json`.
bool writeConfiguration(const fs::path& path, const std::string& json) {
  test::writeSevenZip(path, {test::ArchiveEntry("root/readme.txt", "soak")});
  test::appendTrailer(path, json);
  // Success is judged only by the archive existing once the trailer has been appended.
  return fs::exists(path) || failed(path.string());
}

}  // namespace

bool writeSoakFiles(const fs::path& folder, SoakFiles& files) {
  files.folder = folder;
  files.outputs = folder / "out";
  std::error_code error;
  // The error_code overload keeps a folder that cannot be made from throwing; the picture writes
  // below then fail instead.
  fs::create_directories(files.outputs, error);
  cv::Mat noise(kSoakPictureHeight, kSoakPictureWidth, CV_8UC3);
  // randu's upper bound is exclusive, so values run from 0 to 254; the two pictures are drawn
  // separately so that the reference differs from the picture.
  cv::randu(noise, 0, 255);
  cv::Mat other(kSoakPictureHeight, kSoakPictureWidth, CV_8UC3);
  cv::randu(other, 0, 255);
  files.picture = (folder / "picture.png").string();
  files.reference = (folder / "reference.png").string();
  cv::Mat large(kLargePictureHeight, kLargePictureWidth, CV_8UC3);
  cv::randu(large, 0, 255);
  files.large = (folder / "large.png").string();
  if (!cv::imwrite(files.picture, noise) || !cv::imwrite(files.reference, other) || !cv::imwrite(files.large, large)) {
    return failed("the pictures");
  }

  // A real JPEG whose frame header then declares 32000 x 32000 (3 GB decoded).
  std::vector<unsigned char> jpeg;
  // Starting from a real 16 x 16 encoding keeps every other part of the file a well-formed JPEG;
  // only the declared size is changed.
  cv::imencode(".jpg", cv::Mat(16, 16, CV_8UC3, cv::Scalar(40, 90, 200)), jpeg);
  std::string bytes(jpeg.begin(), jpeg.end());
  const std::size_t frame = bytes.find("\xFF\xC0");
  // If the encoder output lacks that marker, no header can be rewritten.
  if (frame == std::string::npos) return failed("the huge picture");
  bytes.replace(frame + 5, 4, std::string("\x7d\x00\x7d\x00", 4));
  files.huge = (folder / "huge.jpg").string();
  if (!writeText(files.huge, bytes)) return false;

  files.fifo = (folder / "fifo.png").string();
  files.zero = (folder / "zero.png").string();
  // mkfifo fails if the name already exists.
  if (mkfifo(files.fifo.c_str(), 0600) != 0) return failed(files.fifo);
  // A zero.png that already exists makes create_symlink report an error rather than replace it.
  fs::create_symlink("/dev/zero", files.zero, error);
  return !error || failed(files.zero);
}

bool writeSoakPacks(const fs::path& folder, SoakPacks& packs) {
  const auto at = [&](const char* name) { return (folder / name).string(); };
  packs.image = at("image.pack");
  packs.style = at("style.pack");
  packs.cugan = at("cugan.pack");
  packs.esrgan = at("esrgan.pack");
  packs.configuration = at("cfg.pak");
  if (!tools::writeImageModelPack(packs.image, tools::identityNet(tools::kImageModelBlobs), true) ||
      !tools::writeStylePack(packs.style, {{6, tools::identityNet(tools::kStyleModelBlobs)}}, false) ||
      !tools::writeCuganGapPack(packs.cugan, 0.0f) ||
      !tools::writeStylePack(packs.esrgan, tools::esrganModelTable(), false)) {
    return failed("the model packs");
  }
  if (!writeConfiguration(packs.configuration, R"({"md5map": {}, "debug": false, "rootdir": "root"})")) return false;

  packs.malformedBrisque = at("malformed-brisque.pack");
  packs.wrappingImage = at("wrapping.pack");
  packs.deepStyleIndex = at("deep-style.pack");
  packs.deepConfiguration = at("deep-cfg.pak");
  tools::ModelPackWriter brisque;
  // The text declares gamma nan and a support-vector count that the data does not hold, and it
  // ends partway through a vector line.
  brisque.add(kWeightsEntry,
              "svm_type epsilon_svr\nkernel_type rbf\ngamma nan\nnr_class 2\ntotal_sv 99999999\nSV\n1:", false);
  const std::string deep = std::string(kDeepNesting, '[') + std::string(kDeepNesting, ']');
  tools::ModelPackWriter style;
  // The style pack's JSON entry is the deeply nested list alone.
  style.add(kJsonEntry, deep, true);
  if (!brisque.save(packs.malformedBrisque) || !style.save(packs.deepStyleIndex) ||
      !tools::writeImageModelPack(packs.wrappingImage, test::reshape_then_prelu(34724, 27905, 49477, 384773), false)) {
    return failed("the hostile packs");
  }
  // The same nesting is reused as the configuration archive's trailer JSON.
  return writeConfiguration(packs.deepConfiguration, deep);
}

}  // namespace zenko::bench
