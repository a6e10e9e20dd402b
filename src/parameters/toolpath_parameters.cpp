/*
 * Works out the numbers of a toolpath from the job's fields and the picture's size. Each text goes
 * through ReadJobNumber, which falls back on RunFieldDefault, into JobNumbers, and
 * DeriveParameters turns those into steps, heights and passes. It refuses a negative clearance or
 * an unusable depth of cut itself; CheckStepPerPixel and CheckDeepestPass judge the finished
 * parameters and have to be called separately.
 */
#include "parameters/toolpath_parameters.h"

#include <cmath>
#include <limits>

#include "base/checked_math.h"
#include "base/numeric_fields.h"

namespace litho {

double ReadJobNumber(const JobSettings& job, std::string JobSettings::*field) {
  return TextToFloatOrDefault(job.*field, RunFieldDefault(field, job), job.decimalSeparator);
}

JobNumbers ReadJobNumbers(const JobSettings& job) {
  JobNumbers n;
  n.dimension = ReadJobNumber(job, &JobSettings::dimension);
  n.toolDiameter = ReadJobNumber(job, &JobSettings::toolDiameter);
  n.bottomLeftX = ReadJobNumber(job, &JobSettings::bottomLeftX);
  n.bottomLeftY = ReadJobNumber(job, &JobSettings::bottomLeftY);
  n.depthAtMaxBrightness = ReadJobNumber(job, &JobSettings::depthAtMaxBrightness);
  n.workZ = ReadJobNumber(job, &JobSettings::workZ);
  n.clearance = ReadJobNumber(job, &JobSettings::clearance);
  n.feedrate = ReadJobNumber(job, &JobSettings::feedrate);
  n.depthOfCut = ReadJobNumber(job, &JobSettings::depthOfCut);
  return n;
}

ToolpathParameters DeriveParameters(const JobSettings& job, int width, int height, int maxBrightness) {
  return DeriveParameters(ReadJobNumbers(job), job.widthSpecified, width, height, maxBrightness);
}

ToolpathParameters DeriveParameters(const JobNumbers& numbers, bool widthSpecified, int width, int height,
                                    int maxBrightness) {
  ToolpathParameters p;
  p.numbers = numbers;
  const JobNumbers& n = p.numbers;
  p.width = width;
  p.height = height;
  p.maxBrightness = maxBrightness;

  // Step per pixel: the difference is stored before the division.
  const double span = StoreDouble(Extended(n.dimension) - n.toolDiameter);
  // A dimension of 100, a tool diameter of 10 and 450 pixels give 90 / 450 = 0.2. The origin below
  // is moved in by the other half of the reckoning, the tool's radius.
  p.stepPerPixel = StoreDouble(CheckedDivide(span, widthSpecified ? width : height));
  p.originX = StoreDouble(Extended(n.toolDiameter) * 0.5L + n.bottomLeftX);
  p.originY = StoreDouble(Extended(n.toolDiameter) * 0.5L + n.bottomLeftY);
  p.topY = StoreDouble(Extended(height) * p.stepPerPixel + p.originY);

  double perUnit = StoreDouble(CheckedDivide(n.depthAtMaxBrightness, maxBrightness));
  // Never positive, so a depth typed as 2.5 or as -2.5 cuts downwards alike.
  p.depthPerUnit = perUnit > 0 ? -perUnit : perUnit;

  // Below the work the retract plane would have rapids cut through it.
  if (n.clearance < 0) throw RunRefusal(kClearanceNegative);
  p.clearanceZ = StoreDouble(Extended(n.workZ) + n.clearance);
  p.retractZ = StoreDouble(Extended(n.clearance) * 10 + n.workZ);

  const double magnitude = n.depthAtMaxBrightness < 0 ? -n.depthAtMaxBrightness : n.depthAtMaxBrightness;
  // Passes: count how often the cut step must be added to the depth before
  // nothing is left, with every sum stored as a double.
  const double cutStep = n.depthOfCut > 0 ? -n.depthOfCut : n.depthOfCut;
  if (magnitude > 0) {
    // A step that leaves the remainder unchanged would count for ever.
    if (cutStep == 0) throw DepthOfCutRefusal(kDepthOfCutZero);
    // The quotient bounds the counting loop below, which takes one turn per pass.
    if (StoreDouble(Extended(magnitude) + cutStep) == magnitude ||
        Extended(magnitude) / -Extended(cutStep) > Extended(kMaxPassCount)) {
      throw DepthOfCutRefusal(kDepthOfCutTooSmall);
    }
  }
  // A depth of 2.5 with a cut of 0.7 leaves 1.8, 1.1, 0.4 and then less than nothing: 4 passes. A
  // zero depth gives none.
  int64_t passes = 0;
  double remainder = magnitude;
  while (remainder > 0) {
    ++passes;
    remainder = StoreDouble(Extended(remainder) + cutStep);
  }
  p.passCount = passes;

  // Units per pass from the unrounded extended quotient, truncated.
  const Extended units = std::trunc(CheckedDivide(cutStep, p.depthPerUnit));
  constexpr Extended kMax = std::numeric_limits<int32_t>::max();
  constexpr Extended kMin = std::numeric_limits<int32_t>::min();
  // Clamped before the cast, since converting a value outside int32_t's range is undefined. With
  // 2.5 over 255 brightnesses, a cut of 0.7 is 71.4 units, kept as 71.
  p.unitsPerPass = units >= kMax ? std::numeric_limits<int32_t>::max()
                   : units <= kMin ? std::numeric_limits<int32_t>::min()
                                   : static_cast<int32_t>(units);
  return p;
}

double RunFieldDefault(std::string JobSettings::*field, const JobSettings& job) {
  if (field == &JobSettings::feedrate) return 800;
  if (field == &JobSettings::clearance) return 1;
  if (field == &JobSettings::dimension) return 100;
  if (field == &JobSettings::depthAtMaxBrightness) return 2.5;
  if (field == &JobSettings::depthOfCut) {
    // The depth's own default is a constant, so this call back into ReadJobNumber goes no deeper.
    // An empty depth of cut thus equals the whole depth and gives one pass.
    const double depth = ReadJobNumber(job, &JobSettings::depthAtMaxBrightness);
    return depth < 0 ? -depth : depth;
  }
  return 0;  // tool diameter, bottom left X and Y, work Z
}

// Truncated units per pass add up to a shortfall over many passes; more than 1 % of the brightness
// range is refused. At 1.5 units cut down to 1, some 170 passes reach only about 170 of 255. A
// single pass is exempt.
void CheckDeepestPass(const ToolpathParameters& p) {
  const int64_t units = p.unitsPerPass;
  if (p.passCount <= 1 || units >= p.maxBrightness) return;
  const int64_t reached = p.passCount * units;  // below 765 x kMaxPassCount
  if (reached * 100 < int64_t{99} * p.maxBrightness) throw DepthOfCutRefusal(kDepthOfCutTooSmall);
}

void CheckStepPerPixel(const ToolpathParameters& p) {
  // Written as a negation so that NaN is refused too, along with a tool as wide as the dimension
  // or wider.
  if (!(p.stepPerPixel > 0)) throw RunRefusal(kStepNotPositive);
}

}  // namespace litho
