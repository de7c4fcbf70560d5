#pragma once
// The engine's configuration archive (type 9): a 7z archive with a trailer
// JSON {"md5map": {name: MD5}, "debug": boolean, "rootdir": name}. Its
// folder is the archive's path cut at the file name's last "." (cfg.pak
// unpacks into cfg beside it); every "md5map" name is a file inside that
// folder and "rootdir" the root folder inside it where the plug-ins find
// their files.
//
// Loading makes sure that the folder holds every listed file with its
// digest, unpacking the archive again when any is missing or differs.
// Unchanged files are recognised by the MD5 stamp in their metadata, so a
// start with an intact tree reads no file contents.
#include <filesystem>
#include <optional>
#include <string>

namespace zenko {

// The absolute root folder of the archive at `archivePath` (UTF-8); nothing
// when the trailer is missing or broken, the file name has no "." after its
// first character, the JSON has a value of the wrong kind or a name that is
// absolute, holds ".." or NUL (nothing unpacked then), the extraction fails,
// a file still differs from its digest after unpacking, or the root folder
// resolves outside the extraction folder.
std::optional<std::string> loadConfiguration(const std::string& archivePath);

// The digest that the archive's "md5map" lists for `file` (an absolute
// path); empty text when it lists none or the configuration is not valid.
std::string listedDigest(const std::string& archivePath, const std::filesystem::path& file);

}  // namespace zenko
