#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "toolpath/brightness.h"
#include "toolpath/generation_run.h"
#include "parameters/option_values.h"
#include "parameters/run_job.h"
#include "toolpath/raster.h"
#include "toolpath/resample.h"
#include "toolpath/surface_raster.h"
#include "parameters/toolpath_parameters.h"

using namespace litho;
using namespace litho::testing;

namespace {

constexpr uint32_t kBlack = MakeColour(0, 0, 0);
constexpr uint32_t kWhite = MakeColour(255, 255, 255);
constexpr uint32_t kGrey = MakeColour(100, 100, 100);

using OptionsRunTest = RunTest;

// The per-position path with every option off writes what the per-level
// path writes, byte for byte.
TEST(SurfaceRaster, WithNothingToChangeWritesTheBasicPasses) {
  // Both writers get the same sample but fill buffers of their own, and a default
  // ToolpathOptionValues stands for every option being off.
  ForEachRasterSample(4, [](const RasterSample& s) {
    RecordingFront front;
    ProgramBuffer basic, surface;
    GCodeWriter basicWriter(basic), surfaceWriter(surface);
    WriteRasterPasses(s.brightness, s.parameters, s.c.rapid, basicWriter, front);
    WriteSurfacePasses(s.brightness, s.parameters, ToolpathOptionValues{}, s.c.rapid, surfaceWriter, front);
    EXPECT_EQ(BufferText(surface), BufferText(basic)) << s.c.name << ", seed " << s.seed;
  });
}

TEST_F(OptionsRunTest, EveryOptionOffGivesTheBasicProgram) {
  const PictureRaster pic = FewLevelsPicture(9, 6, 5);
  job.depthOfCut = "1";
  const std::vector<std::string> basic = RunLines(pic);
  // A refused run gives no lines, so without this check two refused runs would compare as equal.
  ASSERT_FALSE(basic.empty());
  job.toolpath = ToolpathOptions{};
  job.toolpath.veeAngle = "45";           // texts of options not in use change nothing
  job.toolpath.transmittance = "0.9";
  job.toolpath.stockThickness = "7";
  EXPECT_FALSE(UsesToolpathOptions(job.toolpath));
  EXPECT_EQ(RunLines(pic), basic);
}

// `lines` with `inserted` put in before index `at`.
std::vector<std::string> Insert(std::vector<std::string> lines, size_t at, const std::vector<std::string>& inserted) {
  // The program is taken by value, so the caller's copy stays as it was and can be used again. The
  // index may be at most the number of lines.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
  return lines;
}

// Used as an index from 0, it points just past the twelfth line, which is where the options' own
// lines begin.
constexpr size_t kSettingsLines = 12;  // header lines 1 to 12 record the settings

TEST_F(OptionsRunTest, SpindleCommandsFrameTheProgram) {
  const PictureRaster pic = FewLevelsPicture(6, 5, 11);
  job.depthOfCut = "1.5";
  std::vector<std::string> expected = RunLines(pic);
  ASSERT_EQ(expected[15], "T0 S1000");
  ASSERT_EQ(expected.back(), "M30");
  // The insertions go from the end of the program to its start, so that indices read off the plain
  // program stay right: M5 before the closing M30, then the start commands after line index 15,
  // and the header's line last, as it moves everything below it.
  expected.insert(expected.end() - 1, "M5");
  expected.insert(expected.begin() + 16, {"M3", "(Wait for the spindle to come up to speed)", "G4 P3"});
  expected = Insert(expected, kSettingsLines, {"(Spindle started with M3 and stopped with M5)"});
  job.toolpath.spindleOn = true;
  EXPECT_EQ(RunLines(pic), expected);
  // No wait when the delay is 0.
  job.toolpath.spindleDelay = "0";
  // The header's line has moved M3 from index 16 to 17, so it is searched for. The search compares
  // whole lines and so passes over the header line that only mentions M3. The erased range is the
  // two lines after it, the note and the G4.
  const auto m3 = std::find(expected.begin(), expected.end(), "M3");
  expected.erase(m3 + 1, m3 + 3);
  EXPECT_EQ(RunLines(pic), expected);
}

TEST_F(OptionsRunTest, HeaderRecordsEveryOptionInUse) {
  job.toolpath.stepover = "30";  // below the step of 48.5: the picture is used as it is
  job.toolpath.cutter = CutterKind::Vee;
  job.toolpath.veeAngle = "60";
  job.toolpath.tone = ToneCurve::Light;
  job.toolpath.stockThickness = "3";
  job.toolpath.transmittance = "0.4";
  job.toolpath.spindleOn = true;
  const std::vector<std::string> lines = RunLines(TwoByTwo());
  // The fixed indices below need a program at least this long, so a short one ends the test here.
  ASSERT_GT(lines.size(), 25u);
  EXPECT_EQ(lines[7], "(Picture Size = 2W, 2H Pixels)");
  EXPECT_EQ(lines[11], "(Max Plunge depth = 2.5 mm )");
  // Five option lines follow the twelve settings lines, and the sixth one taken is the units line
  // that comes after them. The same five lines move T0 S1000 from index 15 in a plain program to
  // 20.
  const std::vector<std::string> optionLines(lines.begin() + 12, lines.begin() + 18);
  EXPECT_EQ(optionLines, (std::vector<std::string>{
                             "(Stepover = 30 mm, not used: no larger than the Step Per Pixel)",
                             "(Compensated for a V Cutter of 60 degrees)",
                             "(Tone Curve for Light, Stock Thickness = 3.0000 mm )",
                             "(Light passed by 1 mm of Stock = 0.4)",
                             "(Spindle started with M3 and stopped with M5)",
                             "(XY Plane, Metric, Absolute distance mode, mm/min feedrate)",
                         }));
  EXPECT_EQ(lines[20], "T0 S1000");
  EXPECT_EQ(lines[21], "M3");
  EXPECT_EQ(lines[22], "(Wait for the spindle to come up to speed)");
  EXPECT_EQ(lines[23], "G4 P3");
  EXPECT_EQ(lines[lines.size() - 2], "M5");
  EXPECT_EQ(lines.back(), "M30");
}

// No stock thickness is set, so the header shows the default: the depth of 0.1 in plus 0.8 mm,
// which is 0.0315 in.
TEST_F(OptionsRunTest, InchesRecordTheDefaultStockInInches) {
  job.inches = true;
  job.depthAtMaxBrightness = "0.1";
  job.depthOfCut = "0.1";
  job.toolpath.tone = ToneCurve::Light;
  const std::vector<std::string> lines = RunLines(Picture({{kWhite, kGrey}}));
  ASSERT_GT(lines.size(), 13u);
  EXPECT_EQ(lines[12], "(Tone Curve for Light, Stock Thickness = 0.1315 in )");  // 0.1 + 0.8 / 25.4
}

// A stepover resamples the picture, and the run then writes exactly the
// program of the averaged picture, with the stepover's lines in the header.
TEST_F(OptionsRunTest, StepoverRunsAsThePictureOfTheNewSize) {
  // With only the red channel set, a pixel's brightness is the number itself, and the averages can
  // be worked by hand.
  auto red = [](int v) { return MakeColour(uint8_t(v), 0, 0); };
  job.dimension = "7";
  // The tool's width comes off the dimension first: (7 - 3) / 4 = 1.
  job.toolDiameter = "3";  // a step of 1 for 4 columns
  const PictureRaster pic = Picture({{red(1), red(2), red(100), red(101)}, {red(3), red(4), red(200), red(255)}});
  // The averages: 10 / 4 = 2.5, rounded up to 3; 656 / 4 = 164.
  const std::vector<std::string> averaged = RunLines(Picture({{red(3), red(164)}}));
  ASSERT_FALSE(averaged.empty());
  // 4 columns at a step of 1 become 4 / 2 = 2, and the 2 rows shrink in proportion to 1. The
  // reference above was run before this was set.
  job.toolpath.stepover = "2";
  EXPECT_EQ(RunLines(pic),
            Insert(averaged, kSettingsLines, {"(Stepover = 2 mm )", "(Picture resampled from 4W, 2H Pixels)"}));

  // By the height: 2 rows become 1, the 4 columns in proportion 2.
  job.widthSpecified = false;
  job.dimension = "5";  // a step of 1 for 2 rows
  job.toolpath.stepover = "1.5";  // round(2 / 1.5) = 1 row
  // The reference needs the options off: the averaged picture has one row and so a step of 2, and
  // a stepover of 1.5 would only add a line saying that it is not used. The job is put back
  // afterwards for the run under test.
  const std::vector<std::string> averagedByHeight = [&] {
    JobSettings saved = job;
    job.toolpath = ToolpathOptions{};
    std::vector<std::string> lines = RunLines(Picture({{red(3), red(164)}}));
    job = saved;
    return lines;
  }();
  EXPECT_EQ(RunLines(pic), Insert(averagedByHeight, kSettingsLines,
                                  {"(Stepover = 1.5 mm )", "(Picture resampled from 4W, 2H Pixels)"}));
}

// One source pixel is not black, so this picture is refused only if blackness is judged after the
// averaging. The run ends with the finished text for 0 lines, not with the aborted status that
// refused options give.
TEST_F(OptionsRunTest, PictureThatAveragesToBlackIsRefusedAsAllBlack) {
  job.dimension = "7";
  job.toolDiameter = "3";
  job.toolpath.stepover = "4";  // one position: the average of 1 over 8 pixels is 0
  PictureRaster pic = Picture({{kBlack, kBlack, kBlack, MakeColour(1, 0, 0)}, {kBlack, kBlack, kBlack, kBlack}});
  EXPECT_TRUE(RunLines(pic).empty());
  ASSERT_EQ(front.messages.size(), 1u);
  EXPECT_EQ(front.messages[0].first, kErrorCaption);
  EXPECT_EQ(front.messages[0].second, "Picture is all black.\n\nLithophane aborted");
  EXPECT_EQ(front.statuses.back(), FinishedText(0));
}

TEST_F(OptionsRunTest, BadValuesAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and the table needs
    // no std::function.
    void (*set)(ToolpathOptions&);
    const char* message;  // nullptr: not refused
  } cases[] = {
      {"stepover not a number", [](ToolpathOptions& o) { o.stepover = "abc"; }, kStepoverRefused},
      {"stepover 0", [](ToolpathOptions& o) { o.stepover = "0"; }, kStepoverRefused},
      {"stepover below 0", [](ToolpathOptions& o) { o.stepover = "-1"; }, kStepoverRefused},
      {"angle 0", [](ToolpathOptions& o) { o.cutter = CutterKind::Vee; o.veeAngle = "0"; }, kVeeAngleRefused},
      {"angle 180", [](ToolpathOptions& o) { o.cutter = CutterKind::Vee; o.veeAngle = "180"; }, kVeeAngleRefused},
      {"angle not a number", [](ToolpathOptions& o) { o.cutter = CutterKind::Vee; o.veeAngle = "x"; }, kVeeAngleRefused},
      {"angle of a ball unused", [](ToolpathOptions& o) { o.cutter = CutterKind::Ball; o.veeAngle = "200"; }, nullptr},
      {"transmittance 0", [](ToolpathOptions& o) { o.tone = ToneCurve::Light; o.transmittance = "0"; },
       kTransmittanceRefused},
      {"transmittance 1", [](ToolpathOptions& o) { o.tone = ToneCurve::Light; o.transmittance = "1"; },
       kTransmittanceRefused},
      {"stock as thick as the depth", [](ToolpathOptions& o) { o.tone = ToneCurve::Light; o.stockThickness = "2.5"; },
       kStockThicknessRefused},
      {"stock thinner than the depth", [](ToolpathOptions& o) { o.tone = ToneCurve::Light; o.stockThickness = "-3"; },
       kStockThicknessRefused},
      {"stock just thicker", [](ToolpathOptions& o) { o.tone = ToneCurve::Light; o.stockThickness = "2.51"; }, nullptr},
      {"spindle delay below 0", [](ToolpathOptions& o) { o.spindleOn = true; o.spindleDelay = "-0.5"; },
       kSpindleDelayRefused},
      {"spindle delay not a number", [](ToolpathOptions& o) { o.spindleOn = true; o.spindleDelay = ""; },
       kSpindleDelayRefused},
      {"spindle delay above an hour", [](ToolpathOptions& o) { o.spindleOn = true; o.spindleDelay = "3600.5"; },
       kSpindleDelayRefused},
      {"spindle delay of an hour", [](ToolpathOptions& o) { o.spindleOn = true; o.spindleDelay = "3600"; }, nullptr},
      {"spindle delay unused", [](ToolpathOptions& o) { o.stepover = "5"; o.spindleDelay = "x"; }, nullptr},
  };
  for (const Case& c : cases) {
    // Starting from default options keeps one case's bad text from causing the refusal expected of
    // the next.
    job.toolpath = ToolpathOptions{};
    c.set(job.toolpath);
    const std::vector<std::string> lines = RunLines(TwoByTwo());
    if (c.message) {
      EXPECT_TRUE(lines.empty()) << c.name;
      // The whole list is compared, so a second message, or one left from an earlier case, fails
      // as well.
      EXPECT_EQ(front.messages, (std::vector<std::pair<std::string, std::string>>{{kWarningCaption, c.message}}))
          << c.name;
      EXPECT_EQ(front.statuses.back(), kConversionAborted) << c.name;
    } else {
      EXPECT_FALSE(lines.empty()) << c.name;
      EXPECT_TRUE(front.messages.empty()) << c.name;
    }
  }
}

