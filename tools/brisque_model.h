#pragma once
// The BRISQUE score's model: OpenCV's support-vector regression trained on
// the LIVE database (opencv-data's brisque_model_live.yml), turned into
// libsvm's text format and packed as the engine's type-6 model pack.
#include <filesystem>
#include <string>

namespace zenko::tools {

inline constexpr const char* kLiveModelFile = "/usr/share/opencv4/quality/brisque_model_live.yml";

// The libsvm text of an OpenCV epsilon-SVR model with an RBF kernel, stored
// by cv::ml::SVM: numbers with 17 significant digits, every feature written.
// Throws std::runtime_error for a file that is not such a model.
std::string libsvmTextFromOpenCvModel(const std::filesystem::path& modelFile);

// A model pack of the text as weights entry 0 (plain), then a JSON entry
// naming where it came from: `modelFile` and `package` (a Debian package
// and version). Throws std::runtime_error when it cannot be written.
void writeBrisquePack(const std::filesystem::path& modelFile, const std::string& package,
                      const std::filesystem::path& packFile);

}  // namespace zenko::tools
