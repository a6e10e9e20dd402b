#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/checked_math.h"
#include "golden.h"
#include "run_test_support.h"
#include "toolpath/generation_run.h"
#include "parameters/toolpath_parameters.h"

using namespace litho;
using namespace litho::testing;

namespace {

constexpr uint32_t kBlack = MakeColour(0, 0, 0);
constexpr uint32_t kWhite = MakeColour(255, 255, 255);
constexpr uint32_t kGrey = MakeColour(100, 100, 100);
constexpr uint32_t kFaintRed = MakeColour(1, 0, 0);

class GenerationRunTest : public RunTest {
 protected:
  GenerationRunTest() { job.toolDiameter = "3"; }  // as the worked examples were typed
};

TEST_F(GenerationRunTest, WritesTheTwoByTwoProgramWithOnePass) {
  EXPECT_EQ(Run(TwoByTwo()), 31);
  EXPECT_TRUE(SameProgram(Output(), GoldenCaseNamed("two_by_two").Program()));
  EXPECT_EQ(front.statuses, (std::vector<std::string>{"Checking max brightness values", "Writing toolpath",
                                                       "Saving File", "Clearing Memory",
                                                       "Finished, 31 Lines of G Code saved."}));
  EXPECT_TRUE(front.messages.empty());
  EXPECT_EQ(folder.Names().size(), 1u) << "no temporary file is left beside the output";
}

TEST_F(GenerationRunTest, WritesTheTwoByTwoProgramWithTwoPasses) {
  job.depthOfCut = "1.5";
  EXPECT_EQ(Run(TwoByTwo()), 38);
  EXPECT_TRUE(SameProgram(Output(), GoldenCaseNamed("two_by_two_two_passes").Program()));
}

TEST_F(GenerationRunTest, WritesTheFiveByTwoRasterExample) {
  const PictureRaster picture = Picture({{kWhite, kWhite, kBlack, kBlack, kWhite},
                                         {kBlack, kBlack, kBlack, kFaintRed, kFaintRed}});
  EXPECT_EQ(Run(picture), 36);
  EXPECT_TRUE(SameProgram(Output(), GoldenCaseNamed("five_by_two").Program()));
}

TEST_F(GenerationRunTest, InchesChangeOnlyTheUnitTexts) {
  job.inches = true;
  Run(TwoByTwo());
  EXPECT_TRUE(SameProgram(Output(), GoldenCaseNamed("two_by_two_inches").Program()));
}

TEST_F(GenerationRunTest, CommentsFollowTheLocaleSeparatorWhileWordsUseThePoint) {
  job.decimalSeparator = ',';
  job.depthAtMaxBrightness = "2,5";
  job.depthOfCut = "2,5";
  job.workZ = "-0,5";
  Run(TwoByTwo());
  EXPECT_TRUE(SameProgram(Output(), GoldenCaseNamed("two_by_two_comma").Program()));
  const std::string out = Output();
  EXPECT_NE(out.find("(Z at top of Work = -0,5)\r\n"), std::string::npos);
  EXPECT_NE(out.find("(Picture Size scanned by cutter= 97,0000W, 97,0000H mm )\r\n"), std::string::npos);
  EXPECT_NE(out.find("(Step Per Pixel = 48,5000 mm )\r\n"), std::string::npos);
  EXPECT_NE(out.find("(Max Plunge depth = 2,5 mm )\r\n"), std::string::npos);
  EXPECT_NE(out.find("G0 Z9.5000\r\n"), std::string::npos);
  EXPECT_NE(out.find("G1 X1.5000 Z-2.9967\r\n"), std::string::npos);
  EXPECT_NE(out.find("F400.00\r\n"), std::string::npos);
}

TEST_F(GenerationRunTest, HeaderCopiesFieldTextsAsTyped) {
  job.toolDiameter = "";
  job.feedrate = " 8OO ";
  Run(TwoByTwo());
  const std::string out = Output();
  EXPECT_NE(out.find("(Cutter Diameter =  mm )\r\n"), std::string::npos);
  EXPECT_NE(out.find("(Feedrate =  8OO  mm/min )\r\n"), std::string::npos);
  // An empty tool diameter counts as 0, the feedrate as the 8 the clean-up keeps.
  EXPECT_NE(out.find("(Step Per Pixel = 50.0000 mm )\r\n"), std::string::npos);
  EXPECT_NE(out.find("F4.00\r\n"), std::string::npos);
  EXPECT_NE(out.find("F8.00\r\n"), std::string::npos);
}

TEST_F(GenerationRunTest, FieldTextCannotEndAHeaderComment) {
  job.toolDiameter = "3) G0 Z-50 (";
  job.bottomLeftX = "1\r\nG0 Z-9";
  job.clearance = "1 \xC3\x98 \xE2\x82\xAC \xE2\x9C\x93 \xFF";  // Ø, €, a check mark, a stray byte
  Run(TwoByTwo());
  const std::string out = Output();
  EXPECT_NE(out.find("(Cutter Diameter = 3] G0 Z-50 [ mm )\r\n"), std::string::npos);
  EXPECT_NE(out.find("(Picture Bottom Left Corner = X1  G0 Z-9 Y0 mm )\r\n"), std::string::npos);
  EXPECT_NE(out.find("(Tool Clearance above work for Black areas is 1 \xD8 \x80     mm )\r\n"), std::string::npos);
  // Every comment line holds exactly one opening and one closing parenthesis.
  for (const std::string& line : ProgramLines(out)) {
    if (!line.empty() && line[0] == '(') {
      EXPECT_EQ(std::count(line.begin(), line.end(), '('), 1) << line;
      EXPECT_EQ(std::count(line.begin(), line.end(), ')'), 1) << line;
      EXPECT_EQ(line.back(), ')') << line;
    } else {
      EXPECT_EQ(line.find_first_of("()"), std::string::npos) << line;
    }
  }
}

TEST_F(GenerationRunTest, AllBlackPictureWritesNothing) {
  EXPECT_EQ(Run(Picture({{kBlack, kBlack}})), 0);
  ASSERT_EQ(front.messages.size(), 1u);
  EXPECT_EQ(front.messages[0].first, "Error");
  EXPECT_EQ(front.messages[0].second, "Picture is all black.\n\nLithophane aborted");
  EXPECT_EQ(front.statuses.back(), "Finished, 0 Lines of G Code saved.");
  EXPECT_TRUE(folder.Names().empty());
}

struct ArithmeticErrorCase {
  const char* depth;
  const char* cut;
  const char* message;
};

TEST_F(GenerationRunTest, ZeroDepthStopsWithAnArithmeticErrorAndNoFile) {
  const ArithmeticErrorCase cases[] = {
      {"0", "1", kDivisionByZero},
      {"0", "0", kInvalidOperation},
      {"0", "", kInvalidOperation},  // the cut defaults to the depth's magnitude
  };
  for (const auto& c : cases) {
    job.depthAtMaxBrightness = c.depth;
    job.depthOfCut = c.cut;
    front.statuses.clear();
    try {
      Run(TwoByTwo());
      ADD_FAILURE() << "no error for depth " << c.depth << ", cut " << c.cut;
    } catch (const FloatingPointError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(front.statuses.back(), "Writing toolpath");
    EXPECT_TRUE(folder.Names().empty());
  }
}

TEST_F(GenerationRunTest, OverflowStopsTheRun) {
  job.workZ = "1.7e308";
  job.clearance = "1e308";
  EXPECT_THROW(Run(TwoByTwo()), FloatingPointError);
  EXPECT_TRUE(folder.Names().empty());
}

TEST_F(GenerationRunTest, DepthOfCutThatNeverFinishesIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", kDepthOfCutZero},
      {"-0", kDepthOfCutZero},
      {"1e-300", kDepthOfCutTooSmall},  // adding it leaves the remainder as it was
      {"1e-8", kDepthOfCutTooSmall},    // hundreds of millions of passes
  };
  for (const auto& [cut, message] : cases) {
    job.depthOfCut = cut;
    front = RecordingFront();
    EXPECT_EQ(Run(TwoByTwo()), 0);
    ASSERT_EQ(front.messages.size(), 1u) << cut;
    EXPECT_EQ(front.messages[0].first, "Warning");
    EXPECT_EQ(front.messages[0].second, message);
    EXPECT_EQ(front.statuses.back(), "Conversion Aborted");
    EXPECT_TRUE(folder.Names().empty());
  }
}

TEST_F(GenerationRunTest, ExistingOutputIsNeverOverwritten) {
  // A file that appears after the checks and before the save.
  WriteFile(job.gcodeFileName, "keep me");
  try {
    Run(TwoByTwo());
    FAIL() << "the run overwrote a file";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + job.gcodeFileName);
  }
  EXPECT_EQ(Output(), "keep me");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.nc"});
  EXPECT_EQ(front.statuses.back(), "Saving File");
}

