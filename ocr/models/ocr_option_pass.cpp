#include "ocr/models/ocr_option_pass.h"

#include "host/util/parse_number.h"

namespace zenko {

bool applyOcrOption(std::string_view name, const char* argument, OcrOptions& options) {
  const char* text = argument != nullptr ? argument : "";
  auto flag = [text] { return parseLeadingInt(text) != 0; };
  if (name == "models")
    options.models = text;
  else if (name == "det")
    options.det = text;
  else if (name == "cls")
    options.cls = text;
  else if (name == "rec")
    options.rec = text;
  else if (name == "keys")
    options.keys = text;
  else if (name == "numThread")
    options.numThread = parseLeadingInt(text);
  else if (name == "GPU")
    options.GPU = parseLeadingInt(text);
  else if (name == "padding")
    options.padding = parseLeadingInt(text);
  else if (name == "maxSideLen")
    options.maxSideLen = parseLeadingInt(text);
  else if (name == "boxScoreThresh")
    options.boxScoreThresh = parseLeadingFloat(text);
  else if (name == "boxThresh")
    options.boxThresh = parseLeadingFloat(text);
  else if (name == "unClipRatio")
    options.unClipRatio = parseLeadingFloat(text);
  else if (name == "doAngle")
    options.doAngle = flag();
  else if (name == "mostAngle")
    options.mostAngle = flag();
  else if (name == "ensureAscii")
    options.ensureAscii = flag();
  else if (name == "ensureLogger")
    options.ensureLogger = flag();
  else
    return false;
  return true;
}

}  // namespace zenko
