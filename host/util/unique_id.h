#pragma once
#include <string>

namespace zenko {

// A new random (version 4) unique id formatted as
// "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X": 36 characters, the
// third group in lower case.
std::string newUuidString();

}  // namespace zenko
