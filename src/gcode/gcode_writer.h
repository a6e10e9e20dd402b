#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <span>
#include <string_view>

#include "parameters/run_job.h"
#include "gcode/move_sink.h"
#include "parameters/option_values.h"
#include "gcode/program_buffer.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// The only place that knows how the G-code program looks: every line shape
// and every number format of the file. Numbers in G and F words always use a
// point; numbers inside comments use the job's decimal separator. As a
// sink, it writes each line it is given into the program's text.
class GCodeWriter : public MoveSink {
 public:
  explicit GCodeWriter(ProgramBuffer& out) : out_(out) {}

  // " X" + the value with 4 decimals and a point.
  static AxisWord MakeAxisWord(char axis, double value);

  // Whether a value makes a coordinate word (4 decimals) or an F word (2
  // decimals) of plain digits: from a magnitude of 1e15 on the number would
  // take the scientific form ("1.5E15"), which controllers do not read.
  static bool FitsCoordinateWord(double value);
  static bool FitsFeedWord(double value);

  // The feed of the first scanline: half the feedrate.
  static double HalfFeed(double feedrate);

  // Move lines written through a buffer cursor, for a tight loop.
  // The cursor must have room for a line (ProgramBuffer::Cursor::HasRoom).

  // "G1" and the words present, in the order X, Y, Z (at least one).
  static void Move(ProgramBuffer::Cursor& c, const AxisWord* x, const AxisWord* y, const AxisWord* z) {
    char* p = c.p;
    std::memcpy(p, "G1", 2);
    p += 2;
    if (x) p = Put(p, *x);
    if (y) p = Put(p, *y);
    if (z) p = Put(p, *z);
    EndLine(c, p);
  }

  // A move along X that was held back: "G0 X..." when rapid, else "G1 X...".
  static void HeldBackMove(ProgramBuffer::Cursor& c, bool rapid, const AxisWord& x) {
    char* p = c.p;
    std::memcpy(p, rapid ? "G0" : "G1", 2);
    EndLine(c, Put(p + 2, x));
  }

  ProgramBuffer& Buffer() { return out_; }

  // "G4 P" and the seconds with up to 3 decimals, no trailing zeros: a
  // dwell, in seconds in GRBL 1.1 and LinuxCNC alike (neither takes a
  // negative P).
  static std::string DwellLine(double seconds);

  // The lines: "G17 G20 G90 G94" (G21 in millimetres), "T0 S1000", "M3"
  // or "M5", "G4 P..", "M30", "F..", and each move "G0" or "G1" with its
  // words in the order X, Y, Z, F.
  void Comment(std::string_view line) override { out_.AppendLine(line); }
  void PassBoundary() override;
  void Units(bool inches) override { out_.AppendLine(inches ? "G17 G20 G90 G94" : "G17 G21 G90 G94"); }
  void Tool() override { out_.AppendLine("T0 S1000"); }
  void Spindle(bool on) override { out_.AppendLine(on ? "M3" : "M5"); }
  void Dwell(double seconds) override { out_.AppendLine(DwellLine(seconds)); }
  void ProgramEnd() override { out_.AppendLine("M30"); }
  void FeedRate(const Coordinate& feed) override {
    out_.AppendLine(std::string_view(feed.word.text + 1, feed.word.size - 1));
  }
  void Moves(std::span<const litho::Move> moves) override {
    ProgramBuffer::Cursor c = out_.TakeCursor();
    for (const litho::Move& m : moves) {
      if (!c.HasRoom()) out_.Refill(c);
      char* p = c.p;
      std::memcpy(p, m.rapid ? "G0" : "G1", 2);
      p += 2;
      if (m.x) p = Put(p, m.x->word);
      if (m.y) p = Put(p, m.y->word);
      if (m.z) p = Put(p, m.z->word);
      if (m.feed) p = Put(p, m.feed->word);
      EndLine(c, p);
    }
    out_.ReturnCursor(c);
  }

 private:
  static char* Put(char* p, const AxisWord& w) {
    std::memcpy(p, &w, sizeof w);  // the whole word at once: the line has room for it
    return p + w.size;
  }
  static void EndLine(ProgramBuffer::Cursor& c, char* p) {
    std::memcpy(p, "\r\n", 2);
    c.p = p + 2;
    ++c.lines;
  }

  ProgramBuffer& out_;
};

// The program's own lines, into any sink: the headers and the machine's
// set-up, the feed changes, the returns between passes and the closing, and
// moves given as plain numbers (each word made as it is written).
class ProgramParts {
 public:
  explicit ProgramParts(MoveSink& sink) : s_(sink) {}

