// The sinks a program's moves go to: what the estimate and the simulation
// take as numbers is what a reader of the written program reads from it,
// line by line.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "gcode/gcode_line.h"
#include "gcode/gcode_writer.h"
#include "gcode/move_sink.h"
#include "toolpath/program_plan.h"
#include "toolpath/roughing.h"

namespace litho {
namespace {

using testing::BufferText;
using testing::FewLevelsPicture;
using testing::ProgramLines;
using testing::RecordingFront;

// Appends the parsed form of each line it is handed to one list in program order, so entry i can
// be set against the i-th line of text however the lines were batched into spans.
class RecordedNumbers : public LineNumbersSink {
 public:
  std::vector<GCodeLine> lines;

 protected:
  void Lines(std::span<const GCodeLine> l) override { lines.insert(lines.end(), l.begin(), l.end()); }
};

// Two readings of a line are the same to the bit.
bool Same(const GCodeLine& a, const GCodeLine& b) {
  // Comparing bit patterns is stricter than ==: 0.0 and -0.0 count as different, while a NaN
  // equals an identical NaN.
  auto bits = [](double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  };
  for (int i = 0; i < 3; ++i) {
    // A value counts only where the axis is present on both sides; whatever an absent axis holds
    // is ignored. The feed below is treated likewise.
    if (a.hasAxis[i] != b.hasAxis[i] || (a.hasAxis[i] && bits(a.axis[i]) != bits(b.axis[i]))) return false;
  }
  return a.feedGiven == b.feedGiven && (!a.feedGiven || bits(a.feed) == bits(b.feed)) &&
         a.programEnd == b.programEnd && a.nextPass == b.nextPass && a.motion == b.motion && a.inches == b.inches &&
         a.relative == b.relative;
}

// Writes a program into the writer and the recorder at once; each line's
// numbers must be those ReadGCodeLine reads from its text.
void ExpectNumbersOfTheText(const std::string& name, const std::function<void(MoveSink&)>& write) {
  ProgramBuffer buffer;
  GCodeWriter writer(buffer);
  RecordedNumbers numbers;
  // One run of write feeds both sinks, so text and numbers come from the same calls.
  TeeSink both({&writer, &numbers});
  write(both);
  const std::vector<std::string> text = ProgramLines(BufferText(buffer));
  // The counts must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(numbers.lines.size(), text.size()) << name;
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_TRUE(Same(numbers.lines[i], ReadGCodeLine(text[i]))) << name << ", line " << i + 1 << ": " << text[i];
  }
}

TEST(MoveSinks, TheNumbersAreWhatTheWrittenLinesSay) {
  // Each set runs after the dimension is filled in, on a fresh JobSettings, so no case inherits
  // another's options.
  struct Case {
    const char* name;
    std::function<void(JobSettings&)> set;
  } cases[] = {
      {"plain, three passes", [](JobSettings& job) { job.depthOfCut = "1"; }},
      {"inches, no rapid moves", [](JobSettings& job) { job.inches = true, job.allowRapidTraverse = false; }},
      {"ball, spindle with its wait, along X then Y",
       [](JobSettings& job) {
         job.toolpath.cutter = CutterKind::Ball;
         job.toolpath.spindleOn = true;
         job.toolpath.spindleDelay = "2.5";
         job.toolpath.finish = FinishDirection::XY;
         job.depthOfCut = "1.5";
       }},
      {"V along Y with a stepover", [](JobSettings& job) {
         job.toolpath.cutter = CutterKind::Vee;
         job.toolpath.finish = FinishDirection::Y;
         job.toolpath.stepover = "0.9";
       }},
  };
  for (const Case& c : cases) {
    JobSettings job;
    job.dimension = "12";
    c.set(job);
    BrightnessRaster brightness;
    // SurveyBrightness fills the raster and returns its maximum; PlanProgram needs both, so the
    // survey comes first.
    const int maxBrightness = SurveyBrightness(FewLevelsPicture(23, 17, 3), brightness);
    const ProgramPlan plan = PlanProgram(job, brightness, maxBrightness);
    ExpectNumbersOfTheText(c.name, [&](MoveSink& sink) {
      RecordingFront front;
      WriteProgram(job, brightness, plan, sink, front);
    });
  }
}

TEST(MoveSinks, TheRoughingProgramsNumbersAreWhatItsLinesSay) {
  JobSettings job;
  job.dimension = "12";
  job.toolpath.cutter = CutterKind::Ball;
  job.toolpath.roughDiameter = "2";
  job.toolpath.spindleOn = true;
  BrightnessRaster brightness;
  const int maxBrightness = SurveyBrightness(FewLevelsPicture(23, 17, 5), brightness);
  const ProgramPlan plan = PlanProgram(job, brightness, maxBrightness);
  // Stops the test unless the plan really has a roughing stage: the lambda below dereferences
  // plan.cutterTrue, and without roughing the comparison would prove nothing about it.
  ASSERT_TRUE(plan.cutterTrue && plan.cutterTrue->options.roughing);
  ExpectNumbersOfTheText("roughing", [&](MoveSink& sink) {
    RecordingFront front;
    // The brightness comes from the plan's cutterTrue here, not from the surveyed raster that the
    // finishing test passes.
    WriteRoughingProgram(job, plan.params, plan.cutterTrue->options, plan.cutterTrue->Brightness(), sink, front);
  });
}

}  // namespace
}  // namespace litho
