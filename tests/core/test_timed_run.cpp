// The machining time estimated while the run writes its file
// (GenerateTimedToolpath): the very estimate that reading the file back
// gives, to the bit, whatever way the program's blocks and the estimate's
// batches of lines cut it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_test_support.h"
#include "same_time.h"
#include "machine/machining_time.h"

using namespace litho;
using namespace litho::testing;

namespace {

using TimedRunTest = RunTest;

// One job run twice, untimed and timed. The job, its fixture and the picture are shared by both
// runs, so only the timing can make them differ.
struct TimedCase {
  const char* what;
  int width, height;
  const char* depthOfCut;
  bool inches;
  CutterChoice cutter;
  bool spindleOn;
  size_t blockBytes;  // 0: the program's own block size
  // `{}` leaves the limits at their defaults. The same limits must go to the run and to the
  // reading back, or the two times would differ for that reason alone.
  MachineLimits machine;
};

// Each case writes the program untimed as the reference, writes it again timed, then estimates the
// file left on disk. Text, line count and statuses must match the first run, the time the last
// estimate.
TEST_F(TimedRunTest, TheTimeWhileWritingIsTheTimeOfTheFileReadBack) {
  MachineLimits slow;
  slow.rapidRate = 900;
  slow.acceleration = 40;
  slow.plannerBlocks = 5;
  const TimedCase cases[] = {
      {"blocks of 512 bytes: lines cut at every block's end", 60, 40, "1", false, std::nullopt, false, 512, {}},
      {"many batches of lines, a slow machine", 320, 240, "1", false, std::nullopt, false, 1 << 16, slow},
      {"inches, a ball cutter, the spindle on", 90, 70, "0.05", true, CutterKind::Ball, true, 4096, {}},
      {"the program's own blocks", 200, 150, "2.5", false, std::nullopt, false, 0, {}},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's job carries over from case to case, so each case sets all four fields again.
    job.depthOfCut = c.depthOfCut;
    job.inches = c.inches;
    job.toolpath.cutter = c.cutter;
    job.toolpath.spindleOn = c.spindleOn;
    const PictureRaster picture = FewLevelsPicture(c.width, c.height, 7);
    RunOptions options;
    options.blockBytes = c.blockBytes;

    // A fresh front for each run, so that the statuses compared below are those of one run only.
    front = RecordingFront();
    const int64_t plainLines = GenerateToolpath(job, picture, front, options);
    const std::string plain = Output();
    const std::vector<std::string> plainStatuses = front.statuses;
    // Without this, a timed run that wrote nothing would pass on the file left by the first.
    std::remove(job.gcodeFileName.c_str());

    front = RecordingFront();
    const TimedRun run = GenerateTimedToolpath(job, picture, front, c.machine, options);
    // Compared as a bool, so a failure does not print both programs whole.
    EXPECT_TRUE(Output() == plain) << "the timed run writes the same program";
    EXPECT_EQ(run.lines, plainLines);
    EXPECT_EQ(front.statuses, plainStatuses);
    // Must stop the test here: the time is dereferenced below.
    ASSERT_TRUE(run.time.has_value()) << run.noTime;
    EXPECT_EQ(run.noTime, "");
    if (c.blockBytes) {
      // With blocks of 512 bytes the program must exceed 4096 bytes. A size of 0 gives nothing to
      // multiply, so that case skips the check.
      EXPECT_GT(plain.size(), 8 * c.blockBytes) << "the program must pass through many blocks";
    }
    ExpectSameTime(*run.time, EstimateMachiningTimeOfFile(job.gcodeFileName, c.machine));
    EXPECT_EQ(run.time->lines, uint64_t(plainLines));
    std::remove(job.gcodeFileName.c_str());
  }
}

TEST_F(TimedRunTest, APictureHandedOverIsTimedAlike) {
  job.depthOfCut = "1";
  PictureRaster picture = FewLevelsPicture(300, 200, 3);
  RunOptions options;
  options.blockBytes = 1 << 15;
  const TimedRun run = GenerateTimedToolpath(job, std::move(picture), front, MachineLimits{}, options);
  ASSERT_TRUE(run.time.has_value()) << run.noTime;
  // Read with the default limits, which have to equal the MachineLimits{} given to the run.
  ExpectSameTime(*run.time, EstimateMachiningTimeOfFile(job.gcodeFileName));
  EXPECT_TRUE(picture.pixels.empty());  // NOLINT: the run leaves the handed-over picture empty
}

TEST_F(TimedRunTest, NoProgramNoTime) {
  PictureRaster black = TwoByTwo();
  for (uint32_t& p : black.pixels) p = 0;
  const TimedRun run = GenerateTimedToolpath(job, black, front, MachineLimits{});
  EXPECT_EQ(run.lines, 0);
  EXPECT_FALSE(run.time.has_value());
  // Empty here as after a timed run, so only `time` itself tells whether there is an estimate.
  EXPECT_EQ(run.noTime, "");
  EXPECT_FALSE(litho::testing::FileExists(job.gcodeFileName));
}

}  // namespace
