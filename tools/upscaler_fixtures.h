#pragma once
// Real-CUGAN networks with known outputs for the upscaler tests, blobs
// "in0" -> "out0". Each is translation-equivariant, reaches no further than
// the prepadding P and consumes P·scale on all four sides (so TTA's inverse
// positions line up when the right or bottom padding exceeds P).
#include <filesystem>

#include "tools/nn_fixture_writer.h"

namespace zenko::tools {

enum class CuganFixture {
  Nearest,   // N: the nearest enlargement
  Rotate,    // C: planes R <- G <- B <- R, then N
  Shift,     // S: each pixel takes its right neighbour, then N
  Offset,    // O: N plus 0.05, -0.05, 0.05 on planes R, G, B
  Residual,  // R: a zero residual (scale 4: the runner adds the nearest enlargement)
  Costly,    // N plus a branch of 3 x 3 convolutions (3-32-64-3) whose last weights are 0
};

NetWriter cuganFixtureNet(CuganFixture kind, int scale, int prepadding);

// The driver's entries: uniqueids 21, 22 at scale 2 (P 18) and 23, 24 at
// scale 3 (P 14); Residual holds scale 4 (P 12) under all four.
struct CuganFixtureEntry {
  int uniqueid;
  int scale;
  int prepadding;
};
const CuganFixtureEntry* cuganFixtureEntries(CuganFixture kind, int& count);

// A pack of the fixture under those uniqueids.
bool writeCuganFixturePack(const std::filesystem::path& path, CuganFixture kind);

// The sync-gap fixture, "in0" -> "gap0" ... "gap3" -> "out0", each gap a
// global average (its shape does not depend on the tile):
//   gap0 = mean(in0); gap1 = mean(in0 x gap0); gap2 = 2 gap1; gap3 = gap2 + gap0;
//   out0 = the nearest enlargement consuming the padding, plus weight x gap3
//   on each plane.
NetWriter cuganGapNet(int scale, int prepadding, float weight);
// A pack holding it as entry 22 (scale 2, P 18).
bool writeCuganGapPack(const std::filesystem::path& path, float weight);

}  // namespace zenko::tools
