#include "host/util/sha256.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace zenko {
namespace {

// FIPS 180-4 examples, and lengths around the padding limit (56 bytes) and
// the block (64) whose digests come from coreutils' sha256sum.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'q'), "85528b5baff5639cb8e7daca79d085ac29ac0978e873ed7527158616b2b6c379"},
      {std::string(56, 'q'), "f8ce2f8d6990c639668fe404262f35ed72d8bb145ad6bae786af7284447386df"},
      {std::string(63, 'q'), "9b49777003a4143d8c3f4d3002eb631c6bda8b030a3ccc87f8a21d5f61c89e87"},
      {std::string(64, 'q'), "ee8e658590c9a5e119400a774415a01db104de1ee6e2c29ec69aa73ef46544d2"},
      {std::string(119, 'q'), "c8bc8a6e9626586bb888ad131d44ed2bd37fc608e902904ade3c566c4208e6ca"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.hex) << c.input.size() << " bytes";
}

TEST(Sha256, FileDigestAndUnreadableFile) {
  test::TempDir dir;
  test::writeFile(dir / "abc", "abc");
  EXPECT_EQ(fileSha256Hex(dir / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(fileSha256Hex(dir / "missing"), "");
}

}  // namespace
}  // namespace zenko
