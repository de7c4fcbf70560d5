#pragma once
// Opening files that another process of the same user may have replaced by
// something else: a FIFO or device at the name must neither block the open
// nor be read as if it were the file.
#include <cstdint>
#include <filesystem>

#include "host/platform/unique_fd.h"

namespace zenko {

// True when `fd` is open on a regular file.
bool isRegularFile(int fd);

// Opens a regular file for reading (close-on-exec) without waiting on
// whatever else may sit at the name; invalid for anything else. `size`,
// when given, receives the file's size.
UniqueFd openRegularFile(const std::filesystem::path& path, std::uint64_t* size = nullptr);

// True when something other than a regular file sits at `path`, links
// followed: a FIFO, a device, a folder, a socket. For paths handed to code
// that opens them itself (plug-ins); a missing path is not refused here,
// whoever opens it finds that out.
bool holdsNonRegularFile(const std::filesystem::path& path);

}  // namespace zenko
