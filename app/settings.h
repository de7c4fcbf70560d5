#pragma once
// The two settings files read at start:
// - "zenko.ini" beside the program or one folder up: section "crash", key
//   "enable" turns the crash handler on (where the mode allows it);
// - "config.ini" in the application-data folder: section "quoocr", key
//   "test" turns the console test loop on.
#include <filesystem>
#include <optional>

namespace zenko {

// Reads both files and starts the crash handler when allowed and switched
// on; returns the test switch (not 0: on).
int loadSettings(bool crashReporterAllowed);

// The "test" value of "config.ini", 0 when missing.
int readTestFlag();

// The path of "config.ini"; its folder is created when missing. Empty when
// the user has no application-data folder.
std::filesystem::path configIniPath();

// "zenko.ini" in the program's folder, else in the folder above it.
std::optional<std::filesystem::path> findZenkoIni(const std::filesystem::path& programFolder);

// folder/subfolder/name when that file exists.
std::optional<std::filesystem::path> locateFile(const std::filesystem::path& folder,
                                                const std::filesystem::path& subfolder,
                                                const std::filesystem::path& name);

}  // namespace zenko
