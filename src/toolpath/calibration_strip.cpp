#include "toolpath/calibration_strip.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/checked_math.h"
#include "toolpath/brightness.h"
#include "parameters/option_values.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

namespace {

// The colour of a grey whose brightness (red + green + blue) is `b`.
uint32_t ColourOfBrightness(int b) {
  const int r = std::min(b, 255);
  const int g = std::min(b - r, 255);
  return MakeColour(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b - r - g));
}

constexpr int kMaxStripPositions = 100000;

}  // namespace

StripRun MakeStripRun(const StripJob& typed) {
  const RunJob& job = typed.job;
  StripRun run;
  run.layout = job.strip.Get();
  const StripLayout& s = run.layout;
  const double dimension = job.numbers.dimension;
  const double toolDiameter = job.numbers.toolDiameter;
  if (!(toolDiameter < s.cellSize * 0.5)) throw ToolpathOptionRefusal(kStripCutterRefused);
  const Extended radius = toolDiameter > 0 ? Extended(toolDiameter) / 2 : 0;
  // The span the cutter's centre covers, as for a picture: Dimension less
  // the cutter.
  const Extended span = Extended(dimension) - (toolDiameter > 0 ? toolDiameter : 0);
  Extended positions = Extended(kStripPositionsPerCell) * s.cells;
  if (const std::optional<double>& stepover = typed.stepover.Get()) positions = std::floor(span / *stepover + 0.5L);
  if (!(positions >= 2 * s.cells) || !(positions <= kMaxStripPositions)) {
    throw ToolpathOptionRefusal(kStripStepoverRefused);
  }
  const int width = static_cast<int>(positions);
  const Extended step = span / width;
  // One cell high, overall: rows x step + the cutter.
  const int height = std::max(1, static_cast<int>(std::floor((s.cellSize - 2 * radius) / step + 0.5L)));

  run.job = *typed.stripRun;

  // Cell k's brightness is k x m, the brightest (N - 1) x m, so that the
  // depth of each is depth x k / (N - 1). The run's passes go down by whole
  // units of brightness, truncated from the depth of cut over the depth of
  // a unit, so the largest m whose passes reach the brightest cell is taken
  // (one that falls a unit short leaves the last cell a unit too thick).
  int m = kMaxPixelBrightness / (s.cells - 1);
  for (int tried = m; tried >= 1; --tried) {
    const ToolpathParameters p =
        DeriveParameters(run.job.numbers, run.job.widthSpecified, width, height, tried * (s.cells - 1));
    if (p.passCount * int64_t{p.unitsPerPass} >= int64_t{tried} * (s.cells - 1)) {
      m = tried;
      break;
    }
  }
  PictureRaster& pic = run.picture;
  pic.width = width;
  pic.height = height;
  std::vector<uint32_t> row(static_cast<size_t>(width));
  std::vector<int> cellPositions(static_cast<size_t>(s.cells), 0);
  for (int x = 0; x < width; ++x) {
    // The middle of position x's step, from the strip's left edge.
    const Extended at = radius + (Extended(x) + 0.5L) * step;
    const int k = std::clamp(static_cast<int>(std::floor(at / s.cellSize)), 0, s.cells - 1);
    ++cellPositions[static_cast<size_t>(k)];
    row[static_cast<size_t>(x)] = ColourOfBrightness(k * m);
  }
  for (int count : cellPositions) {
    if (count < 2) throw ToolpathOptionRefusal(kStripStepoverRefused);
  }
  pic.pixels.reserve(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) pic.pixels.insert(pic.pixels.end(), row.begin(), row.end());

  return run;
}

TimedRun GenerateCalibrationStrip(const StripJob& job, RunFront& front, const MachineLimits& machine,
                                  const RunOptions& options) {
  StripRun run;
  try {
    run = MakeStripRun(job);
  } catch (const RunRefusal& refusal) {
    front.ShowMessage(refusal.what(), kWarningCaption);
    front.ShowStatus(kConversionAborted);
    return TimedRun{};
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
  return GenerateTimedToolpath(run.job, std::move(run.picture), front, machine, options);
}

}  // namespace litho
