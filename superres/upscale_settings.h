#pragma once
// The run settings both upscaler drivers have, with their initial values,
// and the options that set them.
#include <string>
#include <vector>

namespace zenko {

struct UpscaleSettings {
  std::string input_path;
  std::string output_path;
  std::string model_path;  // the model pack
  int scale = 0;
  int tta_mode = 0;           // non-zero: on
  std::vector<int> gpuid;     // device entries; -1 the CPU
  std::vector<int> tilesize;  // one per device entry; 0 automatic
  int jobs_load = 1;
  std::vector<int> jobs_proc;  // processing threads, one count per device entry
  int jobs_save = 2;
  std::string format = "png";  // of folder-mode outputs
  int verbose = 0;
};

// The settings a driver's arguments give, the others at their initial values.
UpscaleSettings settings_from_arguments(std::string input_path, std::string output_path, std::string model_path,
                                        int scale, int tta_mode, std::vector<int> gpuid);

// Applies -i -o -m -s -t -g -j -f -v or -x; false for any other letter.
// Integers are read as leading decimal text, lists split at ','.
// "-j load:proc:save" reads load and save as "%d:%*[^:]:%d" would and proc
// as the list after the first ':'; a value without ':' sets load only.
bool apply_shared_option(UpscaleSettings& settings, char letter, const char* value);

// The device entry count: gpuid's length, 1 when it is empty.
int device_entry_count(const UpscaleSettings& settings);

}  // namespace zenko
