// The command-line generator on input that used to pass unnoticed or stall:
// a JPEG cut short (loaded, with a warning), a depth of cut too small to
// reach the depth (refused), a hostile metafile (fails after its processor
// time).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "emf_builder.h"
#include "jpeg_builder.h"
#include "picture/emf_decoder.h"

using namespace litho::testing;

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(HostileInputCli, AJpegCutShortLoadsWithAWarning) {
  TempFolder folder;
  const std::string whole = Text(litho::jpegfixture::DetailedJpeg(96, 64));
  WriteFile(folder.File("whole.jpg"), whole);
  WriteFile(folder.File("cut.jpg"), whole.substr(0, whole.size() / 3));

  const CliResult intact = RunGcodeCli(folder, {folder.File("whole.jpg"), folder.File("whole.nc")});
  EXPECT_EQ(intact.exitCode, 0) << intact.err;
  EXPECT_EQ(intact.err, "");

  const CliResult cut = RunGcodeCli(folder, {folder.File("cut.jpg"), folder.File("cut.nc")});
  EXPECT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_EQ(cut.err, "Warning: the picture file ends early; the missing part of the picture is filled in\n");
  EXPECT_NE(cut.out.find("Finished, "), std::string::npos);
  EXPECT_TRUE(FileExists(folder.File("cut.nc")));
}

TEST(HostileInputCli, DepthsOfCutThatCannotReachTheDepthAreRefused) {
  TempFolder folder;
  const std::string picture = folder.File("picture.jpg"), output = folder.File("out.nc");
  WriteFile(picture, Text(litho::jpegfixture::DetailedJpeg(16, 8)));
  const std::vector<std::vector<std::string>> refused = {
      {"--depth-of-cut=0.003", picture, output},
      {"--depth-of-cut=0.0065", picture, output},
      {"--depth=1", "--depth-of-cut=1.0001e-7", picture, output},
  };
  for (const auto& args : refused) {
    const CliResult r = RunGcodeCli(folder, args);
    EXPECT_EQ(r.exitCode, 1) << args[args.size() - 3];
    EXPECT_EQ(r.err, "Warning: Depth of Cut is too small for the Depth at max Brightness\n\nConversion Aborted.\n");
    EXPECT_FALSE(FileExists(output));
  }
  // The defaults in one pass, and 0.5 of 1 in two, still run.
  EXPECT_EQ(RunGcodeCli(folder, {picture, output}).exitCode, 0);
  EXPECT_EQ(RunGcodeCli(folder, {"--depth=1", "--depth-of-cut=0.5", picture, folder.File("two.nc")}).exitCode, 0);
}

TEST(HostileInputCli, AHostileMetafileFailsWithinItsProcessorTime) {
  TempFolder folder;
  const std::string picture = folder.File("hostile.emf");
  WriteFile(picture, Text(litho::testing::HostileEllipses()));
  const double before = ChildrenProcessorSeconds();
  const CliResult r = RunGcodeCli(folder, {picture, folder.File("out.nc")});
  // The generator's own time and its drawing process's, whatever the load
  // of the machine: the drawing's limit and a second to start and stop.
  const double used = ChildrenProcessorSeconds() - before;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Picture did not load: enhanced metafile: drawing the picture takes too long\n");
  EXPECT_LE(used, litho::kMetafileDrawingSeconds + 2.0);
}

}  // namespace
