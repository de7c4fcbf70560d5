#include "superres/upscale_settings.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "host/util/parse_number.h"

namespace zenko {
namespace {

std::vector<int> readIntList(const char* text) {
  std::vector<int> values;
  for (const char* piece = text;; ++piece) {
    values.push_back(parseLeadingInt(piece));
    piece = std::strchr(piece, ',');
    if (piece == nullptr) return values;
  }
}

// A scanf "%d": blanks, a sign, then at least one digit; `text` moves past it.
bool scanInt(const char*& text, int& value) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char* digits = *p == '+' || *p == '-' ? p + 1 : p;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  value = parseLeadingInt(p);
  while (std::isdigit(static_cast<unsigned char>(*digits))) ++digits;
  text = digits;
  return true;
}

void applyJobs(UpscaleSettings& settings, const char* text) {
  const char* p = text;
  const bool load_read = scanInt(p, settings.jobs_load);
  const char* first_colon = std::strchr(text, ':');
  if (first_colon == nullptr) return;
  settings.jobs_proc = readIntList(first_colon + 1);
  // The save count follows "load:proc:" with proc not empty.
  if (!load_read || *p != ':') return;
  const char* second_colon = std::strchr(p + 1, ':');
  if (second_colon == nullptr || second_colon == p + 1) return;
  const char* save = second_colon + 1;
  scanInt(save, settings.jobs_save);
}

}  // namespace

UpscaleSettings settings_from_arguments(std::string input_path, std::string output_path, std::string model_path,
                                        int scale, int tta_mode, std::vector<int> gpuid) {
  UpscaleSettings settings;
  settings.input_path = std::move(input_path);
  settings.output_path = std::move(output_path);
  settings.model_path = std::move(model_path);
  settings.scale = scale;
  settings.tta_mode = tta_mode;
  settings.gpuid = std::move(gpuid);
  return settings;
}

bool apply_shared_option(UpscaleSettings& settings, char letter, const char* value) {
  switch (letter) {
    case 'i':
      settings.input_path = value;
      return true;
    case 'o':
      settings.output_path = value;
      return true;
    case 'm':
      settings.model_path = value;
      return true;
    case 's':
      settings.scale = parseLeadingInt(value);
      return true;
    case 't':
      settings.tilesize = readIntList(value);
      return true;
    case 'g':
      settings.gpuid = readIntList(value);
      return true;
    case 'j':
      applyJobs(settings, value);
      return true;
    case 'f':
      settings.format = value;
      return true;
    case 'v':
      settings.verbose = 1;
      return true;
    case 'x':
      settings.tta_mode = 1;
      return true;
    default:
      return false;
  }
}

int device_entry_count(const UpscaleSettings& settings) {
  return settings.gpuid.empty() ? 1 : static_cast<int>(settings.gpuid.size());
}

}  // namespace zenko
