// What real controllers make of our programs: comment bytes that GRBL acts
// on, lines too long for LinuxCNC, numbers no controller reads, a retract
// plane inside the work, and how each field text was read.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/numeric_fields.h"
#include "run_test_support.h"
#include "gcode/gcode_writer.h"
#include "toolpath/generation_run.h"
#include "toolpath/raster.h"
#include "parameters/toolpath_parameters.h"

using namespace litho;
using namespace litho::testing;

namespace {

// GRBL 1.1's realtime commands that a comment could carry: "!", "~", "?"
// and the extended bytes 0x84 to 0x86, 0x90 to 0x9E, 0xA0 and 0xA1.
bool IsRealtimeCommand(unsigned char b) {
  return b == '!' || b == '~' || b == '?' || (b >= 0x84 && b <= 0x86) || (b >= 0x90 && b <= 0x9E) || b == 0xA0 ||
         b == 0xA1;
}

class ControllerSafetyTest : public RunTest {
 protected:
  // The program of a run on the two-by-two picture, as lines.
  std::vector<std::string> RunLines() { return RunTest::RunLines(TwoByTwo()); }
  void ExpectRefused(const std::string& message, const std::string& what) {
    front = RecordingFront();
    EXPECT_EQ(GenerateToolpath(job, TwoByTwo(), front), 0) << what;
    ASSERT_EQ(front.messages.size(), 1u) << what;
    EXPECT_EQ(front.messages[0].first, "Warning") << what;
    EXPECT_EQ(front.messages[0].second, message) << what;
    EXPECT_EQ(front.statuses.back(), "Conversion Aborted") << what;
    EXPECT_TRUE(folder.Names().empty()) << what;
  }
};

// The header lines that quote field texts: cutter, feedrate, corner,
// clearance and plunge depth.
constexpr size_t kQuotingLines[] = {3, 4, 5, 6, 11};

TEST(CommentText, WritesABlankForWhatAControllerWouldAct) {
  const std::pair<const char*, const char*> cases[] = {
      {"a!b~c?d", "a b c d"},
      {"\xE2\x80\x9E" "2\xE2\x80\x9C", " 2 "},           // „2“ : 0x84 and 0x93
      {"\xE2\x80\x98" "2\xE2\x80\x99", " 2 "},           // ‘2’ : 0x91 and 0x92
      {"\xE2\x80\x9D", " "},                             // ” 0x94
      {"2\xE2\x80\x93" "5\xE2\x80\x94" "6", "2 5 6"},    // – 0x96, — 0x97
      {"\xE2\x80\xA6\xE2\x80\xA0", "  "},                // … 0x85, † 0x86
      {"\xE2\x80\xA2\xCB\x9C\xE2\x84\xA2", "   "},       // • ˜ ™ : 0x95, 0x98, 0x99
      {"\xC5\xA1\xE2\x80\xBA\xC5\x93\xC5\xBE", "    "},  // š › œ ž : 0x9A, 0x9B, 0x9C, 0x9E
      {"\xC2\x90\xC2\x9D", "  "},                        // the unassigned 0x90 and 0x9D
      {"2\xC2\xA0" "5\xC2\xA1", "2 5 "},                 // no-break space 0xA0, ¡ 0xA1
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "  "},            // no Windows-1252 form
      {"1\xFF" "2", "1 2"},                              // not UTF-8
      {"\t1\x7F", " 1 "},                                // control characters
      // Bytes GRBL drops or that are plain text stay.
      {"(\xC3\x98 \xE2\x82\xAC \xE2\x80\xB0 \xC2\xA2 \xC3\xA9)", "[\xD8 \x80 \x89 \xA2 \xE9]"},
      {"2.5mm #1 [x] %", "2.5mm #1 [x] %"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(CommentText(text), expected) << text;
}

TEST_F(ControllerSafetyTest, NoCommentLineHoldsARealtimeCommand) {
  const std::vector<std::string> plain = RunLines();
  const std::vector<std::string> characters = {
      "!",  "~",  "?",  "\xE2\x80\x9E", "\xE2\x80\xA6", "\xE2\x80\xA0", "\xC2\x90", "\xE2\x80\x98", "\xE2\x80\x99",
      "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94", "\xCB\x9C", "\xE2\x84\xA2",
      "\xC5\xA1", "\xE2\x80\xBA", "\xC5\x93", "\xC2\x9D", "\xC5\xBE", "\xC2\xA0", "\xC2\xA1", "\xE2\x9C\x93",
  };
  for (const std::string& c : characters) {
    SCOPED_TRACE(c);
    job.toolDiameter = c + "3" + c;
    job.feedrate = "800" + c;
    job.bottomLeftX = c + "0";
    job.bottomLeftY = "0" + c;
    job.clearance = "1" + c + c;
    job.depthAtMaxBrightness = c + "2.5";
    const std::vector<std::string> lines = RunLines();
    ASSERT_EQ(lines.size(), plain.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      for (char b : lines[i]) EXPECT_FALSE(IsRealtimeCommand(static_cast<unsigned char>(b))) << lines[i];
      // The texts still read as the same numbers: only the quoting lines differ.
      if (std::find(std::begin(kQuotingLines), std::end(kQuotingLines), i) == std::end(kQuotingLines)) {
        EXPECT_EQ(lines[i], plain[i]);
      }
    }
    EXPECT_EQ(lines[3], "(Cutter Diameter =  3  mm )");
  }
}

TEST_F(ControllerSafetyTest, LongFieldTextsAreShortenedToFitALine) {
  const std::vector<std::string> plain = RunLines();
  const std::string longText = "3" + std::string(999, 'x');  // still reads 3
  for (auto field : {&JobSettings::toolDiameter, &JobSettings::feedrate, &JobSettings::bottomLeftX,
                     &JobSettings::bottomLeftY, &JobSettings::clearance, &JobSettings::depthAtMaxBrightness}) {
    JobSettings original = job;
    job.*field = field == &JobSettings::feedrate ? "800" + std::string(997, 'x')
                 : field == &JobSettings::depthAtMaxBrightness ? "2.5" + std::string(997, 'x')
                 : field == &JobSettings::toolDiameter ? longText
                 : field == &JobSettings::clearance ? "1" + std::string(999, 'x')
                                                     : "0" + std::string(999, 'x');
    const std::vector<std::string> lines = RunLines();
    ASSERT_EQ(lines.size(), plain.size());
    int shortened = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 251u) << lines[i];
      if (lines[i] == plain[i]) continue;
      ++shortened;
      EXPECT_EQ(lines[i].size(), 251u);  // the room is used up to the last byte
      EXPECT_NE(lines[i].find("xxx... "), std::string::npos) << lines[i];
      EXPECT_EQ(lines[i].back(), ')');
    }
    EXPECT_EQ(shortened, 1);
    job = original;
  }
}

