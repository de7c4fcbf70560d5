#include <cstdio>
#include <string>

#include "host/long_option_parser.h"
#include "app/mode_serving.h"
#include "app/my_zenko_wrap.h"
#include "app/service_modes.h"
#include "host/util/file_util.h"
#include "ocr/engine/image_source.h"
#include "ocr/models/ocr_model_archive.h"
#include "ocr/models/ocr_option_pass.h"
#include "ocr/service/image_loader.h"
#include "ocr/service/ocr_console.h"
#include "ocr/service/ocr_serv.h"

namespace zenko {
namespace {

struct OcrCommandLine {
  std::string imagePath;
  bool endMode = false;  // --help or --version
};

// The OCR mode's own pass over the command line.
OcrCommandLine readOcrOptions(int argc, char** argv, OcrOptions& options) {
  OcrCommandLine result;
  LongOptionParser& parser = processOptionParser();
  parser.reset();
  int row = -1;
  for (int value; (value = parser.next(argc, argv, &row)) != -1;) {
    if (value == '?') continue;
    if (value == 'h' || value == 'v') {
      result.endMode = true;
      return result;
    }
    const char* argument = parser.optionArgument();
    if (value == 'i') {
      result.imagePath = argument != nullptr ? argument : "";
    } else {
      applyOcrOption(kLongOptions[static_cast<size_t>(row)].name, argument, options);
    }
  }
  return result;
}

// Reports the first model file that is missing (the path as joined, without
// ".bin"); true when all are there.
bool modelFilesPresent(const OcrOptions& options) {
  const struct {
    const std::string& path;
    const char* extension;
    const char* message;
  } files[] = {
      {options.det, ".bin", "Model det file not found: %s\n"},
      {options.cls, ".bin", "Model cls file not found: %s\n"},
      {options.rec, ".bin", "Model rec file not found: %s\n"},
      {options.keys, "", "keys file not found: %s\n"},
  };
  for (const auto& file : files) {
    if (fileExists(file.path + file.extension)) continue;
    std::fprintf(stderr, file.message, file.path.c_str());
    return false;
  }
  return true;
}

void configureEngine(IQuoOcr& engine, const OcrOptions& options) {
  engine.setOutputFlags(options.ensureLogger, false, options.ensureLogger);
  engine.setThreads(options.numThread);
  engine.setGpu(options.GPU);
  engine.loadModels(options.det.c_str(), options.cls.c_str(), options.rec.c_str(), options.keys.c_str());
  engine.logNarrow(
      "numThread(%d),padding(%d),maxSideLen(%d),boxScoreThresh(%f),boxThresh(%f),unClipRatio(%f),"
      "doAngle(%d),mostAngle(%d),GPU(%d)\n",
      options.numThread, options.padding, options.maxSideLen, static_cast<double>(options.boxScoreThresh),
      static_cast<double>(options.boxThresh), static_cast<double>(options.unClipRatio), options.doAngle ? 1 : 0,
      options.mostAngle ? 1 : 0, options.GPU);
}

}  // namespace

int runOcrMode(int argc, char** argv, const EntryOptions& entry, int testSwitch) {
  prepareOcrModels();
  OcrOptions& options = OcrOptions::instance();
  const OcrCommandLine commandLine = readOcrOptions(argc, argv, options);
  if (commandLine.endMode) return 0;

  for (std::string* name : {&options.det, &options.cls, &options.rec, &options.keys}) {
    *name = options.models + "/" + *name;
  }
  if (!modelFilesPresent(options)) return -1;

  MyZenkoWrap factory;
  IQuoOcr* engine = factory.CreateOcrLite();
  if (engine == nullptr) {
    std::fprintf(stderr, "CreateOcrLite fail\n");
    return -1;
  }
  // The engine reads image files and the clipboard through the console's
  // loader, which records the errors the console prints.
  setImageSourceLoader(loadImageSource);
  configureEngine(*engine, options);
  std::printf("quoocr v1.0.0\n");
  std::fflush(stdout);
  std::printf("OCR init completed.\n");
  std::fflush(stdout);

  return serveEngine<OCRServ>(engine, entry.parentServ, entry.clientServ, testSwitch, [&commandLine, engine](OCRServ&) {
    if (!commandLine.imagePath.empty()) {
      ocrFileToConsole(*engine, commandLine.imagePath);
      return;
    }
    runConsoleLoop([engine](const std::string& line) { ocrConsoleLine(*engine, line); });
  });
}

}  // namespace zenko
