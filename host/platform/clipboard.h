#pragma once
// The desktop clipboard, read through the session's clipboard program:
// wl-paste under Wayland, xclip under X11. Both are run with a fixed
// argument list and no shell.
#include <string>
#include <vector>

namespace zenko {

struct ClipboardContent {
  enum class Status {
    Ok,
    OpenFailed,     // no display session, or its clipboard program cannot be run or reach it
    Empty,          // nothing offered at all
    NoKnownFormat,  // neither an image nor a file list offered
    DataFailed,     // the offered data could not be fetched
  };
  enum class Kind { Image, Files };

  Status status = Status::OpenFailed;
  Kind kind = Kind::Image;
  std::string png;                 // Kind::Image: the "image/png" bytes
  std::vector<std::string> files;  // Kind::Files: local paths, in the list's order
};

// An image is preferred to a file list when both are offered.
ClipboardContent readClipboard();

// The local paths of a "text/uri-list": comment lines skipped, "file://"
// URIs (empty host or "localhost") percent-decoded; any other entry is kept
// as written, so it names no file.
std::vector<std::string> pathsFromUriList(const std::string& uriList);

}  // namespace zenko
