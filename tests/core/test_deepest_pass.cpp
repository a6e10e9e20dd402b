// A run whose deepest pass cannot come within 1 % of the depth at max
// brightness is refused, like a depth of cut that would never finish: the
// program it would write cuts too shallow, or not at all.

#include <gtest/gtest.h>

#include <string>

#include "run_test_support.h"
#include "toolpath/generation_run.h"
#include "parameters/toolpath_parameters.h"

using namespace litho;
using namespace litho::testing;

namespace {

struct ReachCase {
  int64_t passes;
  int32_t unitsPerPass;
  int maxBrightness;
  bool refused;
};

TEST(CheckDeepestPass, RefusesLessThanNinetyNinePercentOfTheBrightestPixel) {
  const ReachCase cases[] = {
      {1, 764, 765, false},   // the worked example: one unit short in one pass
      {2, 382, 765, false},   // and in two
      {2, 379, 765, false},   // 758 of 765 is 99.1 %
      {3, 252, 765, true},    // 756 of 765 is 98.8 %
      {3, 33, 100, false},    // 99 % exactly
      {2, 49, 100, true},
      {3, 253, 765, false},
      {10, 75, 765, true},
      {10, 76, 765, false},
      {385, 1, 765, true},    // a cut of two units truncated to one: half the depth
      {834, 0, 765, true},    // a cut below one unit: nothing is cut
      {3, 300, 765, false},   // beyond the depth: the limit caps it
      {1, 49, 50, false},     // a single pass covers the depth, whatever the truncation costs
      {2, 24, 50, true},      // two passes, four percent short
      {2, 25, 50, false},
      {2, 0, 1, true},
  };
  for (const ReachCase& c : cases) {
    ToolpathParameters p;
    p.passCount = c.passes;
    p.unitsPerPass = c.unitsPerPass;
    p.maxBrightness = c.maxBrightness;
    const std::string what = std::to_string(c.passes) + " x " + std::to_string(c.unitsPerPass) + " of " +
                             std::to_string(c.maxBrightness);
    if (c.refused) {
      try {
        CheckDeepestPass(p);
        ADD_FAILURE() << what << " was not refused";
      } catch (const DepthOfCutRefusal& e) {
        EXPECT_STREQ(e.what(), kDepthOfCutTooSmall) << what;
      }
    } else {
      EXPECT_NO_THROW(CheckDeepestPass(p)) << what;
    }
  }
}

class DeepestPassRun : public ::testing::Test {
 protected:
  DeepestPassRun() {
    job.pictureFileName = folder.File("picture.bmp");
    job.gcodeFileName = folder.File("out.nc");
  }
  // Black, white and a grey: the brightest pixel is 765.
  int64_t Run() {
    return GenerateToolpath(job, Picture({{MakeColour(0, 0, 0), MakeColour(255, 255, 255)},
                                          {MakeColour(100, 100, 100), MakeColour(0, 0, 0)}}),
                            front);
  }

  TempFolder folder;
  JobSettings job;
  RecordingFront front;
};

TEST_F(DeepestPassRun, DepthsOfCutNearOneBrightnessUnitAreRefused) {
  struct Case {
    const char* depth;
    const char* cut;
  };
  // With the default depth of 2.5 one unit is 0.00327: 0.003 would never cut,
  // 0.0065 would stop at -1.2582; 1.0001e-7 of a depth of 1 would write ten
  // million passes of nothing.
  for (const Case& c : {Case{"2.5", "0.003"}, Case{"2.5", "0.0065"}, Case{"1", "1.0001e-7"}}) {
    job.depthAtMaxBrightness = c.depth;
    job.depthOfCut = c.cut;
    front = RecordingFront();
    EXPECT_EQ(Run(), 0) << c.cut;
    ASSERT_EQ(front.messages.size(), 1u) << c.cut;
    EXPECT_EQ(front.messages[0].first, "Warning");
    EXPECT_EQ(front.messages[0].second, kDepthOfCutTooSmall);
    EXPECT_EQ(front.statuses.back(), "Conversion Aborted");
    EXPECT_TRUE(folder.Names().empty()) << c.cut;
  }
}

TEST_F(DeepestPassRun, TheWorkedExamplesOneUnitShortStillRun) {
  struct Case {
    const char* depth;
    const char* cut;
    const char* deepest;  // the white pixel at 764 units
  };
  for (const Case& c : {Case{"2.5", "2.5", "Z-2.4967"}, Case{"1", "0.5", "Z-0.9987"}}) {
    job.depthAtMaxBrightness = c.depth;
    job.depthOfCut = c.cut;
    job.gcodeFileName = folder.File(std::string("cut ") + c.cut + ".nc");
    front = RecordingFront();
    EXPECT_GT(Run(), 0) << c.cut;
    EXPECT_TRUE(front.messages.empty()) << c.cut;
    EXPECT_NE(ReadFile(job.gcodeFileName).find(std::string(" ") + c.deepest + "\r\n"), std::string::npos)
        << c.cut;
  }
}

}  // namespace
