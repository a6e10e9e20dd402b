#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "toolpath/job_settings.h"
#include "toolpath/program_buffer.h"
#include "toolpath/toolpath_parameters.h"

namespace litho {

// One coordinate word with its leading blank, " X12.3456", formatted once
// and copied into lines as they are built. Fixed size so a copy is two moves.
struct AxisWord {
  uint8_t size = 0;
  char text[31] = {};
};

// The only place that knows how the G-code program looks: every line shape
// and every number format of the file. Numbers in G and F words always use a
// point; numbers inside comments use the job's decimal separator.
class GCodeWriter {
 public:
  explicit GCodeWriter(ProgramBuffer& out) : out_(out) {}

  // " X" + the value with 4 decimals and a point.
  static AxisWord MakeAxisWord(char axis, double value);

  // The 22 header lines: settings comments, modal codes, tool line, moves
  // to the retract plane and the start, half feed.
  void Header(const JobSettings& job, const ToolpathParameters& p);

  // "G1" and the words present, in the order X, Y, Z (at least one).
  void Move(const AxisWord* x, const AxisWord* y, const AxisWord* z) {
    char* p = out_.BeginLine();
    p[0] = 'G';
    p[1] = '1';
    p += 2;
    if (x) p = Put(p, *x);
    if (y) p = Put(p, *y);
    if (z) p = Put(p, *z);
    out_.EndLine(p);
  }

  // A move along X that was held back: "G0 X..." when rapid, else "G1 X...".
  void HeldBackMove(bool rapid, const AxisWord& x) {
    char* p = out_.BeginLine();
    p[0] = 'G';
    p[1] = rapid ? '0' : '1';
    out_.EndLine(Put(p + 2, x));
  }

  // Once, after the first scanline.
  void FullFeed(double feedrate);
  // Between passes: retract and rapid back to the start.
  void ReturnToStart(const ToolpathParameters& p);
  // After the last pass: retract at feed and end the program.
  void Closing(const ToolpathParameters& p);

 private:
  static char* Put(char* p, const AxisWord& w) {
    std::memcpy(p, w.text, sizeof w.text);  // the buffer always has room for it
    return p + w.size;
  }
  ProgramBuffer& out_;
};

// A field text made safe inside a G-code comment and encoded in
// Windows-1252: "(" becomes "[", ")" becomes "]", control characters become
// blanks, and a character with no Windows-1252 form becomes "?".
std::string CommentText(std::string_view utf8);

// The credit of the header's second line.
inline constexpr const char* kProgramCredit = "Lithophane G-code Generator 2026";

}  // namespace litho
