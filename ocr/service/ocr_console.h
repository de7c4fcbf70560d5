#pragma once
// The OCR mode's console front end: images named on standard input (a JSON
// object with "imagePath", a plain path, or the word "clipboard") or with
// --imagePath, each answered by one JSON line on standard output.
#include <string>

#include "ocr/engine/quo_ocr.h"

namespace zenko {

// Recognises the image at `path` (the ANSI code page; "clipboard" reads the
// clipboard) and prints the reply or the loading error.
void ocrFileToConsole(IQuoOcr& engine, const std::string& path);

// Replaces the JSON request `line` (UTF-8) by its "imagePath": a string's
// text, any other value's compact JSON text. False, with the line emptied
// and the error recorded (204 not JSON, 205 no "imagePath"), otherwise.
bool imagePathFromJson(std::string& line);

// One line of the console loop (the ANSI code page).
void ocrConsoleLine(IQuoOcr& engine, const std::string& line);

}  // namespace zenko