// The job's texts are read once, before the run, but a text the run cannot
// take is refused only where the run takes it: a picture with no light is
// still told as all black first, and the refusal comes after the survey,
// with nothing written, as when the run read the text itself.
TEST_F(OptionsRunTest, ARefusedTextIsToldWhereTheRunTakesIt) {
  job.toolpath.cutter = CutterKind::Vee;
  job.toolpath.veeAngle = "x";
  const RunJob read(job);  // reading refuses nothing yet
  EXPECT_TRUE(read.options.Failed());
  try {
    read.options.Get();
    ADD_FAILURE() << "the V angle was taken";
  } catch (const ToolpathOptionRefusal& e) {
    EXPECT_STREQ(e.what(), kVeeAngleRefused);
  }
  EXPECT_TRUE(RunLines(Picture({{MakeColour(0, 0, 0)}})).empty());
  EXPECT_EQ(front.messages,
            (std::vector<std::pair<std::string, std::string>>{{kErrorCaption, "Picture is all black.\n\nLithophane aborted"}}));
  EXPECT_TRUE(RunLines(TwoByTwo()).empty());
  EXPECT_EQ(front.messages, (std::vector<std::pair<std::string, std::string>>{{kWarningCaption, kVeeAngleRefused}}));
  EXPECT_EQ(front.statuses, (std::vector<std::string>{"Checking max brightness values", "Writing toolpath",
                                                       kConversionAborted}));
}

