#include "tests/engine/bridges/torch/torchscript_fixtures.h"

#include <torch/script.h>

namespace zenko::test {

void writeTorchScript(const std::filesystem::path& path, const std::string& source) {
  torch::jit::Module module("TestModel");
  module.define(source);
  module.save(path.string());
}

}  // namespace zenko::test