TEST_F(ControllerSafetyTest, ShorteningStartsOneByteAfterAFullLine) {
  // "(Cutter Diameter = " and " mm )" leave 227 bytes for the text.
  job.toolDiameter = "3" + std::string(226, 'x');
  EXPECT_EQ(RunLines()[3], "(Cutter Diameter = " + job.toolDiameter + " mm )");
  job.toolDiameter += "y";
  EXPECT_EQ(RunLines()[3], "(Cutter Diameter = 3" + std::string(223, 'x') + "... mm )");
  // Counted in Windows-1252 bytes: each "é" is two bytes of UTF-8 but one here.
  job.toolDiameter = "3";
  for (int i = 0; i < 226; ++i) job.toolDiameter += "\xC3\xA9";
  EXPECT_EQ(RunLines()[3], "(Cutter Diameter = 3" + std::string(226, '\xE9') + " mm )");
}

TEST_F(ControllerSafetyTest, TheTwoCornerTextsShareTheirLine) {
  // 31 + 2 + 5 fixed bytes leave 213 for the two texts.
  const std::string longX = "0" + std::string(499, 'x'), longY = "0" + std::string(499, 'y');
  job.bottomLeftX = longX;
  job.bottomLeftY = "0";
  EXPECT_EQ(RunLines()[5], "(Picture Bottom Left Corner = X" + longX.substr(0, 209) + "... Y0 mm )");
  job.bottomLeftY = longY;
  EXPECT_EQ(RunLines()[5], "(Picture Bottom Left Corner = X" + longX.substr(0, 103) + "... Y" + longY.substr(0, 104) +
                               "... mm )");
  job.bottomLeftX = "0" + std::string(99, 'x');  // short enough to keep: Y takes the rest
  EXPECT_EQ(RunLines()[5], "(Picture Bottom Left Corner = X" + job.bottomLeftX + " Y" + longY.substr(0, 110) +
                               "... mm )");
}