TEST_F(GenerationRunTest, OutputThatCannotBeCreatedGivesThePlatformMessage) {
  job.gcodeFileName = folder.File("missing-folder/out.nc");
  try {
    Run(TwoByTwo());
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + job.gcodeFileName);
  }
}

TEST_F(GenerationRunTest, FailedWriteLeavesNoFile) {
  // A small file size limit stops the write part way.
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string message;
  try {
    std::vector<uint32_t> noisy(500);
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = MakeColour(uint8_t(i * 37), uint8_t(i * 11), 0);
  Run(Picture({noisy, noisy}));
  } catch (const RunError& e) {
    message = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(message, "Cannot write file " + job.gcodeFileName + ": File too large");
  EXPECT_TRUE(folder.Names().empty());
}

TEST_F(GenerationRunTest, PictureTooLargeForMemoryIsAnError) {
  std::vector<uint32_t> noisy(500);
  for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = MakeColour(uint8_t(i * 37), uint8_t(i * 11), 0);
  RunOptions options;
  options.memoryLimit = 8192;
  try {
    Run(Picture({noisy, noisy, noisy, noisy}), options);
    FAIL();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "Not enough memory for a picture of this size");
  }
  EXPECT_TRUE(folder.Names().empty());
}

TEST_F(GenerationRunTest, WithoutRapidTraverseOnlyTheReturnsAreRapid) {
  job.allowRapidTraverse = false;
  job.depthOfCut = "1";
  Run(Picture({{kBlack, kBlack, kBlack}, {kWhite, kBlack, kBlack}, {kBlack, kBlack, kGrey}}));
  const std::string out = Output();
  const std::string body = out.substr(out.find("(Half speed"));
  size_t rapid = 0;
  for (size_t at = body.find("\nG0 "); at != std::string::npos; at = body.find("\nG0 ", at + 1)) {
    ++rapid;
    EXPECT_EQ(body.substr(at + 1, 20), "G0 X1.5000 Y98.5000\r") << "a rapid that is not a return";
  }
  EXPECT_EQ(rapid, 2u);  // three passes, two returns
}

