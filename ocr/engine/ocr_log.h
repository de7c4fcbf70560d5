#pragma once
// The engine's log: standard output when the console log is on, and the
// result text of the current image when one is open. UTF-8 either way.
#include <cstdarg>
#include <cstdio>

namespace zenko {

class OcrLog {
 public:
  OcrLog() = default;
  ~OcrLog();
  OcrLog(const OcrLog&) = delete;
  OcrLog& operator=(const OcrLog&) = delete;

  void setConsole(bool on) { console_ = on; }

  // Opens folder + name + "-result.txt" (announced on standard output),
  // closing the one open before; a file that cannot be opened leaves the
  // result text closed.
  void openResultText(const char* folder, const char* name);

  // One formatted message to each sink; nothing when there is none. A
  // message longer than the buffer is cut (narrow) or dropped (wide).
  void writeNarrow(const char* format, std::va_list args);
  void writeWide(const wchar_t* format, std::va_list args);

 private:
  void write(const char* text);

  bool console_ = false;
  std::FILE* resultText_ = nullptr;
};

}  // namespace zenko
