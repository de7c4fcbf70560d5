#pragma once
// The process-wide OCR settings: model files, engine threads and device, and
// the values that steer each recognition. Created with its defaults on first
// use, changed on the main thread during start-up, only read afterwards.
#include <cstdint>
#include <string>

namespace zenko {

struct OcrOptions {
  bool ensureAscii = true;        // replies escape every non-ASCII character
  bool ensureLogger = false;      // engine logs to the console and writes result files
  std::string models = "models";  // folder of the model files
  std::string det = "det";        // names without extension
  std::string cls = "cls";
  std::string rec = "rec";
  std::string keys = "keys.txt";
  std::int32_t numThread;  // threads handed to every engine
  std::int32_t GPU;        // device handed to every engine; -1 is the CPU
  // Passed in this order to every recognition.
  std::int32_t padding = 2;
  std::int32_t maxSideLen = 1024;
  float boxScoreThresh = 0.5f;
  float boxThresh = 0.3f;
  float unClipRatio = 1.6f;
  bool doAngle = true;
  bool mostAngle = true;

  // Defaults from this machine: its logical processor count and device
  // (nn::defaultDevice; --GPU may still select a software rasteriser).
  OcrOptions();
  OcrOptions(int logicalProcessors, std::int32_t defaultGpu);

  // The record, created with the defaults the first time it is asked for.
  // Not locked: first use is on the main thread before any other exists.
  static OcrOptions& instance();
  // Deletes the record at process end; a later instance() starts afresh.
  static void destroyInstance();
};

// Threads for an engine: one less than the logical processors when there
// are 5 or more, else 4.
std::int32_t defaultThreadCount(int logicalProcessors);

}  // namespace zenko
