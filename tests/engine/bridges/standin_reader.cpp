// A stand-in for the CAJ reader library, for tests only. Each conversion is
// logged to "<document>.log": the record's 120 bytes in hexadecimal (each
// byte of the three pointers shown as "pp"), the three texts and the current
// folder. It writes a tiny PDF when the record is as agreed and the
// document does not hold the word "refuse"; a document holding the word
// "wander" has it change the current folder to "/" first, as a plug-in
// must not.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/bridges/plugin_abi.h"

namespace {

using zenko::CajConvertParams;

bool isPointerByte(std::size_t offset) {
  for (std::size_t field : {offsetof(CajConvertParams, cajPath), offsetof(CajConvertParams, inputType),
                            offsetof(CajConvertParams, pdfPath)}) {
    if (offset >= field && offset < field + sizeof(void*)) return true;
  }
  return false;
}

std::string recordHex(const CajConvertParams& params) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&params);
  std::string hex;
  for (std::size_t i = 0; i < sizeof params; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += isPointerByte(i) ? "pp" : pair;
  }
  return hex;
}

bool allZero(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

bool agreed(const CajConvertParams& params) {
  return params.size == 120 && params.reserved0 == 0 && params.reserved1 == 0 && params.mode == 38 &&
         params.cajPath != nullptr && params.inputType != nullptr && params.pdfPath != nullptr &&
         std::strcmp(params.inputType, ".caj") == 0 && allZero(params.zero0, sizeof params.zero0) &&
         allZero(params.zero1, sizeof params.zero1);
}

[[maybe_unused]] int convert(CajConvertParams* params) {
  char cwd[4096];
  const std::string caj = params->cajPath != nullptr ? params->cajPath : "";
  std::ofstream(caj + ".log", std::ios::app) << "record " << recordHex(*params) << "\ncaj " << caj << "\ntype "
                                             << (params->inputType != nullptr ? params->inputType : "") << "\npdf "
                                             << (params->pdfPath != nullptr ? params->pdfPath : "") << "\ncwd "
                                             << (getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?") << '\n';
  if (!agreed(*params)) return 0;
  std::ifstream document(caj, std::ios::binary);
  std::ostringstream text;
  text << document.rdbuf();
  if (text.str().find("wander") != std::string::npos && chdir("/") != 0) return 0;
  if (!document.is_open() || text.str().find("refuse") != std::string::npos) return 0;
  std::ofstream pdf(params->pdfPath, std::ios::binary);
  pdf << "%PDF-1.4\n%%EOF\n";
  return pdf ? 1 : 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int zenko_plugin_abi_version() { return zenko::kPluginAbiVersion; }

#ifndef STANDIN_WITHOUT_ENTRY
__attribute__((visibility("default"))) int ReaderExConvert216(CajConvertParams* params) {
  try {
    return convert(params);
  } catch (...) {
    return 0;
  }
}
#endif

}  // extern "C"
