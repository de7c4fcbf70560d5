#pragma once
// Pairs the input files of an upscaling run with their output files.
#include <string>
#include <vector>

namespace zenko {

// Both paths existing folders: one pair per regular file of the input folder
// (in list_directory_files order), the output named stem + "." + format. An
// output name already given, or one whose stem equals the previous file's,
// becomes name + "." + format (again while that is taken), with
// "both %s and %s output %s ! %s will output %s\n" on standard error naming
// its first owner. When both paths are one folder, every input name counts
// as taken, so no input is overwritten before it is read. With format jpg,
// output + ".png" (where an image with alpha goes) is taken with the output.
// Neither a folder: the one pair (input_path, output_path).
// Returns 0, or -1 after printing why: one folder and one not, or an input
// folder that cannot be listed.
int pair_upscale_files(const std::string& input_path, const std::string& output_path, const std::string& format,
                       std::vector<std::string>& input_files, std::vector<std::string>& output_files);

}  // namespace zenko
