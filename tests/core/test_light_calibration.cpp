#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/numeric_fields.h"
#include "jpeg_builder.h"
#include "png_builder.h"
#include "run_test_support.h"
#include "toolpath/calibration_strip.h"
#include "toolpath/cutter_true_run.h"
#include "toolpath/light_fit.h"
#include "parameters/option_values.h"
#include "simulation/simulation.h"
#include "toolpath/surface_raster.h"

using namespace litho;
using namespace litho::testing;

namespace {

// ---- The strip ------------------------------------------------------------

struct StripCase {
  const char* name;
  const char* steps;
  const char* dimension;
  const char* tool;
  const char* depth;
  const char* depthOfCut;
  CutterChoice cutter;
  const char* stepover;
};

// Each cell's floor, simulated under the flat end mill the program is cut
// with, lies at exactly its depth over the cell's middle; nothing is cut
// deeper than the depth at max brightness nor outside the strip.
TEST(CalibrationStrip, CellsSimulatedWithAFlatCutterStandAtTheirThickness) {
  const StripCase cases[] = {
      {"ten cells, no allowance for the cutter", "10", "100", "3", "2.5", "2.5", std::nullopt, ""},
      {"four cells, compensated, three passes", "4", "40", "2", "3", "1.1", CutterKind::Flat, ""},
      {"twenty cells of 6 mm, a stepover", "20", "120", "1.5", "1.9", "1", CutterKind::Flat, "0.4"},
      {"three cells, a 1 mm cutter", "3", "30", "1", "2", "2", std::nullopt, ""},
  };
  for (const StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    JobSettings job;
    job.gcodeFileName = folder.File("strip.nc");
    job.dimension = c.dimension;
    job.toolDiameter = c.tool;
    job.depthAtMaxBrightness = c.depth;
    job.depthOfCut = c.depthOfCut;
    job.bottomLeftX = "5";
    job.bottomLeftY = "-7";
    job.toolpath.stripSteps = c.steps;
    job.toolpath.cutter = c.cutter;
    job.toolpath.stepover = c.stepover;
    job.toolpath.tone = ToneCurve::Light;  // the strip's cells follow its thickness, not a tone curve
    RecordingFront front;
    const TimedRun run = GenerateCalibrationStrip(job, front, MachineLimits{});
    ASSERT_GT(run.lines, 0) << (front.messages.empty() ? "" : front.messages[0].second);
    const std::string program = ReadFile(job.gcodeFileName);

    const StripLayout strip = ReadStripLayout(job);
    const int n = strip.cells;
    const double depth = strip.depth, cell = strip.cellSize;
    for (int k = 0; k < n; ++k) {
      char line[96];
      std::snprintf(line, sizeof line, "(Cell %d Thickness = %.4f mm )\r\n", k + 1,
                    strip.stock - depth * k / (n - 1));
      EXPECT_NE(program.find(line), std::string::npos) << line;
    }

    // The simulated piece, with a margin of 2 mm round the strip.
    const double tool = std::stod(c.tool);
    CutterProfile cutter;
    cutter.kind = CutterKind::Flat;
    cutter.radius = tool / 2;
    SimulationGrid grid;
    grid.side = 0.05;
    grid.left = 5 - 2;
    grid.top = -7 + cell + 2;
    grid.columns = static_cast<int>((std::stod(c.dimension) + 4) / grid.side);
    grid.rows = static_cast<int>((cell + 4) / grid.side);
    MaterialSimulation sim(grid, cutter, 0);
    ProgramMoveReader reader(sim);
    reader.AddText(program);
    reader.Finish();
    const LargeVector<float> depths = sim.Depths();
    int checkedMiddle = 0;
    for (int r = 0; r < grid.rows; ++r) {
      for (int col = 0; col < grid.columns; ++col) {
        const double x = grid.X(col) - 5, y = grid.Y(r) + 7;  // from the strip's corner
        const double d = std::fabs(depths[static_cast<size_t>(r) * grid.columns + col]);
        ASSERT_LE(d, depth + 1e-5) << "at " << x << ", " << y;
        const bool inside = x > -grid.side && x < std::stod(c.dimension) + grid.side && y > -grid.side &&
                            y < cell + cell / 20 + grid.side;  // one cell high, within a step
        if (!inside) ASSERT_EQ(d, 0) << "outside the strip at " << x << ", " << y;
        // The middle half of a cell, across and along.
        const int k = static_cast<int>(std::floor(x / cell));
        const double u = x - k * cell;
        if (k < 0 || k >= n || u < cell / 4 || u > cell * 3 / 4 || y < cell / 4 || y > cell * 3 / 4) continue;
        // Within the rounding of the words to 4 decimals.
        ASSERT_NEAR(d, depth * k / (n - 1), 5.1e-5) << "cell " << k + 1 << " at " << x << ", " << y;
        ++checkedMiddle;
      }
    }
    EXPECT_GT(checkedMiddle, n * 100);
  }
}

TEST(CalibrationStrip, RefusesWhatCannotMakeAStrip) {
  const std::pair<void (*)(JobSettings&), const char*> cases[] = {
      {[](JobSettings& j) { j.toolpath.stripSteps = "2"; }, kStripStepsRefused},
      {[](JobSettings& j) { j.toolpath.stripSteps = "21"; }, kStripStepsRefused},
      {[](JobSettings& j) { j.toolpath.stripSteps = "7.5"; }, kStripStepsRefused},
      {[](JobSettings& j) { j.toolDiameter = "5"; }, kStripCutterRefused},  // a cell is 10
      {[](JobSettings& j) { j.toolpath.stepover = "6"; }, kStripStepoverRefused},
      {[](JobSettings& j) { j.toolpath.stockThickness = "2"; }, kStockThicknessRefused},
      {[](JobSettings& j) { j.depthAtMaxBrightness = "0"; }, kStripDepthRefused},
      {[](JobSettings& j) { j.toolpath.stockThickness = "1e200"; }, kStripStockRefused},
  };
  for (const auto& [change, refusal] : cases) {
    TempFolder folder;
    JobSettings job;
    job.gcodeFileName = folder.File("strip.nc");
    change(job);
    RecordingFront front;
    EXPECT_EQ(GenerateCalibrationStrip(job, front, MachineLimits{}).lines, 0);
    ASSERT_EQ(front.messages.size(), 1u);
    EXPECT_EQ(front.messages[0].second, refusal);
    EXPECT_TRUE(folder.Names().empty());
  }
}

// ---- The fit ---------------------------------------------------------------

// A backlit photo of a strip of `cells` cells cut `depth` mm deep into
// `stock` mm, of transmittance t1, as a camera takes it: stray light (a
// share of the thinnest cell's light added everywhere), vignetting (the
// light falls by `vignette` towards the corners), a warm light, the sRGB
// curve, noise of `noise` levels, dark ridges between the cells.
struct PhotoScene {
  double t1 = 0.5;
  int cells = 10;
  double depth = 2.5, stock = 3.3;
  double exposure = 0.8;  // linear light of the thinnest cell's middle
  double stray = 0.02;
  double vignette = 0.08;
  double noise = 2;
  int cellPixels = 48;
  unsigned seed = 1;
};

struct RenderedPhoto {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

RenderedPhoto Render(const PhotoScene& s) {
  RenderedPhoto p;
  p.width = s.cells * s.cellPixels;
  p.height = s.cellPixels;
  p.rgb.resize(size_t(p.width) * p.height * 3);
  std::mt19937 random(s.seed);
  std::normal_distribution<double> noise(0, s.noise);
  const double thinnest = std::pow(s.t1, s.stock - s.depth);
  const double tint[3] = {1, 0.93, 0.8};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int k = x / s.cellPixels;
      const double t = s.stock - s.depth * k / (s.cells - 1);
      // Radial about the photo's centre, its ends at distance 1.
      const double dx = (x + 0.5) / p.width * 2 - 1, dy = ((y + 0.5) / p.height * 2 - 1) * p.height / p.width;
      const double r2 = dx * dx + dy * dy;
      double light = s.exposure * (std::pow(s.t1, t) + s.stray * thinnest) / thinnest * (1 - s.vignette * r2);
      if (x % s.cellPixels < 2) light *= 0.3;  // the wall between two cells
      for (int ch = 0; ch < 3; ++ch) {
        const double l = std::min(1.0, light * tint[ch]);
        const double srgb = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        const double v = std::round(srgb * 255 + noise(random));
        p.rgb[(size_t(y) * p.width + x) * 3 + ch] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      }
    }
  }
  return p;
}

