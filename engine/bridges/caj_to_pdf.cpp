#include "engine/bridges/caj_to_pdf.h"

#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/bridges/current_folder_keeper.h"
#include "engine/bridges/plugin_abi.h"
#include "engine/bridges/plugin_library.h"
#include "host/platform/regular_file.h"
#include "host/platform/unique_fd.h"
#include "host/util/md5.h"

namespace zenko {
namespace fs = std::filesystem;

namespace {

using PathBuffer = char[kCajPathBufferSize];

// Copies the absolute form of `path` into `buffer`; false when it cannot be
// made absolute or does not fit with its NUL.
bool putAbsolute(const fs::path& path, PathBuffer& buffer) {
  std::error_code error;
  const std::string full = fs::absolute(path, error).string();
  if (error || full.size() >= kCajPathBufferSize) return false;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return true;
}

// The reader library, loaded from the very file whose digest was checked.
DynamicLibrary loadCheckedReader(const char* libraryPath, std::string_view readerMd5) {
  const UniqueFd file = openRegularFile(libraryPath);
  if (!file) return DynamicLibrary();
  KMD5 md5;
  const std::optional<Md5Digest> digest = md5.digestDescriptor(file.get());
  if (!digest || md5Hex(*digest) != readerMd5) return DynamicLibrary();
  return checkedPlugin(DynamicLibrary::fromDescriptor(file.get()));
}

}  // namespace

int convertCajToPdf(const char* readerFolder, const char* cajPath, const char* pdfPath, std::string_view readerMd5) {
  if (readerFolder == nullptr || cajPath == nullptr || pdfPath == nullptr) return -1;
  if (*readerFolder == '\0' || *cajPath == '\0' || *pdfPath == '\0') return -1;
  // The library opens the document itself: a FIFO or device there would
  // hold the conversion for good.
  if (holdsNonRegularFile(cajPath)) return -1;

  PathBuffer library{}, caj{}, pdf{};
  char type[kCajTypeBufferSize] = ".caj";
  if (!putAbsolute(fs::path(readerFolder) / kCajReaderLibrary, library) || !putAbsolute(cajPath, caj) ||
      !putAbsolute(pdfPath, pdf)) {
    return -1;
  }
  CajConvertParams params{};
  params.size = kCajConvertParamsSize;
  params.mode = kCajConvertMode;
  params.cajPath = caj;
  params.inputType = type;
  params.pdfPath = pdf;

  // Declared first, so that it restores the folder after the reader is unloaded.
  const CurrentFolderKeeper keeper;
  const DynamicLibrary reader = loadCheckedReader(library, readerMd5);
  const auto convert = reader.function<ReaderExConvertFunction>(kCajReaderConvert);
  if (convert == nullptr) return -1;
  return convert(&params) != 0 ? 0 : -2;
}

}  // namespace zenko
