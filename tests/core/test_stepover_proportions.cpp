// A stepover larger than the piece leaves one cutter position on the shorter
// side; the longer side keeps the picture's proportions instead of being
// squared to one position too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_test_support.h"
#include "parameters/option_values.h"
#include "toolpath/resample.h"

using namespace litho;
using namespace litho::testing;

namespace {

TEST(StepoverProportions, TheShorterSideTakesOnePositionAndTheLongerItsShare) {
  JobSettings job;
  job.dimension = "104";
  job.toolDiameter = "4";  // a span of 100
  const struct {
    const char* name;
    int width, height;
    bool byWidth;
    double stepover;
    int expectedWidth, expectedHeight;  // 0 x 0: the picture as it is
  } cases[] = {
      {"2:1, stepover beyond the piece", 200, 100, true, 1000, 2, 1},
      {"2:1 by the height", 200, 100, false, 1000, 2, 1},
      {"1:2 by the width", 100, 200, true, 1000, 1, 2},
      {"1:2 by the height", 100, 200, false, 1000, 1, 2},
      {"10:1, three positions asked", 200, 20, true, 33, 10, 1},
      {"3:2, one asked", 300, 200, true, 1000, 2, 1},  // round(1.5) = 2
      {"square", 100, 100, true, 1000, 1, 1},
      {"2:1, more positions than the share", 200, 100, true, 20, 5, 3},  // 2.5 rounds up
      {"300:1: every pixel is needed", 300, 1, true, 50, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    job.widthSpecified = c.byWidth;
    const int positions = StepoverPositions(job, c.width, c.height, c.stepover);
    if (c.expectedWidth == 0) {
      EXPECT_EQ(positions, 0);
      continue;
    }
    ASSERT_GT(positions, 0);
    const PictureSize size = ResampledSize(c.width, c.height, c.byWidth, positions);
    EXPECT_EQ(size.width, c.expectedWidth);
    EXPECT_EQ(size.height, c.expectedHeight);
  }
}

using StepoverProportionsRun = RunTest;

constexpr size_t kSettingsLines = 12;  // header lines 1 to 12 record the settings

// The program of a 4 x 2 picture with a stepover beyond the piece is that of
// its 2 x 1 averages, not of a single square position.
TEST_F(StepoverProportionsRun, ProgramKeepsTheProportions) {
  auto red = [](int v) { return MakeColour(uint8_t(v), 0, 0); };
  job.dimension = "7";
  job.toolDiameter = "3";
  const PictureRaster pic = Picture({{red(10), red(20), red(100), red(200)}, {red(30), red(40), red(150), red(250)}});
  const std::vector<std::string> averaged = RunLines(Picture({{red(25), red(175)}}));
  ASSERT_FALSE(averaged.empty());
  job.toolpath.stepover = "100";
  std::vector<std::string> expected = averaged;
  expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(kSettingsLines),
                  {"(Stepover = 100 mm )", "(Picture resampled from 4W, 2H Pixels)"});
  EXPECT_EQ(RunLines(pic), expected);
}

}  // namespace
