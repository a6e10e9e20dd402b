// The command-line generator's --auto-orient: a phone photo turned upright by
// its orientation tag before the run, from the option or the settings file;
// without it the run is the one of the picture as stored, byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "exif_jpeg.h"
#include "temp_folder.h"

using namespace litho::testing;
using namespace litho::exiffixture;

namespace {

class AutoOrientCli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(plain, BlocksJpeg());
    WriteFile(turned, WithSegment(BlocksJpeg(), ExifSegment(OrientationTiff(6))));
  }

  // The program made from `picture` with `options`; empty when the run failed.
  std::string Program(const std::string& picture, std::vector<std::string> options) {
    const std::string output = folder.File("out.nc");
    std::remove(output.c_str());
    options.push_back(picture);
    options.push_back(output);
    const CliResult r = RunGcodeCli(folder, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? ReadFile(output) : std::string();
  }

  TempFolder folder;
  const std::string plain = folder.File("plain.jpg");    // 48 x 32 pixels
  const std::string turned = folder.File("turned.jpg");  // the same, tagged "a quarter turn clockwise"
};

constexpr const char* kAsStored = "(Picture Size = 48W, 32H Pixels)\r\n";
constexpr const char* kUpright = "(Picture Size = 32W, 48H Pixels)\r\n";

TEST_F(AutoOrientCli, TheOptionTurnsATaggedPhotoUpright) {
  const std::string asStored = Program(plain, {});
  ASSERT_NE(asStored.find(kAsStored), std::string::npos) << asStored.substr(0, 400);
  // Off by default: the tag changes nothing.
  EXPECT_EQ(Program(turned, {}), asStored);
  EXPECT_EQ(Program(turned, {"--no-auto-orient"}), asStored);
  // An untagged picture is as stored with the option too.
  EXPECT_EQ(Program(plain, {"--auto-orient"}), asStored);

  const std::string upright = Program(turned, {"--auto-orient"});
  EXPECT_NE(upright.find(kUpright), std::string::npos) << upright.substr(0, 400);
}

TEST_F(AutoOrientCli, TheSettingsFileAsksForItAndTheCommandLineWins) {
  const std::string settings = folder.File("Data.ini");
  WriteFile(settings, "[Toolpath Options]\r\nAutoOrient=1\r\n");
  const std::string upright = Program(turned, {"--auto-orient"});
  EXPECT_EQ(Program(turned, {"--settings=" + settings}), upright);
  EXPECT_EQ(Program(turned, {"--settings=" + settings, "--no-auto-orient"}), Program(turned, {}));
}

TEST_F(AutoOrientCli, TheFlagsTakeNoValue) {
  for (const char* option : {"--auto-orient=1", "--no-auto-orient=yes"}) {
    const CliResult r = RunGcodeCli(folder, {option, turned, folder.File("out.nc")});
    EXPECT_EQ(r.exitCode, 2) << option;
    EXPECT_NE(r.err.find("takes no value"), std::string::npos) << r.err;
  }
  EXPECT_NE(RunGcodeCli(folder, {"--help"}).out.find("--auto-orient"), std::string::npos);
}

}  // namespace
