#include "host/archive/extract_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/platform/fd_io.h"
#include "host/platform/regular_file.h"
#include "host/platform/unique_fd.h"
#include "host/util/unique_id.h"
#include "host/archive/relative_name.h"
#include "host/archive/z7_interface.h"

namespace zenko {
namespace {

std::atomic<int> gVerbose{0};

constexpr std::size_t kReadBlock = 0x40000;  // look-ahead buffer over the archive file

// Progress and error printing, all of it only while the print switch is on.
void print(const std::string& text) {
  if (gVerbose.load() != 0) std::fputs(text.c_str(), stdout);
}

void printError(const std::string& message) { print("\nERROR: " + message + "\n"); }

void printSystemError(const std::string& message, int code) {
  std::string text = "\nERROR: " + message + "\nSystem error code: " + std::to_string(code);
  if (code > 0) text += std::string(" : ") + std::strerror(code);
  print(text + "\n");
}

std::string endMessage(int result) {
  switch (result) {
    case kZ7ErrorMemory:
      return "cannot allocate memory";
    case kZ7ErrorCrc:
      return "CRC error";
    case kZ7ErrorUnsupported:
      return "decoder doesn't support this archive";
    case kZ7ErrorRead:
      return "Read Error";
    default:
      return std::to_string(result);
  }
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// Translates the reader's failure into a result code. The reader reports a
// CRC mismatch and an unsupported method only in its message text.
// `readError` receives the system error of a failed read.
int readerResult(archive* a, bool opening, int& readError) {
  const int code = archive_errno(a);
  const char* text = archive_error_string(a);
  const std::string message = text != nullptr ? text : "";
  if (code == ENOMEM) return kZ7ErrorMemory;
  if (message.find("CRC") != std::string::npos) return kZ7ErrorCrc;
  if (message.find("nsupported") != std::string::npos) return kZ7ErrorUnsupported;
  if (opening) return kZ7ErrorNoArchive;
  if (code > 0 && code != EILSEQ && code != EINVAL) {
    readError = code;
    return kZ7ErrorRead;
  }
  return kZ7ErrorData;
}

// Opens the folder `name` inside `parent`, creating it when missing. Never
// follows a symbolic link, so the walk cannot leave the output folder.
UniqueFd openSubfolder(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Creates the folders of `levels` below `root`; the last one's descriptor.
UniqueFd openFolders(int root, const std::vector<std::string>& levels, std::size_t count) {
  UniqueFd folder(fcntl(root, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i < count && folder; ++i) folder = openSubfolder(folder.get(), levels[i]);
  return folder;
}

// Unpacks the current entry's data, at most `allowed` bytes, into
// `folder`/`name` through a temporary file that replaces the destination
// only when everything went well; `written` receives its size then.
int writeFileEntry(archive* a, archive_entry* entry, int folder, const std::string& name, std::uint64_t allowed,
                   int& readError, std::uint64_t& written) {
  const bool sizeKnown = archive_entry_size_is_set(entry) != 0;
  const std::uint64_t declared = sizeKnown ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  if (declared > allowed) {
    printError("unpacked data would exceed the limit of " + std::to_string(allowed) + " bytes");
    return kZ7ErrorFail;
  }
  const std::string temp = ".zenko-" + newUuidString() + ".part";
  UniqueFd out(openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) {
    printSystemError("cannot open output file", errno);
    return kZ7ErrorFail;
  }
  auto fail = [&](int result) {
    out = UniqueFd();
    unlinkat(folder, temp.c_str(), 0);
    return result;
  };

  written = 0;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const la_ssize_t got = archive_read_data(a, buffer.data(), buffer.size());
    if (got < 0) return fail(readerResult(a, false, readError));
    if (got == 0) break;
    written += static_cast<std::uint64_t>(got);
    if (sizeKnown && written > declared) {
      printError("unpacked data is larger than the archive declares");
      return fail(kZ7ErrorData);
    }
    if (written > allowed) {
      printError("unpacked data exceeds the limit of " + std::to_string(allowed) + " bytes");
      return fail(kZ7ErrorFail);
    }
    if (!writeFully(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
      printSystemError("cannot write output file", errno);
      return fail(kZ7ErrorFail);
    }
  }
  if (sizeKnown && written != declared) {
    printError("unpacked data is shorter than the archive declares");
    return fail(kZ7ErrorData);
  }

  if (archive_entry_mtime_is_set(entry)) {
    const timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
    futimens(out.get(), times);
  }
  // The archive's permissions, as far as the owner's access goes (a
  // read-only entry stays read-only); nobody else gains write access.
  fchmod(out.get(), archive_entry_perm(entry) & 0755);
  if (close(out.release()) != 0) {
    printSystemError("cannot close output file", errno);
    return fail(kZ7ErrorFail);
  }
  // Renaming replaces a read-only file of the same name as well.
  if (renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    printSystemError("cannot open output file", errno);
    return fail(kZ7ErrorFail);
  }
  return kZ7Ok;
}

// `allowed`: the most the entry may unpack to; `written` receives what it did.
int extractEntry(archive* a, archive_entry* entry, int root, std::uint64_t allowed, int& readError,
                 std::uint64_t& written) {
  written = 0;
  const char* rawName = archive_entry_pathname_utf8(entry);
  if (rawName == nullptr) return kZ7ErrorFail;
  std::string shown = rawName;
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();  // folders get their own "/"
  print("- " + shown);

  const auto levels = splitRelativeName(rawName);
  if (!levels) {
    printError(std::string("entry name leaves the output folder: ") + rawName);
    return kZ7ErrorFail;
  }
  const mode_t type = archive_entry_filetype(entry);
  if (type == AE_IFDIR) {
    print("/");
    if (openFolders(root, *levels, levels->size()).get() < 0) {
      printSystemError("cannot create output folder", errno);
      return kZ7ErrorFail;
    }
  } else if (type == AE_IFREG) {
    const UniqueFd folder = openFolders(root, *levels, levels->size() - 1);
    if (folder.get() < 0) {
      printSystemError("cannot open output file", errno);
      return kZ7ErrorFail;
    }
    const int result = writeFileEntry(a, entry, folder.get(), levels->back(), allowed, readError, written);
    if (result != kZ7Ok) return result;
  } else {
    printError("links and special files are not extracted");
    return kZ7ErrorFail;
  }
  print("\n");
  return kZ7Ok;
}

int extractAll(int archiveFd, int root, const ExtractLimits& limits, int& readError) {
  ArchivePtr reader(archive_read_new());
  if (!reader) return kZ7ErrorMemory;
  archive_read_support_format_7zip(reader.get());
  if (archive_read_open_fd(reader.get(), archiveFd, kReadBlock) != ARCHIVE_OK) {
    return readerResult(reader.get(), true, readError);
  }
  archive_entry* entry = nullptr;
  bool first = true;
  std::uint64_t left = limits.totalBytes;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) return kZ7Ok;
    // The format is recognised at the first header. A warning still gives a
    // usable entry; damaged data shows when it is read.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) return readerResult(reader.get(), first, readError);
    first = false;
    std::uint64_t written = 0;
    const int result = extractEntry(reader.get(), entry, root, std::min(limits.entryBytes, left), readError, written);
    if (result != kZ7Ok) return result;
    left -= written;
  }
}

}  // namespace

void setExtractVerbose(int on) { gVerbose.store(on); }

int extractArchive(const char* archivePath, const char* outputFolder, const ExtractLimits& limits) {
  if (archivePath == nullptr) return kZ7ErrorFail;
  UniqueFd root;
  if (outputFolder != nullptr) {
    mkdir(outputFolder, 0777);  // one level; the check below decides
    root = UniqueFd(open(outputFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  } else {
    root = UniqueFd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (root.get() < 0) return kZ7ErrorFail;

  const UniqueFd input = openRegularFile(archivePath);
  if (input.get() < 0) {
    printSystemError("cannot open input file", errno);
    return kZ7ErrorNoArchive;
  }
  int readError = 0;
  const int result = extractAll(input.get(), root.get(), limits, readError);
  if (result == kZ7Ok) {
    print("\nEverything is Ok\n");
  } else if (result == kZ7ErrorRead) {
    printSystemError(endMessage(result), readError);
  } else {
    printError(endMessage(result));
  }
  std::fflush(stdout);
  return result;
}

}  // namespace zenko
