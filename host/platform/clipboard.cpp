#include "host/platform/clipboard.h"

#include <cstdlib>
#include <sstream>

#include "host/platform/run_program.h"

namespace zenko {
namespace {

constexpr int kTimeoutMs = 5000;
constexpr std::size_t kMaxListBytes = 1 << 20;
constexpr std::size_t kMaxImageBytes = std::size_t{256} << 20;
constexpr const char* kImageType = "image/png";
constexpr const char* kFilesType = "text/uri-list";

struct ClipboardProgram {
  std::vector<std::string> listTypes;
  std::vector<std::string> (*fetch)(const std::string& type);
};

std::vector<std::string> xclipFetch(const std::string& type) {
  return {"xclip", "-selection", "clipboard", "-out", "-target", type};
}

std::vector<std::string> wlPasteFetch(const std::string& type) { return {"wl-paste", "--no-newline", "--type", type}; }

bool hasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Both programs say so on standard error when they cannot reach the display
// server; any other failure of theirs means an empty clipboard.
bool cannotReachDisplay(const ProgramRun& run) {
  return !run.started || !run.finished || run.err.find("display") != std::string::npos ||
         run.err.find("connect") != std::string::npos;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> pathsFromUriList(const std::string& uriList) {
  std::vector<std::string> paths;
  for (const std::string& line : splitLines(uriList)) {
    if (line[0] == '#') continue;
    std::string path = line;
    for (const char* prefix : {"file://localhost/", "file:///"}) {
      const std::string start(prefix);
      if (line.compare(0, start.size(), start) == 0) {
        path = percentDecode(line.substr(start.size() - 1));
        break;
      }
    }
    paths.push_back(path);
  }
  return paths;
}

ClipboardContent readClipboard() {
  ClipboardContent content;
  ClipboardProgram program;
  if (hasEnv("WAYLAND_DISPLAY")) {
    program = {{"wl-paste", "--list-types"}, wlPasteFetch};
  } else if (hasEnv("DISPLAY")) {
    program = {{"xclip", "-selection", "clipboard", "-out", "-target", "TARGETS"}, xclipFetch};
  } else {
    return content;
  }

  const ProgramRun types = runProgram(program.listTypes, kTimeoutMs, kMaxListBytes);
  if (!types.finished || types.exitCode != 0) {
    content.status = cannotReachDisplay(types) ? ClipboardContent::Status::OpenFailed : ClipboardContent::Status::Empty;
    return content;
  }
  const std::vector<std::string> offered = splitLines(types.out);
  if (offered.empty()) {
    content.status = ClipboardContent::Status::Empty;
    return content;
  }
  const auto offers = [&offered](const char* type) {
    for (const std::string& t : offered) {
      if (t == type) return true;
    }
    return false;
  };
  const char* type = offers(kImageType) ? kImageType : offers(kFilesType) ? kFilesType : nullptr;
  if (type == nullptr) {
    content.status = ClipboardContent::Status::NoKnownFormat;
    return content;
  }

  const ProgramRun data =
      runProgram(program.fetch(type), kTimeoutMs, type == kImageType ? kMaxImageBytes : kMaxListBytes);
  if (!data.finished || data.exitCode != 0) {
    content.status = ClipboardContent::Status::DataFailed;
    return content;
  }
  content.status = ClipboardContent::Status::Ok;
  if (type == kImageType) {
    content.kind = ClipboardContent::Kind::Image;
    content.png = data.out;
  } else {
    content.kind = ClipboardContent::Kind::Files;
    content.files = pathsFromUriList(data.out);
  }
  return content;
}

}  // namespace zenko
