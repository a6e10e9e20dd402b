#pragma once

#include <stdexcept>
#include <vector>

#include "job/job_settings.h"
#include "job/units.h"
#include "job/setting_refusals.h"
#include "cutter/cutter.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// The cutter-true options of a run as numbers, checked. Lengths in the job's
// units.
struct ToolpathOptionValues {
  bool stepoverGiven = false;
  double stepover = 0;
  CutterChoice cutter;           // none: no compensation
  double veeAngle = 90;          // degrees
  double tipRadius = 0;          // of a tapered cutter
  double taperAngle = 0;         // of a tapered cutter, degrees per side
  // A scallop height gave the stepover (stepoverGiven is then set too).
  bool scallopGiven = false;
  double scallop = 0;
  ToneCurve tone = ToneCurve::Linear;
  double stockThickness = 0;     // with the light tone curve
  double transmittance = 0.5;    // of 1 mm of the stock
  bool spindleOn = false;
  double spindleDelay = 3;       // seconds, with spindleOn
  bool inches = false;           // the job's units, for the tone curve's millimetres
  FinishDirection finish = FinishDirection::X;
  // Set by the run when the stepover resampled the picture: its own size.
  bool resampled = false;
  int pictureWidth = 0;
  int pictureHeight = 0;
  // The tone controls (see ToolpathOptions): gamma with the light tone curve
  // only, contrast and brightness with either.
  double gamma = 2.2;
  double contrast = 1;
  double brightness = 0;
  // The calibration strip's run: each cell's thickness left to right (the
  // first the whole stock) and their side, job units, for the header.
  std::vector<double> stripThickness;
  double stripCellSize = 0;
  // Roughing with a second cutter, a flat end mill (ReadRoughingValues):
  // its diameter, its stepover between rows, its depth of cut between
  // levels, and the stock it leaves over the surface. The program then
  // cuts the final surface in one pass.
  bool roughing = false;
  double roughDiameter = 0;
  double roughStepover = 0;
  double roughDepthOfCut = 0;
  double stockToLeave = 0;
};

// An option value the run cannot work with: refused like the checks before
// a run, with a "Warning" box, before anything is written.
class ToolpathOptionRefusal : public RunRefusal {
 public:
  using RunRefusal::RunRefusal;
};

inline constexpr const char* kScallopCutterRefused =
    "Scallop Height needs a ball, tapered or V cutter\n\nConversion Aborted.";
inline constexpr const char* kScallopBallRefused =
    "Scallop Height must be less than the radius of the cutter's ball (half the Tool Diameter, or the Tip Radius "
    "of a tapered cutter)\n\nConversion Aborted.";
inline constexpr const char* kScallopVeeRefused =
    "Scallop Height must be less than the height of the V cutter's point across the Tool Diameter"
    "\n\nConversion Aborted.";
inline constexpr const char* kRoughDepthOfCutTooSmall =
    "Roughing Depth of Cut is too small for the Depth at max Brightness\n\nConversion Aborted.";
inline constexpr const char* kLightToneRefused =
    "The light through the Stock Thickness at this Transmittance cannot tell the brightnesses apart"
    "\n\nConversion Aborted.";

// Reads the options' texts (in the job's decimal separator, or with a
// point). Only the values in use are checked: the V angle with a V cutter,
// the tip radius (up to half the tool diameter) and the taper angle with a
// tapered cutter, the scallop height (which then gives the stepover, see
// ScallopStepover, and the stepover text is not read) when given,
// the spindle delay with the spindle commands, the stock thickness and the
// transmittance with the light tone curve, which must also make a light tone
// curve that LightToneTellsApart; the gamma with the light tone curve; the
// contrast and brightness always.
// Throws ToolpathOptionRefusal.
ToolpathOptionValues ReadToolpathOptionValues(const JobSettings& job);

// The number of cutter positions along the given dimension for a stepover:
// max(1, round((Dimension - ToolDiameter) / stepover)), rounding half up,
// but at least round(given side / other side) when the other side of the
// picture is the shorter, so that its one position keeps the picture's
// proportions (a 2:1 picture never becomes 1 x 1); 0 when the stepover is
// no larger than the picture's own step per pixel, or when keeping the
// proportions takes as many positions as the picture has pixels (the
// picture is then used as it is).
// The stepover that leaves ridges `scallop` high between neighbouring rows
// on a level surface: 2 sqrt(2 R H - H^2) for a ball of radius R (a ball
// cutter's half diameter, a tapered cutter's tip radius: its cone lies
// below the ball's continuation, so the ridges come out no higher), and
// 2 H tan(angle / 2) for a V. Throws ToolpathOptionRefusal for a flat
// cutter or none, and for a height of R or more (a ball) or whose rows
// would lie a tool diameter or more apart (a V).
double ScallopStepover(const ToolpathOptionValues& o, double toolDiameter, double scallop);