// The light tone curve's ends: white is cut to the pass's cap when the cap
// lies above the full depth, and to the full depth otherwise; a brightness
// of 1 lies just under the top of the work.
TEST(LightTone, EndPoints) {
  BrightnessRaster b;
  b.width = 3;
  b.height = 1;
  // The greatest brightness, the least that is cut, and none.
  b.values = {765, 1, 0};
  ToolpathOptionValues o;
  o.tone = ToneCurve::Light;
  o.stockThickness = 3.3;
  JobSettings job;
  const ToolpathParameters capped = DeriveParameters(job, 3, 1, 765);  // 764 units a pass
  LargeVector<double> z = PassSurface(b, capped, o, 0);
  // The product is formed in long double and rounded to double once, which an exact comparison
  // needs.
  EXPECT_EQ(z[0], double(764.0L * capped.depthPerUnit));  // -2.4967..., as the linear mapping caps it
  EXPECT_LT(z[1], 0.0);
  // The linear mapping would put a brightness of 1 at 2.5 / 765, about 0.0033 deep; the curve
  // leaves it far shallower.
  EXPECT_GT(z[1], -1e-4);
  // A brightness of 0 is not cut at all: the tool stays at the clearance height.
  EXPECT_EQ(z[2], capped.clearanceZ);

  job.depthOfCut = "2";  // two passes; the second may go 1224 units deep
  const ToolpathParameters deep = DeriveParameters(job, 3, 1, 765);
  // The last argument counts passes from 0. Pass 1 may reach 2 x 612 = 1224 units, beyond the 765
  // of the full depth, so white stops at 2.5; pass 0 stops at its own cap of 612 units, 2.0 deep.
  z = PassSurface(b, deep, o, 1);
  EXPECT_NEAR(z[0], -2.5, 1e-12);
  EXPECT_EQ(PassSurface(b, deep, o, 0)[0], double(static_cast<long double>(deep.unitsPerPass) * deep.depthPerUnit));

  // In inches the curve works in millimetres and gives inches back.
  o.inches = true;
  o.stockThickness = 0.1 + 0.8 / 25.4;
  const std::vector<double> inches = LightToneDepths(o, 0.1, true, 765);
  EXPECT_NEAR(inches[765], 0.1, 1e-12);
}