void WritePhoto(const RenderedPhoto& p, const std::string& fileName) {
  if (fileName.ends_with(".png")) {
    PngLayout layout;
    layout.width = p.width;
    layout.height = p.height;
    layout.colourType = 2;
    layout.samples.assign(p.rgb.begin(), p.rgb.end());
    WriteFile(fileName, BuildPng(layout));
  } else {
    WriteFile(fileName, jpegfixture::EncodeJpeg(
                            p.width, p.height, 3, JCS_RGB, JCS_YCbCr,
                            [&](int x, int y, int ch) { return p.rgb[(size_t(y) * p.width + x) * 3 + ch]; }, 85));
  }
}

JobSettings FitJob(const PhotoScene& s) {
  JobSettings job;
  job.depthAtMaxBrightness = FormatFixed(s.depth, 4, '.');
  job.toolpath.stockThickness = FormatFixed(s.stock, 4, '.');
  job.toolpath.stripSteps = std::to_string(s.cells);
  return job;
}

// Photos rendered with stray light, vignetting and noise, as PNG and as
// JPEG: the fit comes within 5 % of the true transmittance.
TEST(LightFit, RenderedPhotosFitWithinFivePercent) {
  TempFolder folder;
  double worst = 0;
  for (const double t1 : {0.3, 0.5, 0.72, 0.87}) {
    for (const int cells : {5, 10, 20}) {
      for (const char* type : {".png", ".jpg"}) {
        PhotoScene s;
        s.t1 = t1;
        s.cells = cells;
        s.cellPixels = cells == 20 ? 32 : 48;
        s.seed = static_cast<unsigned>(t1 * 100 + cells);
        const std::string name = folder.File("strip" + std::to_string(cells) + "_" + std::to_string(t1) + type);
        WritePhoto(Render(s), name);
        const LightFit fit = FitLightFromFile(name, FitJob(s));
        const double error = std::fabs(fit.transmittance - t1) / t1;
        worst = std::max(worst, error);
        EXPECT_LT(error, 0.05) << name << ": " << fit.transmittance;
        std::printf("T1 %.2f, %2d cells, %s: fitted %.4f (%+.2f %%), residual %.2f %%, stray %.1f %%, vignetting %.1f %%\n",
                    t1, cells, type, fit.transmittance, (fit.transmittance - t1) / t1 * 100, fit.residual * 100,
                    fit.strayShare * 100, fit.vignetting * 100);
      }
    }
  }
  std::printf("worst error %.2f %%\n", worst * 100);
}

