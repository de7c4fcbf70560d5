#pragma once
// The command line of our programs: "--help" (or "-h") prints the usage to
// standard output and ends with 0; a wrong or missing argument prints it to
// standard error and ends with 2. An argument that starts with '-' is an
// option, never a file name, so a mistyped option never becomes a file.
#include <optional>
#include <string_view>

namespace zenko::tools {

inline constexpr int kUsageError = 2;

bool isHelpOption(std::string_view argument);

// Prints `usage` whole: to standard output with exit code 0 when it was asked
// for, else to standard error with exit code 2. Gives that exit code.
int printUsage(std::string_view usage, bool asked);

// For programs that take only names: none when argv[1..] are between `least`
// and `most` arguments none of which starts with '-'; otherwise the usage is
// printed (as asked for when any argument is a help option) and the exit code
// to end with is given.
std::optional<int> checkNameArguments(int argc, char** argv, int least, int most, std::string_view usage);

}  // namespace zenko::tools
