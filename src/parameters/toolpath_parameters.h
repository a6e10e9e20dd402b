#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "job/job_settings.h"

namespace litho {

// The numbers of a run, read from the field texts with their defaults.
struct JobNumbers {
  double toolDiameter = 0;
  double feedrate = 0;
  double bottomLeftX = 0;
  double bottomLeftY = 0;
  double workZ = 0;
  double clearance = 0;       // tool height above the work over black areas
  double dimension = 0;
  double depthAtMaxBrightness = 0;
  double depthOfCut = 0;
};

// Values derived once per run from the settings, the picture's size and its
// largest brightness. Lengths in the job's units.
struct ToolpathParameters {
  int width = 0;              // W, pixels
  int height = 0;             // H, pixels
  int maxBrightness = 0;      // of the brightest pixel, 1 to 765
  double stepPerPixel = 0;    // distance between neighbouring cutter positions
  double originX = 0;         // cutter-centre X of the left column
  double originY = 0;         // the bottom row lies one step above it
  double topY = 0;            // cutter-centre Y of the top row
  double depthPerUnit = 0;    // Z change per unit of brightness, never positive
  double clearanceZ = 0;      // tool Z over black pixels
  double retractZ = 0;        // the retract plane
  int64_t passCount = 0;      // complete passes over the picture
  int32_t unitsPerPass = 0;   // brightness units each pass may go deeper
  JobNumbers numbers;
};

// Settings that would make no sound program (a depth of cut that never
// finishes the passes, a retract plane inside the work, numbers no
// controller reads): refused like the checks before a run, with a "Warning"
// box, before anything is written.
class RunRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
using DepthOfCutRefusal = RunRefusal;  // the refusals of a depth of cut

inline constexpr const char* kDepthOfCutZero = "Depth of Cut must not be zero\n\nConversion Aborted.";
inline constexpr const char* kDepthOfCutTooSmall =
    "Depth of Cut is too small for the Depth at max Brightness\n\nConversion Aborted.";
inline constexpr const char* kClearanceNegative =
    "Tool Clearance over Black Areas must not be negative\n\nConversion Aborted.";
inline constexpr const char* kStepNotPositive =
    "Tool Diameter must be smaller than the Dimension\n\nConversion Aborted.";

// More passes than this is a typing slip, not a job.
inline constexpr int64_t kMaxPassCount = 10'000'000;

// The job's nine numbers as the run reads them: each field's text with
// TextToFloatOrDefault and RunFieldDefault's default.
JobNumbers ReadJobNumbers(const JobSettings& job);
// One of them: the field's text with its run default.
double ReadJobNumber(const JobSettings& job, std::string JobSettings::*field);

// Derives the parameters from the job's numbers in the run's order. Throws
// FloatingPointError (division by zero, invalid operation, overflow) or
// RunRefusal. The first reads the numbers from the job's texts.
ToolpathParameters DeriveParameters(const JobSettings& job, int width, int height, int maxBrightness);
ToolpathParameters DeriveParameters(const JobNumbers& numbers, bool widthSpecified, int width, int height,
                                    int maxBrightness);

// The number a run takes for one of the nine numeric field texts of `job`
// when it is empty or unreadable. The depth of cut's is the magnitude of the
// depth at max brightness as read.
double RunFieldDefault(std::string JobSettings::*field, const JobSettings& job);

// Refuses parameters whose deepest pass stops more than 1 % short of the
// depth at max brightness: PassCount x UnitsPerPass below 99 % of
// MaxBrightness, as with a depth of cut of about one brightness unit or less.
// A single pass, whose depth of cut covers the whole depth, is never refused:
// truncating its units per pass costs at most one unit, which is more than
// 1 % only on a picture whose brightest pixel is darker than 100.
// Throws DepthOfCutRefusal.
void CheckDeepestPass(const ToolpathParameters& p);

// Refuses a step per pixel that is not above zero: a cutter as wide as the
// dimension or wider (a "3,175" read as 3175 where the separator is a point)
// would stand still or run the passes backwards, far outside the work.
// Throws RunRefusal with kStepNotPositive.
void CheckStepPerPixel(const ToolpathParameters& p);

// The brightness limit of pass `pass` (from 0): (pass + 1) x units per pass,
// formed so that it cannot overflow.
inline int64_t DepthLimit(int64_t pass, int32_t unitsPerPass) { return (pass + 1) * int64_t(unitsPerPass); }

}  // namespace litho
