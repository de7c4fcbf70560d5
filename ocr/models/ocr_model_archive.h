#pragma once
// The OCR models, shipped as numbered 7z archives ("quoocr_1-<n>.7z") that
// carry a trailer JSON: "md5map" (name -> MD5 of the files to check) and
// "fmap" (the file names of the four models). The newest valid archive is
// unpacked under the application-data folder when any listed file is missing
// or differs, and OcrOptions is pointed at the unpacked files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/archive/model_archive_trailer.h"
#include "ocr/models/ocr_options.h"

namespace zenko {

// The number of an OCR model archive path (any case), or nothing for
// another name or a number too large to hold.
std::optional<std::int64_t> ocrArchiveNumber(const std::string& path);

struct OcrArchiveChoice {
  std::string path;
  std::int64_t number = 0;
  ModelArchiveTrailer trailer;
};

// The archive with the highest number above 0 whose trailer words check,
// from the "*.7z" files of `folders` in order (the first found wins a tie).
std::optional<OcrArchiveChoice> chooseOcrArchive(const std::vector<std::string>& folders);

// The program's folder, its "models/", its parent and the parent's
// "models/", each ending in '/'; none for an empty folder.
std::vector<std::string> ocrArchiveSearchFolders(std::string programFolder);

// "quoocr/models" under the application-data folder, its levels created
// when missing; nothing when there is no application-data folder.
std::optional<std::filesystem::path> ocrModelsFolder();

// The whole preparation over the given folders; true when `options` was
// pointed at the unpacked models. On any failure `options` stays as it was.
bool prepareOcrModelsFrom(const std::vector<std::string>& searchFolders, const std::filesystem::path& extractionFolder,
                          OcrOptions& options);

// Prepares the newest archive beside the program into OcrOptions::instance().
// Silent: what fails leaves the options as they were.
void prepareOcrModels();

}  // namespace zenko