TEST(LightFit, MeterReadingsFitExactly) {
  TempFolder folder;
  // Thickness in inches with --inches; a title line, a comment, CR LF.
  std::string csv = "thickness,brightness\r\n# light meter, lux\r\n";
  for (int k = 0; k < 6; ++k) {
    const double mm = 0.8 + 0.5 * k;
    char line[64];
    std::snprintf(line, sizeof line, "%.9f, %.9f\r\n", mm / 25.4, 1200 * std::pow(0.62, mm) + 15);
    csv += line;
  }
  WriteFile(folder.File("meter.csv"), csv);
  JobSettings job;
  job.inches = true;
  job.depthAtMaxBrightness = "0.1";
  const LightFit fit = FitLightFromFile(folder.File("meter.csv"), job);
  EXPECT_NEAR(fit.transmittance, 0.62, 1e-6);
  EXPECT_NEAR(fit.stray, 15, 1e-3);
  EXPECT_LT(fit.residual, 1e-6);
  const std::string report = LightFitReport(fit, job);
  EXPECT_NE(report.find("Transmittance = 0.62 per mm\n"), std::string::npos) << report;
  EXPECT_NE(report.find("--transmittance=0.62\n"), std::string::npos) << report;
  // 0.62^-2.54 : 1 for a depth of 0.1 in.
  char contrast[64];
  std::snprintf(contrast, sizeof contrast, "= %.2f : 1 (over 2.54 mm", std::pow(0.62, -2.54));
  EXPECT_NE(report.find(contrast), std::string::npos) << report;
}

