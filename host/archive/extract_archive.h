#pragma once
// Unpacking a whole 7z archive into a folder.
#include <cstdint>

namespace zenko {

// The most one extraction writes: a few hundred bytes of archive can
// declare gigabytes.
struct ExtractLimits {
  std::uint64_t entryBytes;  // one file
  std::uint64_t totalBytes;  // all files together
};
inline constexpr ExtractLimits kExtractLimits{std::uint64_t(1) << 30, std::uint64_t(2) << 30};

// Extracts every entry of the 7z archive at `archivePath` into
// `outputFolder` (created when missing, one level; null for the working
// folder), and answers a Z7Result code.
//
// Entry names that are absolute or climb out with ".." are refused, and
// symbolic links are never created, so nothing is written outside the
// folder. Each file is unpacked into a temporary file beside its place and
// renamed over it only once its data passed the CRC and matched its declared
// size: a damaged archive leaves the files it could not unpack as they were.
// A file that declares more than `limits` leave it is refused before any of
// it is written, one that unpacks to more is cut off and removed; either
// ends the extraction with kZ7ErrorFail. Files written whole before a
// failure stay.
int extractArchive(const char* archivePath, const char* outputFolder, const ExtractLimits& limits = kExtractLimits);

// The process-wide print switch: while it is not 0, extraction reports its
// progress and errors on standard output. Off at start.
void setExtractVerbose(int on);

}  // namespace zenko
