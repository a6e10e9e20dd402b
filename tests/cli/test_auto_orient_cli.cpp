// The command-line generator's --auto-orient: a phone photo turned upright by
// its orientation tag before the run, from the option or the settings file;
// without it the run is the one of the picture as stored, byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "exif_jpeg.h"
#include "temp_folder.h"

// The address space limit below cannot work under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define LITHO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LITHO_TEST_ASAN 1
#endif
#endif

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

// Turning a quarter takes a second picture: where the memory allowed holds
// the picture but not two, the run says so as for any picture too large
// for memory, rather than ending on the library's out-of-memory abort.
TEST_F(AutoOrientCli, TurningWithoutMemoryForItIsReported) {
#ifdef LITHO_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  const int width = 6000, height = 5000;  // 120 MB of pixels
  const std::string big = folder.File("big.jpg");
  WriteFile(big, AsString(WithSegment(litho::jpegfixture::EncodeJpeg(width, height, 1, JCS_GRAYSCALE, JCS_UNKNOWN,
                                                                     [](int x, int y, int) { return (x + y) & 0xC0; },
                                                                     50),
                                      ExifSegment(OrientationTiff(6)))));
  // The picture, half as much again and 64 MiB for the program itself.
  const rlim_t room = rlim_t(width) * height * 4 * 3 / 2 + (rlim_t(64) << 20);
  const rlimit limit{room, room};
  CliLaunch launch;
  launch.addressSpaceLimit = &limit;
  const CliResult r = RunGcodeCli(folder, {"--auto-orient", big, folder.File("big.nc")}, launch);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "Not enough memory for a picture of this size\n");
  EXPECT_FALSE(FileExists(folder.File("big.nc")));
}