TEST_F(GenerationRunTest, OneColumnPictureWritesNoXWordInThePasses) {
  Run(Picture({{kWhite}, {kGrey}, {kBlack}}));
  const std::string out = Output();
  const std::string body = out.substr(out.find("F400.00"));
  EXPECT_EQ(body.find('X'), std::string::npos) << body;
}

// A cutter as wide as the dimension or wider leaves no step between the
// pixels, or a negative one that runs the passes backwards outside the work
// ("3,175" read as 3175 where the separator is a point): refused before a
// file exists, with the cutter-true options too. Just narrower still runs.
TEST_F(GenerationRunTest, AStepPerPixelNotAboveZeroIsRefusedBeforeAFileExists) {
  struct Case {
    const char* dimension;
    const char* tool;
    bool options;  // a ball cutter and a stepover: the cutter-true plan
    bool refused;
  };
  const Case cases[] = {
      {"3", "3", false, true},       {"2", "3", false, true},  {"100", "3175", false, true},
      {"100", "3175", true, true},   {"3", "3", true, true},   {"-5", "0", false, true},
      {"3.0001", "3", false, false}, {"100", "3", true, false},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.dimension) + " / " + c.tool + (c.options ? " with options" : "");
    job.dimension = c.dimension;
    job.toolDiameter = c.tool;
    job.toolpath = ToolpathOptions{};
    if (c.options) {
      job.toolpath.cutter = CutterKind::Ball;
      job.toolpath.stepover = "0.5";
    }
    front = RecordingFront();
    std::remove(job.gcodeFileName.c_str());
    const int64_t lines = Run(TwoByTwo());
    if (c.refused) {
      EXPECT_EQ(lines, 0) << what;
      ASSERT_EQ(front.messages.size(), 1u) << what;
      EXPECT_EQ(front.messages[0].first, "Warning") << what;
      EXPECT_EQ(front.messages[0].second, kStepNotPositive) << what;
      EXPECT_EQ(front.statuses.back(), "Conversion Aborted") << what;
      EXPECT_TRUE(folder.Names().empty()) << what;
    } else {
      EXPECT_GT(lines, 0) << what;
      EXPECT_TRUE(front.messages.empty()) << what;
    }
  }
}

