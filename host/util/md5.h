#pragma once
// MD5 (RFC 1321) of buffers and files, and its 32-digit hexadecimal text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenko {

using Md5Digest = std::array<std::uint8_t, 16>;

// One running MD5 computation; after each finished digest it starts afresh,
// so one object can digest several files in turn.
class KMD5 {
 public:
  KMD5() { reset(); }

  // Adds `length` bytes to the running digest.
  void update(const void* data, std::size_t length);
  // Ends the running digest, keeps it as the last digest and starts anew.
  const Md5Digest& finish();

  // The digest of the whole file, or nothing when it cannot be opened or read.
  std::optional<Md5Digest> digestFile(const std::filesystem::path& path);
  // The same for an open descriptor, read from its start (the offset is kept).
  std::optional<Md5Digest> digestDescriptor(int fd);

  // The last finished digest (zeros before the first).
  const Md5Digest& lastDigest() const { return digest_; }

 private:
  void reset();
  void transform(const std::uint8_t* block);

  std::array<std::uint32_t, 4> state_{};
  std::uint64_t length_ = 0;  // bytes fed so far
  std::array<std::uint8_t, 64> pending_{};
  Md5Digest digest_{};
};

// 32 lower-case hexadecimal digits, two per byte.
std::string md5Hex(const Md5Digest& digest);

// The hexadecimal digest of a file; empty text when it cannot be read.
std::string fileMd5Hex(const std::filesystem::path& path);

// True for exactly 32 hexadecimal digits (either case).
bool isMd5Hex(std::string_view text);

}  // namespace zenko
