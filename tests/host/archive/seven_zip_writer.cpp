#include "tests/host/archive/seven_zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/util/crc32.h"

namespace zenko::test {

namespace {

// One entry's header and data.
void writeEntry(archive* writer, const ArchiveEntry& e) {
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname_utf8(entry, e.name.c_str());
  archive_entry_set_filetype(entry, e.folder ? AE_IFDIR : !e.linkTarget.empty() ? AE_IFLNK : AE_IFREG);
  if (!e.linkTarget.empty()) archive_entry_set_symlink(entry, e.linkTarget.c_str());
  archive_entry_set_perm(entry, e.folder ? 0755 : e.perm);
  archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
  archive_entry_set_mtime(entry, e.mtime, 0);
  EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.name;
  if (!e.data.empty()) {
    EXPECT_EQ(archive_write_data(writer, e.data.data(), e.data.size()), static_cast<la_ssize_t>(e.data.size()));
  }
  archive_entry_free(entry);
}

}  // namespace

void writeSevenZip(const std::filesystem::path& path, const std::vector<ArchiveEntry>& entries,
                   const char* compression) {
  archive* writer = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(writer), ARCHIVE_OK);
  ASSERT_EQ(archive_write_set_format_option(writer, "7zip", "compression", compression), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const ArchiveEntry& e : entries) writeEntry(writer, e);
  EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
}

void appendTrailerWords(const std::filesystem::path& path, const std::string& json, std::uint32_t length,
                        std::uint32_t crc, std::uint32_t check) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << json;
  for (const std::uint32_t word : {length, crc, check}) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(word >> (8 * i)));
  }
  ASSERT_TRUE(out.good());
}

void appendTrailer(const std::filesystem::path& path, const std::string& json) {
  const auto length = static_cast<std::uint32_t>(json.size());
  const std::uint32_t crc = crc32(0, json.data(), json.size());
  appendTrailerWords(path, json, length, crc, length ^ crc);
}

void damageFile(const std::filesystem::path& path, const std::string& needle) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto at = content.find(needle);
  ASSERT_NE(at, std::string::npos) << needle;
  file.seekp(static_cast<std::streamoff>(at));
  file << std::string(needle.size(), 'X');
  ASSERT_TRUE(file.good());
}

}  // namespace zenko::test
