#pragma once
// The long-option command line: "--name value" or "--name=value", no short
// options. Non-options are moved behind the options as the parser goes, so
// the argument list is reordered in place.
#include <array>

namespace zenko {

struct LongOption {
  const char* name;  // without the two dashes; compared case-sensitively
  bool takesArgument;
  int value;  // what LongOptionParser::next returns for the option
};

// Every option the process knows, in table order.
inline constexpr std::array<LongOption, 26> kLongOptions{{
    {"ensureAscii", true, 'S'},
    {"ensureLogger", true, 'L'},
    {"models", true, 'd'},
    {"det", true, '1'},
    {"cls", true, '2'},
    {"rec", true, '3'},
    {"keys", true, '4'},
    {"numThread", true, 't'},
    {"GPU", true, 'G'},
    {"imagePath", true, 'i'},
    {"padding", true, 'p'},
    {"maxSideLen", true, 's'},
    {"boxScoreThresh", true, 'b'},
    {"boxThresh", true, 'o'},
    {"unClipRatio", true, 'u'},
    {"doAngle", true, 'a'},
    {"mostAngle", true, 'A'},
    {"version", false, 'v'},
    {"help", false, 'h'},
    {"loopCount", true, 'l'},
    {"parentserv", true, '8'},
    {"clientserv", true, '9'},
    {"torch", true, 'T'},
    {"pytorch", true, 'P'},
    {"modelid", true, 'x'},
    {"modelfile", true, 'z'},
}};

// One pass over an argument list at a time; call reset() before each pass.
// Errors are written to standard error and answered with '?'.
class LongOptionParser {
 public:
  // The value of the next option, '?' after an error, -1 when no option is
  // left. `rowIndex`, when given, receives the matched row of kLongOptions.
  int next(int argc, char** argv, int* rowIndex = nullptr);

  // The argument of the option last returned, or null.
  const char* optionArgument() const { return optionArgument_; }
  // Where the arguments after the options start once next() returned -1.
  int nextIndex() const { return nextIndex_; }

  void reset();

 private:
  int finish(int argc, char** argv);
  int longOption(int argc, char** argv, int* rowIndex);

  int nextIndex_ = 1;
  int groupPosition_ = 0;
  int movedCount_ = 0;
  const char* optionArgument_ = nullptr;
};

// The parser of the process's own command line.
LongOptionParser& processOptionParser();

}  // namespace zenko
