// The writer's own lines, one at a time: coordinate words, move lines, F
// words and a header line far longer than a move line.

#include "gcode/gcode_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "run_test_support.h"
#include "gcode/program_buffer.h"
#include "parameters/toolpath_parameters.h"

namespace litho {
namespace {

using testing::BufferText;

// What a writer call leaves in a fresh buffer.
std::string Written(const std::function<void(GCodeWriter&)>& write) {
  ProgramBuffer buffer;
  GCodeWriter writer(buffer);
  write(writer);
  return BufferText(buffer);
}

// A move line written through a cursor.
std::string Moved(const std::function<void(ProgramBuffer::Cursor&)>& move) {
  return Written([&](GCodeWriter& w) {
    ProgramBuffer::Cursor c = w.Buffer().TakeCursor();
    if (!c.HasRoom()) w.Buffer().Refill(c);
    move(c);
    w.Buffer().ReturnCursor(c);
  });
}

std::string Word(char axis, double value) {
  const AxisWord w = GCodeWriter::MakeAxisWord(axis, value);
  return std::string(w.text, w.size);
}

// The header's lines for a job, the 2 x 2 picture's parameters.
std::string HeaderLine(const JobSettings& job, size_t index) {
  const std::string header = Written([&](GCodeWriter& w) { ProgramParts(w).Header(job, DeriveParameters(job, 2, 2, 765)); });
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = header.find("\r\n", start) + 2;
  return header.substr(start, header.find("\r\n", start) + 2 - start);
}

TEST(GCodeWriter, SingleLines) {
  const AxisWord x = GCodeWriter::MakeAxisWord('X', 50);
  const AxisWord y = GCodeWriter::MakeAxisWord('Y', 98.5);
  const AxisWord z = GCodeWriter::MakeAxisWord('Z', -2.5 / 765 * 764);
  JobSettings longField;
  longField.toolDiameter = "(" + std::string(400, '7') + ")";
  struct Case {
    const char* what;
    std::string written;
    std::string expected;
  } cases[] = {
      // Axis words: four decimals and a point, the stored double rounded half
      // away from zero, no sign on a zero.
      {"axis word", Word('X', 1.5), " X1.5000"},
      {"negative axis word", Word('Z', -2.5 / 765 * 764), " Z-2.4967"},
      {"half way, away from zero", Word('Z', -1.03125), " Z-1.0313"},
      {"a stored double just below half way", Word('X', 2.00005), " X2.0000"},
      {"tiny negative", Word('Z', -0.00004), " Z0.0000"},
      {"widest plain word", Word('Y', -123456789012345.0), " Y-123456789012345.0000"},
      // Move lines: the words present in the order X, Y, Z.
      {"move in X and Z", Moved([&](auto& c) { GCodeWriter::Move(c, &x, nullptr, &z); }), "G1 X50.0000 Z-2.4967\r\n"},
      {"move in Y", Moved([&](auto& c) { GCodeWriter::Move(c, nullptr, &y, nullptr); }), "G1 Y98.5000\r\n"},
      {"held back rapid", Moved([&](auto& c) { GCodeWriter::HeldBackMove(c, true, x); }), "G0 X50.0000\r\n"},
      {"held back at feed", Moved([&](auto& c) { GCodeWriter::HeldBackMove(c, false, x); }), "G1 X50.0000\r\n"},
      // F words: two decimals.
      {"full feed", Written([](GCodeWriter& w) { ProgramParts(w).FullFeed(800); }),
       "(Up to full feed speed now the first row is finished)\r\nF800.00\r\n"},
      {"rounded feed", Written([](GCodeWriter& w) { ProgramParts(w).FullFeed(31.4961); }),
       "(Up to full feed speed now the first row is finished)\r\nF31.50\r\n"},
      {"half feed", HeaderLine(JobSettings{}, 21), "F400.00\r\n"},
      // A field copied into a header comment, longer than any move line, is
      // shortened so that the line keeps within 251 bytes.
      {"long header line", HeaderLine(longField, 3), "(Cutter Diameter = [" + std::string(223, '7') + "... mm )\r\n"},
      {"the line after it", HeaderLine(longField, 4), "(Feedrate = 800 mm/min )\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

}  // namespace
}  // namespace litho