TEST(LightTone, FollowsBeerLambert) {
  ToolpathOptionValues o;
  o.tone = ToneCurve::Light;
  o.stockThickness = 3.3;
  o.transmittance = 0.5;
  const std::vector<double> depths = LightToneDepths(o, -2.5, false, 765);
  // The table is indexed by brightness and must rise at every step, also when the full depth is
  // given as a negative number, as here.
  for (int b = 1; b <= 765; ++b) EXPECT_GT(depths[b], depths[b - 1]) << b;
  // Half the brightness: T = Tmin + (Tmax - Tmin) 0.5^2.2, t = ln T / ln 0.5.
  const double tMin = std::pow(0.5, 3.3), tMax = std::pow(0.5, 0.8);
  const double t = std::log(tMin + (tMax - tMin) * std::pow(0.5, 2.2)) / std::log(0.5);
  // With a greatest brightness of 2, entry 1 is exactly half. There T is about 0.204 and the stock
  // left about 2.29 mm, so the cut is about 1.01 mm deep, where a linear mapping would give 1.25.
  const std::vector<double> even = LightToneDepths(o, 2.5, false, 2);
  EXPECT_NEAR(even[1], 3.3 - t, 1e-12);
  EXPECT_EQ(even[0], 0.0);
}

// The resampling read plainly: overlaps in units of 1/W' and 1/H' of a
// source pixel, the sum of brightness x overlap, rounded half up.
BrightnessRaster PlainResample(const BrightnessRaster& s, int w2, int h2) {
  BrightnessRaster out;
  out.width = w2;
  out.height = h2;
  const int64_t w = s.width, h = s.height;
  for (int j = 0; j < h2; ++j) {
    for (int i = 0; i < w2; ++i) {
      int64_t sum = 0;
      for (int y = 0; y < h; ++y) {
        // On the common scale, target row j covers j h to (j + 1) h and source row y covers y h2
        // to (y + 1) h2; rows that do not meet give a negative difference, cut to 0. For 3 columns
        // to 2, the first target spans 0 to 3 and takes 2 from the first source and 1 from the
        // second, so {3, 0, 0} starts with 3 x 2 / 3 = 2.
        const int64_t oy = std::max<int64_t>(0, std::min((j + 1) * h, (y + 1) * int64_t(h2)) - std::max(j * h, y * int64_t(h2)));
        for (int x = 0; x < w; ++x) {
          const int64_t ox =
              std::max<int64_t>(0, std::min((i + 1) * w, (x + 1) * int64_t(w2)) - std::max(i * w, x * int64_t(w2)));
          sum += int64_t(s.Row(y)[x]) * ox * oy;
        }
      }
      // The overlaps of one target pixel add up to w h, so that is the divisor. Doubling both
      // sides and adding w h rounds halves up in whole numbers: {1, 2} to one pixel has the sum 3,
      // and (6 + 2) / 4 = 2.
      out.values.push_back(static_cast<uint16_t>((2 * sum + w * h) / (2 * w * h)));
    }
  }
  return out;
}

