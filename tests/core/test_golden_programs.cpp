// The worked examples from their files: each picture decoded, each settings
// file read as the command line reads it, and the program compared byte for
// byte with the kept one.

#include <gtest/gtest.h>

#include <string>

#include "golden.h"
#include "job/stored_job.h"
#include "picture/picture_loader.h"
#include "run_test_support.h"
#include "toolpath/generation_run.h"

namespace litho {
namespace {

using namespace litho::testing;

TEST(GoldenPrograms, EngineWritesEachWorkedExample) {
  for (const GoldenCase& c : GoldenCases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    JobSettings job;
    ApplySettingsFileToJob(c.SettingsPath(), job);
    job.decimalSeparator = c.decimalSeparator;
    job.pictureFileName = c.PicturePath();
    job.gcodeFileName = folder.File("out.nc");
    PictureRaster picture;
    ASSERT_TRUE(LoadPicture(c.PicturePath(), picture));
    RecordingFront front;
    EXPECT_EQ(GenerateToolpath(job, picture, front, {}), c.lines);
    EXPECT_TRUE(SameProgram(ReadFile(job.gcodeFileName), c.Program()));
  }
}

}  // namespace
}  // namespace litho