// A cutter of `kind` with the options' numbers of its own (the V angle, the
// tip radius and taper angle) and half the tool diameter for its radius.
CutterProfile OptionsCutter(CutterKind kind, double toolDiameter, const ToolpathOptionValues& o);

// The first reads the dimension and the tool diameter from the job's texts.
int StepoverPositions(const JobSettings& job, int width, int height, double stepover);
int StepoverPositions(const JobNumbers& numbers, bool widthSpecified, int width, int height, double stepover);

// The light tone curve: for each brightness from 0 to maxBrightness, the
// depth (job units, never negative) at which the light through the stock
// follows the picture (Beer-Lambert, a display gamma of 2.2 or the gamma
// given), each brightness first put through the contrast and brightness
// (AdjustedBrightness).
std::vector<double> LightToneDepths(const ToolpathOptionValues& o, double depthAtMaxBrightness, bool inches,
                                    int maxBrightness);

// Whether the light tone curve of these values can be computed as it is
// meant: the light through the whole stock must be a normal long double (a
// thick stock or a dark material otherwise leaves it rounded coarsely or to
// nothing, and every depth with it), and the curve must reach the depth at
// max brightness, its end by construction, within half a step of the
// program's 4 decimals. A curve that fails either would cut a picture other
// than the one given, or nothing at all.
bool LightToneTellsApart(const ToolpathOptionValues& o, double depthAtMaxBrightness, bool inches);

// The tone controls: true when the contrast or brightness change anything.
bool ToneControlsInUse(const ToolpathOptionValues& o);
// f (0 to 1) after the contrast and brightness: contrast x (f - 0.5) + 0.5 +
// brightness, kept within 0 to 1.
long double AdjustedBrightness(const ToolpathOptionValues& o, long double f);
// The linear tone curve with the tone controls: for each brightness b from 0
// to maxBrightness, AdjustedBrightness(b / maxBrightness) x the depth at max
// brightness (job units, never negative).
std::vector<double> LinearToneDepths(const ToolpathOptionValues& o, double depthAtMaxBrightness, int maxBrightness);

// Lengths of the tone curve are in millimetres (kMillimetresPerInch, job/units.h).

// The calibration strip's cells, as its options give them (see
// calibration_strip.h).
inline constexpr int kMinStripSteps = 3;
inline constexpr int kMaxStripSteps = 20;
// The strip as its numbers say it: cell k (from 0, left to right) is left
// at thickness stock - depth x k / (cells - 1), all in the job's units.
struct StripLayout {
  int cells = 0;
  double cellSize = 0;   // Dimension / cells, the side of each square cell
  double depth = 0;      // the depth at max brightness, as a magnitude
  double stock = 0;      // the stock thickness
  std::vector<double> thickness;  // of each cell, the first the whole stock
};

inline constexpr const char* kStripStockRefused =
    "Stock Thickness must be less than 10000 for the Calibration Strip\n\nConversion Aborted.";
inline constexpr const char* kStripDimensionRefused =
    "Dimension must be greater than 0 for the Calibration Strip\n\nConversion Aborted.";
inline constexpr const char* kStripDepthRefused =
    "Depth at max Brightness must not be zero for the Calibration Strip\n\nConversion Aborted.";

// Reads the number of cells (job.toolpath.stripSteps, in 3 to 20). Throws
// ToolpathOptionRefusal with kStripStepsRefused.
int ReadStripSteps(const JobSettings& job);

// Reads the strip's cells from the job: the steps, the dimension, the depth
// at max brightness and the stock thickness (empty: the depth + 0.8 mm, as
// for the light tone curve). Throws ToolpathOptionRefusal.
StripLayout ReadStripLayout(const JobSettings& job);

// Reads the roughing options of `job` into `o` (o.roughing and the four
// numbers): the diameter above 0; the stepover (default 40 % of the
// diameter) above 0 and no larger than the diameter; the depth of cut
// (default: the Depth of cut field's magnitude) above 0 and at most
// kMaxRoughLevels levels for the depth at max brightness; the stock to
// leave (default 0.3 mm, 0.012 in) from 0 up. Throws ToolpathOptionRefusal.
void ReadRoughingValues(const JobSettings& job, ToolpathOptionValues& o);

// More levels than this is a typing slip, not a job.
inline constexpr double kMaxRoughLevels = 100000;

}  // namespace litho
