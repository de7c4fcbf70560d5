#include "tools/brisque_model.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core/persistence.hpp>

#include "tools/model_pack_writer.h"

namespace zenko::tools {
namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::vector<double> numbers(const cv::FileNode& node) {
  std::vector<double> values;
  for (const cv::FileNode& item : node) values.push_back(static_cast<double>(item));
  return values;
}

}  // namespace

std::string libsvmTextFromOpenCvModel(const std::filesystem::path& modelFile) {
  const cv::FileStorage storage(modelFile.string(), cv::FileStorage::READ);
  const cv::FileNode svm = storage["opencv_ml_svm"];
  if (svm.empty()) throw std::runtime_error(modelFile.string() + ": no opencv_ml_svm model");
  if (static_cast<std::string>(svm["svmType"]) != "EPS_SVR" ||
      static_cast<std::string>(svm["kernel"]["type"]) != "RBF") {
    throw std::runtime_error(modelFile.string() + ": not an epsilon-SVR model with an RBF kernel");
  }
  const int features = static_cast<int>(svm["var_count"]);
  const int total = static_cast<int>(svm["sv_total"]);
  const cv::FileNode vectors = svm["support_vectors"];
  const cv::FileNode decision = svm["decision_functions"][0];
  const std::vector<double> alpha = numbers(decision["alpha"]);
  // A regression has one decision function over all support vectors, in
  // their order.
  if (static_cast<int>(vectors.size()) != total || static_cast<int>(decision["sv_count"]) != total ||
      static_cast<int>(alpha.size()) != total) {
    throw std::runtime_error(modelFile.string() + ": support vector counts disagree");
  }

  std::string text = "svm_type epsilon_svr\nkernel_type rbf\ngamma " +
                     number(static_cast<double>(svm["kernel"]["gamma"])) + "\nnr_class 2\ntotal_sv " +
                     std::to_string(total) + "\nrho " + number(static_cast<double>(decision["rho"])) + "\nSV\n";
  for (int i = 0; i < total; ++i) {
    const std::vector<double> vector = numbers(vectors[i]);
    if (static_cast<int>(vector.size()) != features) {
      throw std::runtime_error(modelFile.string() + ": support vector " + std::to_string(i) + " has " +
                               std::to_string(vector.size()) + " values");
    }
    text += number(alpha[i]);
    for (int k = 0; k < features; ++k) text += " " + std::to_string(k + 1) + ":" + number(vector[k]);
    text += "\n";
  }
  return text;
}

void writeBrisquePack(const std::filesystem::path& modelFile, const std::string& package,
                      const std::filesystem::path& packFile) {
  const nlohmann::json origin = {
      {"origin",
       {{"file", modelFile.string()},
        {"package", package},
        {"format", "libsvm text, converted from OpenCV's cv::ml::SVM storage"},
        {"note", "trained by OpenCV on features scaled by its own range file, not by this program's range table"}}}};
  ModelPackWriter writer;
  writer.add(kWeightsEntry, libsvmTextFromOpenCvModel(modelFile), false);
  writer.add(kJsonEntry, origin.dump(2), false);
  if (!writer.save(packFile)) throw std::runtime_error("cannot write " + packFile.string());
}

}  // namespace zenko::tools
