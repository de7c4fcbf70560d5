#include "tests/superres/driver_fixture.h"

#include "engine/modelpack/model_pack_format.h"
#include "tools/model_pack_writer.h"

namespace zenko::test {

void writeMinimalPack(const std::filesystem::path& path) {
  ASSERT_TRUE(tools::ModelPackWriter().add(kJsonEntry, R"({"list": []})", false).save(path));
}

}  // namespace zenko::test