struct PassCase {
  const char* depth;
  const char* cut;
  int64_t passes;
  int32_t unitsPerPass;
};

TEST(ToolpathParameters, CountsPassesByRepeatedDoubleSums) {
  const PassCase cases[] = {
      {"2.5", "2.5", 1, 764}, {"2.5", "1", 3, 305},  {"0.9", "0.3", 4, 254}, {"1", "0.1", 11, 76},
      {"1", "0.5", 2, 382},   {"-2.5", "-2.5", 1, 764}, {"2.5", "", 1, 764}, {"2.5", "0.001", 2501, 0},
      {"1e-10", "1", 1, 2147483647},
  };
  for (const PassCase& c : cases) {
    JobSettings job;
    job.depthAtMaxBrightness = c.depth;
    job.depthOfCut = c.cut;
    const ToolpathParameters p = DeriveParameters(job, 2, 2, 765);
    EXPECT_EQ(p.passCount, c.passes) << c.depth << " / " << c.cut;
    EXPECT_EQ(p.unitsPerPass, c.unitsPerPass) << c.depth << " / " << c.cut;
  }
}

TEST(ToolpathParameters, DerivesTheTwoByTwoValues) {
  JobSettings job;
  const ToolpathParameters p = DeriveParameters(job, 2, 2, 765);
  EXPECT_EQ(p.stepPerPixel, 48.5);
  EXPECT_EQ(p.originX, 1.5);
  EXPECT_EQ(p.originY, 1.5);
  EXPECT_EQ(p.topY, 98.5);
  EXPECT_EQ(p.clearanceZ, 1);
  EXPECT_EQ(p.retractZ, 10);
  EXPECT_EQ(p.depthPerUnit, -2.5 / 765);
  job.widthSpecified = false;
  EXPECT_EQ(DeriveParameters(job, 4, 2, 765).stepPerPixel, 48.5);
}

struct CheckCase {
  std::string picture;
  std::string output;
  std::string names;
};

TEST(RunChecks, RefuseMissingOrEqualNames) {
  const CheckCase cases[] = {
      {"", "out.nc", kNeedTwoFileNames},
      {"pic.bmp", "", kNeedTwoFileNames},
      {" ", "  ", ""},  // blanks count as names
      {"C:\\Pic.bmp", "c:\\pic.BMP", kFileNamesSame},
      {"pic.nc", ".\\pic.nc", ""},
      {"/tmp/\xC3\x84pfel.bmp", "/tmp/\xC3\xA4PFEL.BMP", ""},  // only the C locale's letters fold here
  };
  for (const CheckCase& c : cases) {
    JobSettings job;
    job.pictureFileName = c.picture;
    job.gcodeFileName = c.output;
    EXPECT_EQ(CheckFileNames(job), c.names) << c.picture << " / " << c.output;
  }
}

TEST(RunChecks, FilesCheckTellsWhichFileIsWrong) {
  TempFolder folder;
  const std::string picture = folder.File("p.bmp");
  const std::string output = folder.File("p.nc");
  JobSettings job;
  job.pictureFileName = picture;
  job.gcodeFileName = output;
  EXPECT_EQ(CheckFiles(job), kPictureMissing);
  WriteFile(output, "x");
  EXPECT_EQ(CheckFiles(job), kPictureMissing);
  WriteFile(picture, "x");
  EXPECT_EQ(CheckFiles(job), kWouldOverwrite);
  std::filesystem::remove(output);
  EXPECT_EQ(CheckFiles(job), "");
  job.pictureFileName = folder.Path().string();  // a folder is not a picture file
  EXPECT_EQ(CheckFiles(job), kPictureMissing);
}

}  // namespace