TEST(Resampling, AveragesExactlyAndRoundsHalvesUp) {
  struct Case {
    int w, h;
    std::vector<uint16_t> values;
    int w2, h2;
    std::vector<uint16_t> expected;
  } cases[] = {
      {2, 1, {1, 2}, 1, 1, {2}},                 // 1.5
      {2, 2, {1, 1, 0, 0}, 1, 1, {1}},           // 0.5
      {2, 2, {1, 0, 0, 0}, 1, 1, {0}},           // 0.25
      {4, 1, {1, 0, 765, 764}, 2, 1, {1, 765}},  // 0.5 and 764.5
      {3, 1, {0, 3, 0}, 2, 1, {1, 1}},           // thirds: 1 and 1
      {3, 1, {3, 0, 0}, 2, 1, {2, 0}},           // 2 and 0
      {5, 1, {1, 2, 3, 4, 5}, 5, 1, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    BrightnessRaster s{c.w, c.h, c.values};
    BrightnessRaster out;
    ResampleBrightness(s, {c.w2, c.h2}, out);
    EXPECT_EQ(out.values, c.expected) << c.w << " x " << c.h << " to " << c.w2 << " x " << c.h2;
  }
  // Odd sizes against the plain reading.
  uint32_t seed = 3;
  // The sizes include ratios that do not divide evenly, a reduction to a single pixel and a
  // picture one column wide. The seed runs on from one size to the next, so the values are
  // repeatable yet differ between pictures, and the remainder keeps them within 0 to 765.
  for (auto [w, h, w2, h2] : {std::array{7, 5, 3, 2}, std::array{10, 7, 4, 3}, std::array{13, 11, 12, 5},
                              std::array{9, 9, 1, 1}, std::array{1, 8, 1, 3}}) {
    BrightnessRaster s;
    s.width = w;
    s.height = h;
    for (int i = 0; i < w * h; ++i) {
      seed = seed * 1103515245u + 12345u;
      s.values.push_back(static_cast<uint16_t>((seed >> 16) % 766));
    }
    BrightnessRaster out;
    const int maxBrightness = ResampleBrightness(s, {w2, h2}, out);
    const BrightnessRaster plain = PlainResample(s, w2, h2);
    EXPECT_EQ(out.values, plain.values) << w << " x " << h;
    // The returned maximum is that of the averaged values, not of the source, whose brightest
    // pixel may have been averaged away.
    EXPECT_EQ(maxBrightness, *std::max_element(plain.values.begin(), plain.values.end()));
  }
}

TEST(Resampling, NewSizeRoundsHalfUp) {
  JobSettings job;
  job.dimension = "100";
  job.toolDiameter = "3";  // 97 for 97 columns: a step of 1
  // A result of 0 means that the picture is not resampled; a stepover equal to the step already
  // counts as that.
  EXPECT_EQ(StepoverPositions(job, 97, 50, 1), 0);     // not larger than the step
  EXPECT_EQ(StepoverPositions(job, 97, 50, 0.5), 0);
  EXPECT_EQ(StepoverPositions(job, 97, 50, 2), 49);    // 48.5
  EXPECT_EQ(StepoverPositions(job, 97, 50, 1000), 2);  // at least one, and two for the 50 rows' one
  EXPECT_EQ(ResampledSize(97, 50, true, 49).height, 25);  // 25.26
  EXPECT_EQ(ResampledSize(4, 3, true, 2).height, 2);      // 1.5
  EXPECT_EQ(ResampledSize(4, 3, true, 2).width, 2);
  EXPECT_EQ(ResampledSize(300, 1, true, 100).height, 1);  // never below one
  // With false the count given is of rows, and the width follows in proportion: 10 x 2 / 4 = 5.
  const PictureSize byHeight = ResampledSize(10, 4, false, 2);
  EXPECT_EQ(byHeight.width, 5);
  EXPECT_EQ(byHeight.height, 2);
  // The 100 now measures the height, so the 97 rows have the step of 1 and the count returned is
  // of rows.
  job.widthSpecified = false;
  EXPECT_EQ(StepoverPositions(job, 10, 97, 4), 24);  // 24.25
}

}  // namespace