TEST_F(ControllerSafetyTest, NumbersThatWouldNeedTheScientificFormAreRefused) {
  struct Case {
    std::string JobSettings::*field;
    const char* text;
  };
  const Case refused[] = {
      {&JobSettings::dimension, "1e16"},          // X of the right column 5E15, Y of the top row
      {&JobSettings::dimension, "-1e16"},
      {&JobSettings::bottomLeftX, "1e15"},        // X of the left column
      {&JobSettings::bottomLeftY, "-1000000000000060"},  // only the bottom row's Y
      {&JobSettings::workZ, "-1e15"},             // every cut
      {&JobSettings::clearance, "1e14"},          // the retract plane, ten times as high
      {&JobSettings::depthAtMaxBrightness, "2e15"},  // the deepest cut
      {&JobSettings::feedrate, "1e15"},           // F, while the half feed would fit
  };
  job.depthOfCut = "";  // one pass, whatever the depth
  for (const Case& c : refused) {
    JobSettings original = job;
    job.*c.field = c.text;
    ExpectRefused(kNumbersTooLarge, c.text);
    job = original;
  }
  // Just below the limit everything is written in plain digits.
  job.dimension = "1e14";
  job.feedrate = "9e14";
  const std::vector<std::string> lines = RunLines();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    if (line[0] != '(') {
      EXPECT_EQ(line.find('E'), std::string::npos) << line;
    }
  }
  EXPECT_EQ(lines[19], "G0 X1.5000 Y99999999999998.5000");
}

TEST_F(ControllerSafetyTest, ANegativeClearanceIsRefused) {
  for (const char* clearance : {"-1", "-0.001", "-1e-300"}) {
    job.clearance = clearance;
    ExpectRefused(kClearanceNegative, clearance);
  }
  EXPECT_EQ(std::string(kClearanceNegative),
            "Tool Clearance over Black Areas must not be negative\n\nConversion Aborted.");
  // A clearance of 0 (or -0) keeps the retract plane and black areas at the work's top.
  for (const char* clearance : {"0", "-0"}) {
    job.clearance = clearance;
    const std::vector<std::string> lines = RunLines();
    EXPECT_TRUE(front.messages.empty()) << clearance;
    ASSERT_GT(lines.size(), 17u) << clearance;
    EXPECT_EQ(lines[17], "G0 Z0.0000");
  }
}

TEST(FieldTextReading, TellsHowTheNumberWasFound) {
  struct Case {
    const char* text;
    char separator;
    double value;
    FieldTextReading reading;
  };
  const Case cases[] = {
      {"", '.', 7, FieldTextReading::Default},
      {"   ", '.', 7, FieldTextReading::Default},
      {" 12.5 ", '.', 12.5, FieldTextReading::Strict},
      {"+7", '.', 7, FieldTextReading::Strict},
      {".", '.', 0, FieldTextReading::Incomplete},
      {"5e", '.', 5, FieldTextReading::Incomplete},
      {"12.5mm", '.', 12.5, FieldTextReading::CleanedUp},
      {"2,5", '.', 25, FieldTextReading::CleanedUp},
      {"12 34", '.', 1234, FieldTextReading::CleanedUp},
      {"8OO", '.', 8, FieldTextReading::CleanedUp},
      {"abc", '.', 7, FieldTextReading::Default},
      {"1.2.3", '.', 7, FieldTextReading::Default},
      {"1e999", '.', 7, FieldTextReading::Default},
      {"2,5", ',', 2.5, FieldTextReading::Strict},
      {"2.5", ',', 7, FieldTextReading::Default},
  };
  for (const Case& c : cases) {
    const FieldTextValue read = ReadFieldText(c.text, 7, c.separator);
    EXPECT_EQ(read.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(read.reading, c.reading) << '"' << c.text << '"';
    EXPECT_EQ(read.value, TextToFloatOrDefault(c.text, 7, c.separator)) << '"' << c.text << '"';
  }
}

TEST(FieldTextReading, RunDefaultsAreThoseTheRunTakes) {
  const auto numbers = [](const JobSettings& job) { return DeriveParameters(job, 2, 2, 765).numbers; };
  const std::pair<std::string JobSettings::*, double JobNumbers::*> fields[] = {
      {&JobSettings::toolDiameter, &JobNumbers::toolDiameter},
      {&JobSettings::feedrate, &JobNumbers::feedrate},
      {&JobSettings::bottomLeftX, &JobNumbers::bottomLeftX},
      {&JobSettings::bottomLeftY, &JobNumbers::bottomLeftY},
      {&JobSettings::workZ, &JobNumbers::workZ},
      {&JobSettings::clearance, &JobNumbers::clearance},
      {&JobSettings::dimension, &JobNumbers::dimension},
      {&JobSettings::depthAtMaxBrightness, &JobNumbers::depthAtMaxBrightness},
      {&JobSettings::depthOfCut, &JobNumbers::depthOfCut},
  };
  for (const char* depth : {"2.5", "-4", "x"}) {
    for (const auto& [text, number] : fields) {
      JobSettings job;
      job.depthAtMaxBrightness = depth;
      job.*text = "";
      EXPECT_EQ(RunFieldDefault(text, job), numbers(job).*number) << depth;
    }
  }
}

}  // namespace