  // The 22 header lines: settings comments, modal codes, tool line, moves
  // to the retract plane and the start, half feed.
  // With cutter-true options, a comment line for each option in use follows
  // the settings lines (a stepover no larger than the picture's step is
  // said not to be used; one given by a scallop height names it), and with the spindle option "M3" follows the tool
  // line, then a wait for the spindle's speed (DwellLine) unless its delay
  // is 0 (and Closing writes "M5" before "M30"). The calibration strip's
  // header lists its cells' thicknesses, cell 1 at the left.
  void Header(const RunJob& job, const ToolpathParameters& p, const ToolpathOptionValues* options = nullptr);

  // The roughing program's lines (see roughing.h). Its header: a title of
  // its own, the settings lines of its cutter (a flat end mill of the
  // roughing diameter), its stepover, depth of cut, number of levels and
  // lowest level, and the stock left over the surface, then the same modal
  // codes, tool line, spindle lines and move to the retract plane as
  // Header, and the feed.
  void RoughingHeader(const RunJob& job, const ToolpathParameters& p, const ToolpathOptionValues& o,
                      double stepover, int levels, double lowestZ);
  // "(Level 2 of 3 at Z -2.0000)", the number in the job's separator.
  void RoughingLevel(int level, int levels, double z, char separator);
  // A move at one height: "G0 X.. Y.." (G1 when not rapid).
  void RoughingTraverse(double x, double y, bool rapid);
  // Down into the work at half the feed: "G1 Z.. F..".
  void RoughingPlunge(double z, double feedrate);
  // Along the row at the feed: "G1 X.. F..".
  void RoughingCut(double x, double feedrate);
  // Straight up (or down above the work): "G0 Z.." (G1 when not rapid).
  void RoughingLift(double z, bool rapid);

  // Once, after the first scanline (a column when the passes run along Y).
  void FullFeed(double feedrate, bool column = false);
  // Between passes: retract and rapid back to the start.
  void ReturnToStart(const ToolpathParameters& p);
  // After the return before the pass along Y that follows the passes along X.
  void CrossPassComment();
  // After the last pass: retract at feed and end the program ("M5" first
  // when the set-up started the spindle).
  void Closing(const ToolpathParameters& p) { Closing(p.retractZ); }
  void Closing(double retractZ);

  // Lines of a program of its own made beside the lithophane's (the
  // cut-out), which ends with Closing as the lithophane's does.
  // A comment line: the text made safe (CommentText) and cut to fit a line.
  void CommentLine(std::string_view text);
  // The modal codes, the tool line (with the spindle option's M3 and wait),
  // the moves to the retract plane and to the start, as Header writes them.
  void Preamble(const RunJob& job, const ToolpathOptionValues* options, double retractZ, double startX,
                double startY);
  // "F" and the feed with 2 decimals.
  void FeedRate(double feed);
  // "G1" with the X and Y words, or the Z word alone.
  void FeedTo(double x, double y);
  void FeedToZ(double z);

  MoveSink& Sink() { return s_; }

 private:
  // Every program's set-up after its header comments: units and modes, the
  // tool and spindle line, the spindle started (with its wait) when asked,
  // and the move up to the retract plane.
  void SetUpMachine(const RunJob& job, const ToolpathOptionValues* options, double retractZ);
  void OptionLines(const RunJob& job, const ToolpathOptionValues& o);
  void To(bool rapid, const double* x, const double* y, const double* z, const double* feed = nullptr);

  MoveSink& s_;
  bool spindleOn_ = false;
};

// A field text made safe inside a G-code comment and encoded in
// Windows-1252: "(" becomes "[", ")" becomes "]", and a blank stands for
// each control character, each character with no Windows-1252 form, and
// each character that a controller acts on wherever it appears in the
// stream, comments included (kControllerCommandBytes).
std::string CommentText(std::string_view utf8);

// GRBL's realtime commands among the bytes a comment could hold: "!" feed
// hold, "~" cycle start, "?" status report, and in Windows-1252 the curly
// quotes, dashes, ellipsis, dagger and no-break space that editors put in
// by themselves (0x84 safety door, 0x85 jog cancel, 0x86 debug report, 0x90
// to 0x9E feed, rapid and spindle overrides and spindle stop, 0xA0 and 0xA1
// coolant toggles).
inline constexpr std::string_view kControllerCommandBytes =
    "!~?\x84\x85\x86\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\xA0\xA1";

// The longest line the program writes, in bytes without its CR LF. LinuxCNC
// reads a line into 255 bytes with its terminator and the closing zero, and
// refuses the whole program ("Command too long") when a line fills that
// buffer, so a line and its CR LF must stay under 254 bytes. Field texts
// quoted in comments are shortened to fit.
inline constexpr size_t kMaxLineBytes = 251;

// The comment that opens the return to the start between passes; readers of
// the program count the passes by it.
inline constexpr std::string_view kNextPassComment = "(Go back to beginning for next pass)";

// The credit of the header's second line.
inline constexpr const char* kProgramCredit = "Lithophane G-code Generator 2026";

}  // namespace litho