// Swaps columns from..to-1 of a photo end for end (`mirror`), or its two
// halves.
void Swap(RenderedPhoto& p, int from, int to, bool mirror) {
  const int half = (to - from) / 2;
  for (int y = 0; y < p.height; ++y) {
    for (int i = 0; i < half; ++i) {
      const int a = from + i, b = mirror ? to - 1 - i : from + half + i;
      for (int ch = 0; ch < 3; ++ch) {
        std::swap(p.rgb[(size_t(y) * p.width + a) * 3 + ch], p.rgb[(size_t(y) * p.width + b) * 3 + ch]);
      }
    }
  }
}

// Photos and readings that cannot be fitted say why.
TEST(LightFit, BadPhotosAndReadingsAreNamed) {
  struct Case {
    const char* name;
    void (*scene)(PhotoScene&);
    void (*photo)(RenderedPhoto&);  // a change after rendering
    const char* file;  // a CSV's text, when not a photo
    const char* message;
  };
  const Case cases[] = {
      {"saturated", [](PhotoScene& s) { s.exposure = 1.6; }, nullptr, nullptr, "of 10 is saturated"},
      {"too dark", [](PhotoScene& s) { s.exposure = 0.01; }, nullptr, nullptr, "Cell 1 of 10 is too dark to measure"},
      {"turned round", [](PhotoScene&) {}, [](RenderedPhoto& p) { Swap(p, 0, p.width, true); }, nullptr,
       "the photo seems turned round"},
      {"two cells swapped", [](PhotoScene&) {}, [](RenderedPhoto& p) { Swap(p, 3 * 48, 5 * 48, false); }, nullptr,
       "do not get brighter as they get thinner: cell 5 (2.1889 mm) is darker than cell 4 (2.4667 mm)"},
      {"too small", [](PhotoScene& s) { s.cellPixels = 3; }, nullptr, nullptr, "The photo is too small"},
      {"meter: light rising", nullptr, nullptr, "1,50\n2,60\n3,20\n",
       "The light does not fall as the stock gets thicker: 2.0000 mm"},
      {"meter: two readings", nullptr, nullptr, "1,50\n2,20\n", "At least 3 readings"},
      {"meter: no number", nullptr, nullptr, "1,50\n2,x\n3,20\n", "line 2 is not \"thickness,brightness\""},
      {"meter: no light", nullptr, nullptr, "1,50\n2,0\n3,-1\n", "A light reading is not above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    PhotoScene s;
    std::string name;
    if (c.scene) {
      c.scene(s);
      RenderedPhoto photo = Render(s);
      if (c.photo) c.photo(photo);
      name = folder.File("photo.png");
      WritePhoto(photo, name);
    } else {
      name = folder.File("meter.csv");
      WriteFile(name, std::string(c.file));
    }
    try {
      FitLightFromFile(name, FitJob(s));
      ADD_FAILURE() << "fitted";
    } catch (const LightFitError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// ---- The tone controls ---------------------------------------------------

// The depth each brightness is cut to, from the last pass's intended
// surface: pixels at brightness 0, 153, 306, 459, 612 and 765 (f = 0, 0.2,
// 0.4, 0.6, 0.8, 1).
std::vector<double> ToneDepths(const JobSettings& job) {
  BrightnessRaster b;
  b.width = 6;
  b.height = 1;
  b.values = {0, 153, 306, 459, 612, 765};
  const CutterTruePlan plan = PlanWithToolpathOptions(job, b);
  const LargeVector<double> z = PassIntended(b, plan.params, plan.options, plan.params.passCount - 1);
  return std::vector<double>(z.begin(), z.end());
}

TEST(ToneControls, DepthsAsWorkedByHand) {
  struct Case {
    const char* name;
    ToneCurve tone;
    const char *gamma, *contrast, *brightness;
    std::vector<double> depths;  // of f = 0.2, 0.4, 0.6, 0.8 and 1
  };
  // Linear: depth = 2.5 x f'. Light (transmittance 0.5, stock 3.3 mm,
  // depth 2.5 mm): thickness = ln(0.5^3.3 + (0.5^0.8 - 0.5^3.3) x f'^gamma)
  // / ln 0.5, depth = 3.3 - thickness, worked to 30 digits.
  const Case cases[] = {
      {"linear, contrast 1.5, brightness -0.1: f' = 0, 0.25, 0.55, 0.85, 1", ToneCurve::Linear, "2.2", "1.5", "-0.1",
       {0, 0.625, 1.375, 2.125, 2.5}},
      {"linear, brightness 0.3: f' = 0.5, 0.7, 0.9, 1, 1", ToneCurve::Linear, "2.2", "1", "0.3",
       {1.25, 1.75, 2.25, 2.5, 2.5}},
      {"linear, contrast 0: every grey at f' = 0.5", ToneCurve::Linear, "2.2", "0", "0", {1.25, 1.25, 1.25, 1.25, 1.25}},
      {"light, gamma 1", ToneCurve::Light, "1", "1", "0", {NAN, 1.51739750434592755, NAN, 2.24046191928609971, 2.5}},
      {"light, gamma 0.5 at f = 0.6", ToneCurve::Light, "0.5", "1", "0", {NAN, NAN, 2.20388515140134580, NAN, 2.5}},
      {"light, gamma 3 at f = 0.2", ToneCurve::Light, "3", "1", "0", {0.0527703807243555101, NAN, NAN, NAN, 2.5}},
      {"light, gamma 1, contrast 2, brightness 0.1: f' = 0, 0.4, 0.8, 1, 1", ToneCurve::Light, "1", "2", "0.1",
       {0, 1.51739750434592755, 2.24046191928609971, 2.5, 2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobSettings job;
    job.depthAtMaxBrightness = "2.5";
    job.depthOfCut = "1.5";  // two passes, the last reaching every unit
    job.toolpath.tone = c.tone;
    job.toolpath.gamma = c.gamma;
    job.toolpath.contrast = c.contrast;
    job.toolpath.brightness = c.brightness;
    const std::vector<double> z = ToneDepths(job);
    EXPECT_EQ(z[0], 0);  // black stays uncut
    for (size_t i = 0; i < 5; ++i) {
      if (std::isnan(c.depths[i])) continue;
      EXPECT_NEAR(-z[i + 1], c.depths[i], 1e-12) << "f = " << 0.2 * (i + 1);
    }
  }
}

// At their defaults the controls change nothing: the same depths, to the bit,
// whether typed or left alone.
TEST(ToneControls, DefaultsTypedChangeNothing) {
  for (ToneCurve tone : {ToneCurve::Linear, ToneCurve::Light}) {
    JobSettings job;
    job.depthOfCut = "1.5";
    job.toolpath.tone = tone;
    const std::vector<double> plain = ToneDepths(job);
    job.toolpath.gamma = "2.20";
    job.toolpath.contrast = "1.0";
    job.toolpath.brightness = "-0";
    EXPECT_EQ(ToneDepths(job), plain);
  }
}

TEST(ToneControls, ValuesOutOfRangeAreRefused) {
  const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
      {"0", "1", "0", kGammaRefused},      {"-1", "1", "0", kGammaRefused}, {"x", "1", "0", kGammaRefused},
      {"2.2", "-0.5", "0", kContrastRefused}, {"2.2", "1", "1.5", kBrightnessRefused},
      {"2.2", "1", "nan", kBrightnessRefused},
  };
  for (const auto& [gamma, contrast, brightness, refusal] : cases) {
    JobSettings job;
    job.toolpath.tone = ToneCurve::Light;
    job.toolpath.gamma = gamma;
    job.toolpath.contrast = contrast;
    job.toolpath.brightness = brightness;
    try {
      ReadToolpathOptionValues(job);
      ADD_FAILURE() << gamma << " " << contrast << " " << brightness;
    } catch (const ToolpathOptionRefusal& e) {
      EXPECT_STREQ(e.what(), refusal);
    }
  }
}

}  // namespace
