/*
 * Reads the toolpath's option texts into numbers, each checked against its range, and derives what
 * depends on several of them: the stepover for a scallop height, the number of positions across
 * the picture, the depth for each brightness, the calibration strip's cells and the roughing
 * values. ReadToolpathOptionValues drives most of this and fills one ToolpathOptionValues in an
 * order that matters, since later steps read fields set by earlier ones. Sums and quotients are
 * mostly worked in extended precision and rounded to a double at the end. A text that cannot be
 * taken throws ToolpathOptionRefusal.
 */
#include "parameters/option_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "base/checked_math.h"
#include "base/numeric_fields.h"
#include "parameters/job_readers.h"

namespace litho {

namespace {

double Magnitude(double v) { return v < 0 ? -v : v; }

}  // namespace

ToolpathOptionValues ReadToolpathOptionValues(const JobSettings& job) {
  const ToolpathOptions& in = job.toolpath;
  const char sep = job.decimalSeparator;
  ToolpathOptionValues o;
  o.cutter = in.cutter;
  o.tone = in.tone;
  o.spindleOn = in.spindleOn;
  o.inches = job.inches;
  o.finish = in.finish;
  // A scallop height takes precedence: the stepover text is then not even read, and the stepover
  // is worked out below.
  if (!in.stepover.empty() && in.scallop.empty()) {
    o.stepoverGiven = true;
    if (!ReadTypedNumber(in.stepover, sep, o.stepover) || !(o.stepover > 0)) throw ToolpathOptionRefusal(kStepoverRefused);
  }
  // The numbers of the cutter's own that its shape takes, each by its rule.
  auto uses = [&](CutterParameter p) { return in.cutter && ShapeInfo(*in.cutter).Uses(p); };
  // Texts the chosen shape does not use are not read, so a bad one left there refuses nothing.
  // With no cutter chosen, none of the three is read.
  if (uses(CutterParameter::TipRadius)) {
    const double shank = ReadJobNumber(job, &JobSettings::toolDiameter);
    // The tip may be as wide as the shank but no wider: with a tool diameter of 6, a tip radius of
    // 3 passes and 3.1 is refused.
    if (!ReadTypedNumber(in.tipRadius, sep, o.tipRadius) || !(o.tipRadius > 0) ||
        !(Extended(o.tipRadius) * 2 <= Extended(shank))) {
      throw ToolpathOptionRefusal(kTipRadiusRefused);
    }
  }
  if (uses(CutterParameter::TaperAngle)) {
    if (!ReadTypedNumber(in.taperAngle, sep, o.taperAngle) || !(o.taperAngle > 0 && o.taperAngle < 45)) {
      throw ToolpathOptionRefusal(kTaperAngleRefused);
    }
  }
  if (uses(CutterParameter::VeeAngle)) {
    if (!ReadTypedNumber(in.veeAngle, sep, o.veeAngle) || !(o.veeAngle > 0 && o.veeAngle < 180)) {
      throw ToolpathOptionRefusal(kVeeAngleRefused);
    }
  }
  if (!in.scallop.empty()) {
    if (!ReadTypedNumber(in.scallop, sep, o.scallop) || !(o.scallop > 0)) throw ToolpathOptionRefusal(kScallopRefused);
    // Must come after the tip radius and the angles are read, because the cutter's profile is
    // built from those fields of o.
    o.stepover = ScallopStepover(o, ReadJobNumber(job, &JobSettings::toolDiameter), o.scallop);
    o.stepoverGiven = true;
    o.scallopGiven = true;
  }
  if (in.spindleOn) {
    if (!ReadTypedNumber(in.spindleDelay, sep, o.spindleDelay) || !(o.spindleDelay >= 0 && o.spindleDelay <= 3600)) {
      throw ToolpathOptionRefusal(kSpindleDelayRefused);
    }
  }
  // The tone controls are read only when their texts are not the defaults,
  // so that a default never depends on the reading of a number.
  if (in.contrast != ToolpathOptions().contrast &&
      (!ReadTypedNumber(in.contrast, sep, o.contrast) || !(o.contrast >= 0 && o.contrast <= 100))) {
    throw ToolpathOptionRefusal(kContrastRefused);
  }
  if (in.brightness != ToolpathOptions().brightness &&
      (!ReadTypedNumber(in.brightness, sep, o.brightness) || !(o.brightness >= -1 && o.brightness <= 1))) {
    throw ToolpathOptionRefusal(kBrightnessRefused);
  }
  if (in.tone == ToneCurve::Light && in.gamma != ToolpathOptions().gamma &&
      (!ReadTypedNumber(in.gamma, sep, o.gamma) || !(o.gamma >= 0.01 && o.gamma <= 100))) {
    throw ToolpathOptionRefusal(kGammaRefused);
  }
  if (in.tone == ToneCurve::Light) {
    if (!ReadTypedNumber(in.transmittance, sep, o.transmittance) || !(o.transmittance > 0 && o.transmittance < 1)) {
      throw ToolpathOptionRefusal(kTransmittanceRefused);
    }
    // The depth may be typed with a minus sign; its size is what counts.
    const double depth = Magnitude(ReadJobNumber(job, &JobSettings::depthAtMaxBrightness));
    if (in.stockThickness.empty()) {
      o.stockThickness = StoreDouble(Extended(depth) + (job.inches ? 0.8L / kMillimetresPerInch : 0.8L));
    } else if (!ReadTypedNumber(in.stockThickness, sep, o.stockThickness) || !(o.stockThickness > depth)) {
      throw ToolpathOptionRefusal(kStockThicknessRefused);
    }
    // Needs the transmittance and stock thickness set just above, and tests whether the curve
    // still reaches the full depth with them.
    if (!LightToneTellsApart(o, depth, job.inches)) throw ToolpathOptionRefusal(kLightToneRefused);
  }
  if (in.calibrationStrip > 0) {
    // ReadStripLayout reads the job's texts afresh, so a strip is checked in full here even when
    // the tone is not Light.
    const StripLayout strip = ReadStripLayout(job);
    o.stripThickness = strip.thickness;
    o.stripCellSize = strip.cellSize;
  }
  if (!in.roughDiameter.empty()) ReadRoughingValues(job, o);
  return o;
}

namespace {

// Rows 2 sqrt(2 R H - H^2) apart meet H above the tips, half way; at H = R
// they would be a ball's width apart, and past it meet no more.
double BallScallopStep(Extended r, Extended h) {
  // This also keeps the root's argument positive for h above 0. With r = 3 and h = 0.5 the rows
  // are 2 sqrt(3 - 0.25), about 3.32, apart.
  if (!(h < r)) throw ToolpathOptionRefusal(kScallopBallRefused);
  return StoreDouble(2 * std::sqrt(2 * r * h - h * h));
}

// One overload for each cutter shape, picked by Visit in ScallopStepover. A flat cutter is
// refused, as its flat bottom leaves no scallop to set a stepover by.
double ScallopStep(const FlatCutter&, double, Extended) { throw ToolpathOptionRefusal(kScallopCutterRefused); }
double ScallopStep(const BallCutter&, double toolDiameter, Extended h) {
  return BallScallopStep(Extended(toolDiameter) / 2, h);
}
// The ball here is the tip, so its radius counts and the tool diameter is ignored.
double ScallopStep(const TaperedCutter& c, double, Extended h) { return BallScallopStep(Extended(c.tipRadius), h); }
double ScallopStep(const VeeCutter& c, double toolDiameter, Extended h) {
  // The angle is the full one between the flanks; dividing by 360 instead of 180 gives half of it
  // in radians. At 90 degrees and h = 0.1 the stepover is 2 * 0.1 * tan 45, or 0.2.
  const Extended stepover = 2 * h * std::tan(Extended(c.veeAngle) * (std::numbers::pi_v<Extended> / 360));
  // Rows a tool diameter or more apart would lie beyond the reach of the flanks, so the height
  // could not be kept.
  if (!(stepover < Extended(toolDiameter))) throw ToolpathOptionRefusal(kScallopVeeRefused);
  return StoreDouble(stepover);
}

}  // namespace

double ScallopStepover(const ToolpathOptionValues& o, double toolDiameter, double scallop) {
  if (!o.cutter) throw ToolpathOptionRefusal(kScallopCutterRefused);
  const Extended h = scallop;
  return OptionsCutter(*o.cutter, toolDiameter, o).Visit([&](const auto& c) { return ScallopStep(c, toolDiameter, h); });
}

CutterProfile OptionsCutter(CutterKind kind, double toolDiameter, const ToolpathOptionValues& o) {
  CutterProfile c;
  c.kind = kind;
  c.radius = toolDiameter * 0.5;
  c.veeAngle = o.veeAngle;
  c.tipRadius = o.tipRadius;
  c.taperAngle = o.taperAngle;
  return c;
}

int StepoverPositions(const JobSettings& job, int width, int height, double stepover) {
  return StepoverPositions(ReadJobNumbers(job), job.widthSpecified, width, height, stepover);
}

// Gives the positions along the side whose size was specified, or 0 when the picture's own pixels
// are to be used. The tool's centre travels the dimension less one tool diameter: 103 with a tool
// of 3 leaves a span of 100.
int StepoverPositions(const JobNumbers& n, bool widthSpecified, int width, int height, double stepover) {
  const double span = StoreDouble(Extended(n.dimension) - n.toolDiameter);
  const int given = widthSpecified ? width : height;
  const double step = StoreDouble(CheckedDivide(span, given));
  // A stepover no larger than the pixel step needs no resampling: a span of 100 over 500 pixels
  // gives a step of 0.2, so only a stepover above 0.2 goes on.
  if (!(stepover > step)) return 0;
  // The quotient is below `given` (the stepover is larger than the step).
  const Extended positions = std::floor(Extended(span) / stepover + 0.5L);
  // Rounded to the nearest count, then held between 1 and given before the cast: a span of 100 at
  // a stepover of 0.5 makes 200 positions.
  int count = positions < 1 ? 1 : static_cast<int>(std::min<Extended>(positions, given));
  // The other side gets one position at least; so that one does not stand
  // for a shorter side than the picture's, the given side takes at least
  // round(given / other) positions, keeping the picture's proportions.
  const int64_t other = widthSpecified ? height : width;
  if (other > 0 && other < given) {
    // Integer rounding of given / other, halves upwards: 500 by 100 gives (1000 + 100) / 200 = 5,
    // so a huge stepover still leaves 5 positions.
    const int64_t least = (2 * int64_t{given} + other) / (2 * other);
    // Happens when the other side is a single pixel, where least equals given.
    if (least >= given) return 0;  // as many as the picture's own: used as it is
    count = std::max<int>(count, static_cast<int>(least));
  }
  return count;
}

// Light through x mm of stock falls to transmittance to the power x. Each brightness is given a
// share of the light between the uncut stock's and the deepest cut's, and the logarithm turns that
// light back into a thickness. With stock 3.8 mm, depth 3 mm and transmittance 0.5, the light runs
// from about 0.072 to 0.574; full brightness leaves 0.8 mm, a depth of 3.
std::vector<double> LightToneDepths(const ToolpathOptionValues& o, double depthAtMaxBrightness, bool inches,
                                    int maxBrightness) {
  const Extended toMm = inches ? kMillimetresPerInch : 1;
  const Extended s = Extended(o.stockThickness) * toMm;
  const Extended d = Extended(Magnitude(depthAtMaxBrightness)) * toMm;
  const Extended t1 = o.transmittance;
  const Extended tMin = std::pow(t1, s);
  const Extended tMax = std::pow(t1, s - d);
  const Extended lnT1 = std::log(t1);
  // The gamma as typed, but 2.2 (the default) as the long double it always was.
  const Extended gamma = o.gamma == 2.2 ? 2.2L : Extended(o.gamma);
  const bool adjusted = ToneControlsInUse(o);
  // Entry 0 stays at depth 0 even when the brightness control is raised, as the loop starts at 1.
  // A maximum of 0 or less gives that entry alone.
  std::vector<double> depths(static_cast<size_t>(std::max(maxBrightness, 0)) + 1, 0.0);
  for (int b = 1; b <= maxBrightness; ++b) {
    Extended f = Extended(b) / maxBrightness;
    if (adjusted) f = AdjustedBrightness(o, f);
    const Extended t = tMin + (tMax - tMin) * std::pow(f, gamma);
    const Extended thickness = std::log(t) / lnT1;
    // Rounding can make the thickness a hair more than the stock; the clamp keeps such a depth
    // from turning negative.
    depths[b] = StoreDouble(std::max<Extended>(0, s - thickness) / toMm);
  }
  return depths;
}

// Checks that the light curve can be computed with the numbers given, by seeing whether its
// brightest end comes back to the depth asked for.
bool LightToneTellsApart(const ToolpathOptionValues& o, double depthAtMaxBrightness, bool inches) {
  const Extended toMm = inches ? kMillimetresPerInch : 1;
  const Extended throughStock = std::pow(Extended(o.transmittance), Extended(o.stockThickness) * toMm);
  // Below the smallest normal number the light loses digits or becomes 0, whose logarithm is no
  // use as a thickness.
  if (!(throughStock >= std::numeric_limits<Extended>::min())) return false;
  // Brightness 1 of 1 is the curve's end, before the tone controls move it.
  ToolpathOptionValues plain = o;
  // With the controls left in, a lowered brightness would move the end and fail a sound curve.
  plain.contrast = 1;
  plain.brightness = 0;
  const double end = LightToneDepths(plain, depthAtMaxBrightness, inches, 1)[1];
  constexpr Extended kHalfStep = 0.00005L;  // of the 4 decimals written
  const Extended miss = Extended(end) - Magnitude(depthAtMaxBrightness);
  // Written as two comparisons that must both hold, so a NaN from the curve gives false.
  return miss <= kHalfStep && miss >= -kHalfStep;
}

bool ToneControlsInUse(const ToolpathOptionValues& o) { return o.contrast != 1 || o.brightness != 0; }

long double AdjustedBrightness(const ToolpathOptionValues& o, long double f) {
  // Contrast stretches about the middle grey and brightness then shifts: contrast 2 and brightness
  // 0.1 take 0.6 to 0.2 + 0.5 + 0.1 = 0.8. The clamp that follows also keeps the base of the gamma
  // power from being negative.
  const Extended v = Extended(o.contrast) * (f - 0.5L) + 0.5L + Extended(o.brightness);
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

// Depth in proportion to the adjusted brightness: with the controls at rest, 51 of 255 at a depth
// of 3 gives 0.6. Entry 0 stays 0 here as well.
std::vector<double> LinearToneDepths(const ToolpathOptionValues& o, double depthAtMaxBrightness, int maxBrightness) {
  const Extended d = Magnitude(depthAtMaxBrightness);
  std::vector<double> depths(static_cast<size_t>(std::max(maxBrightness, 0)) + 1, 0.0);
  for (int b = 1; b <= maxBrightness; ++b) {
    depths[b] = StoreDouble(AdjustedBrightness(o, Extended(b) / maxBrightness) * d);
  }
  return depths;
}

int ReadStripSteps(const JobSettings& job) {
  double steps = 0;
  // The range is tested before the cast, so the value fits an int, and a fraction such as 8.5 is
  // refused rather than cut off.
  if (!ReadTypedNumber(job.toolpath.stripSteps, job.decimalSeparator, steps) || !(steps >= kMinStripSteps) ||
      !(steps <= kMaxStripSteps) || steps != std::floor(steps)) {
    throw ToolpathOptionRefusal(kStripStepsRefused);
  }
  return static_cast<int>(steps);
}

StripLayout ReadStripLayout(const JobSettings& job) {
  const char sep = job.decimalSeparator;
  StripLayout s;
  s.cells = ReadStripSteps(job);
  const double dimension = ReadJobNumber(job, &JobSettings::dimension);
  if (!(dimension > 0) || !std::isfinite(dimension)) throw ToolpathOptionRefusal(kStripDimensionRefused);
  const double depth = ReadJobNumber(job, &JobSettings::depthAtMaxBrightness);
  s.depth = depth < 0 ? -depth : depth;
  if (!(s.depth > 0) || !std::isfinite(s.depth)) throw ToolpathOptionRefusal(kStripDepthRefused);
  // The cells share the whole dimension evenly: 100 in 8 cells makes each 12.5.
  s.cellSize = StoreDouble(Extended(dimension) / s.cells);
  // The stock as the light tone curve reads it.
  if (job.toolpath.stockThickness.empty()) {
    s.stock = StoreDouble(Extended(s.depth) + (job.inches ? 0.8L / kMillimetresPerInch : 0.8L));
  } else if (!ReadTypedNumber(job.toolpath.stockThickness, sep, s.stock) || !(s.stock > s.depth) ||
             !std::isfinite(s.stock)) {
    throw ToolpathOptionRefusal(kStockThicknessRefused);
  }
  // Its thickness is written in the header's comments, which must stay
  // short lines.
  if (!(s.stock < 10000)) throw ToolpathOptionRefusal(kStripStockRefused);
  for (int k = 0; k < s.cells; ++k) {
    // There is one interval fewer than cells, so the first cell is the whole stock and the last is
    // cut to full depth: stock 3.8, depth 3 and 4 cells give 3.8, 2.8, 1.8 and 0.8.
    s.thickness.push_back(StoreDouble(Extended(s.stock) - Extended(s.depth) * k / (s.cells - 1)));
  }
  return s;
}

// Fills only the roughing fields of o, so it can be called on a fresh one, as
// CutOutDefaultDiameter does. Call it only when the roughing diameter has a text; an empty one is
// refused, not defaulted.
void ReadRoughingValues(const JobSettings& job, ToolpathOptionValues& o) {
  const ToolpathOptions& in = job.toolpath;
  const char sep = job.decimalSeparator;
  o.roughing = true;
  if (!ReadTypedNumber(in.roughDiameter, sep, o.roughDiameter) || !(o.roughDiameter > 0) ||
      !std::isfinite(o.roughDiameter)) {
    throw ToolpathOptionRefusal(kRoughDiameterRefused);
  }
  if (in.roughStepover.empty()) {
    // 40 % of the cutter's width: a diameter of 6 gives 2.4. A typed stepover may go up to the
    // full diameter, but no further, or strips would be left between the rows.
    o.roughStepover = StoreDouble(Extended(o.roughDiameter) * 0.4L);
  } else if (!ReadTypedNumber(in.roughStepover, sep, o.roughStepover) || !(o.roughStepover > 0) ||
             !(o.roughStepover <= o.roughDiameter)) {
    throw ToolpathOptionRefusal(kRoughStepoverRefused);
  }
  if (!(o.roughStepover > 0)) throw ToolpathOptionRefusal(kRoughStepoverRefused);  // 40 % of a subnormal
  const double depth = std::fabs(ReadJobNumber(job, &JobSettings::depthAtMaxBrightness));
  if (in.roughDepthOfCut.empty()) {
    // With no text of its own, roughing takes the job's depth of cut without its sign, and a 0
    // there is refused because it would never get any deeper.
    o.roughDepthOfCut = std::fabs(ReadJobNumber(job, &JobSettings::depthOfCut));
    if (!(o.roughDepthOfCut > 0)) throw ToolpathOptionRefusal(kRoughDepthOfCutRefused);
  } else if (!ReadTypedNumber(in.roughDepthOfCut, sep, o.roughDepthOfCut) || !(o.roughDepthOfCut > 0)) {
    throw ToolpathOptionRefusal(kRoughDepthOfCutRefused);
  }
  // Limits the number of levels, which is about depth over depth of cut: 3 at 0.5 a level makes 6.
  // The job's own depth of cut is held to this limit too.
  if (Extended(depth) / o.roughDepthOfCut > Extended(kMaxRoughLevels)) {
    throw ToolpathOptionRefusal(kRoughDepthOfCutTooSmall);
  }
  if (in.stockToLeave.empty()) {
    // Each unit has its own round default; 0.012 inch is about 0.305 mm, not exactly 0.3.
    o.stockToLeave = job.inches ? 0.012 : 0.3;
  } else if (!ReadTypedNumber(in.stockToLeave, sep, o.stockToLeave) || !(o.stockToLeave >= 0) ||
             !std::isfinite(o.stockToLeave)) {
    throw ToolpathOptionRefusal(kStockToLeaveRefused);
  }
  if (o.stockToLeave == 0) o.stockToLeave = 0;  // -0 reads as 0
}

}  // namespace litho
