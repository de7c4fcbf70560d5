#include "host/platform/ini_file.h"

#include <ini.h>
#include <strings.h>

namespace zenko {
namespace {

struct Lookup {
  const std::string& section;
  const std::string& key;
  std::optional<std::string> value;
};

int onEntry(void* user, const char* section, const char* name, const char* value) {
  auto* lookup = static_cast<Lookup*>(user);
  if (!lookup->value && strcasecmp(section, lookup->section.c_str()) == 0 &&
      strcasecmp(name, lookup->key.c_str()) == 0) {
    lookup->value = value;
  }
  return 1;  // a malformed line elsewhere must not hide the value
}

}  // namespace

std::optional<std::string> readIniValue(const std::filesystem::path& file, const std::string& section,
                                        const std::string& key) {
  Lookup lookup{section, key, std::nullopt};
  ini_parse(file.c_str(), onEntry, &lookup);
  return lookup.value;
}

}  // namespace zenko
