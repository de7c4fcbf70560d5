/*
 * Writes model packs for the upscaler driver tests: a minimal pack with one JSON entry holding an
 * empty list, and a Real-CUGAN pack built from the Nearest fixture's entries, less any unique ids
 * in left_out.
 */
#include "tests/superres/driver_fixture.h"

#include "modelpack/model_pack_format.h"
#include "tools/image_model_fixtures.h"
#include "tools/model_pack_writer.h"
#include "tools/upscaler_fixtures.h"

namespace zenko::test {

void writeMinimalPack(const std::filesystem::path& path) {
  ASSERT_TRUE(tools::ModelPackWriter().add(kJsonEntry, R"({"list": []})", false).save(path));
}

void writeCuganDriverPack(const std::filesystem::path& path, const std::set<int>& left_out) {
  int count = 0;
  const tools::CuganFixtureEntry* entries = tools::cuganFixtureEntries(tools::CuganFixture::Nearest, count);
  std::vector<tools::StyleFixture> nets;
  for (int i = 0; i < count; ++i) {
    const tools::CuganFixtureEntry& e = entries[i];
    if (left_out.count(e.uniqueid) != 0) continue;
    // Odd unique ids get the Offset fixture net, even ones a gap net with 0.f as its last
    // argument, both at the entry's own scale and prepadding.
    nets.push_back({e.uniqueid, e.uniqueid % 2 != 0
                                    ? tools::cuganFixtureNet(tools::CuganFixture::Offset, e.scale, e.prepadding)
                                    : tools::cuganGapNet(e.scale, e.prepadding, 0.f)});
  }
  ASSERT_TRUE(tools::writeStylePack(path, nets, false));
}

}  // namespace zenko::test
