#pragma once

#include <string>
#include <vector>

#include "parameters/run_job.h"
#include "gcode/gcode_writer.h"
#include "parameters/option_values.h"
#include "simulation/backlight.h"
#include "simulation/simulation.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// The cut-out: a program of its own, run after the lithophane's, in which
// a flat cutter goes around the piece outside its outline, level by level
// down to below the stock's bottom, leaving tabs that hold the piece.

// The cut-out's values and their refusals: CutOutValues (parameters/job_readers.h).
inline constexpr const char* kTabsDoNotFit =
    "The Tabs and the cutter's width take the whole outline: fewer or narrower Tabs\n\nConversion Aborted.";
inline constexpr const char* kCutOutTooManyLevels =
    "Depth of Cut is too small to cut through the Stock Thickness\n\nConversion Aborted.";
inline constexpr const char* kCutOutNumbersTooLarge =
    "The cut-out's coordinates are too large for a G-code word\n\nConversion Aborted.";

// A rectangle, job units.
struct CutOutRectangle {
  double left = 0, bottom = 0, right = 0, top = 0;
};

struct CutOutPoint {
  double x = 0, y = 0;
};

// Everything the program is made from, checked.
struct CutOutPlan {
  CutOutValues values;
  CutOutRectangle area;     // the piece's area: the picture's with the cutter's margin
  CutOutRectangle outline;  // the area grown by the frame
  // The cutter centre's loop, one radius outside the outline, counter-
  // clockwise from the west end of the south side and back to it: straight
  // sides, each corner a quarter circle around the outline's corner drawn
  // as kCornerSegments segments tangent to it (their points a hair
  // outside), every coordinate rounded away from the piece to the words' 4
  // decimals, so the cutter's edge never enters the outline.
  std::vector<CutOutPoint> loop;
  double length = 0;             // of the loop
  std::vector<double> levels;    // Z of each level, from the first below the top to the last
  double bottomZ = 0;            // the stock's bottom
  double tabZ = 0;               // the tabs' tops
  // The stretches of the loop (distances from its start) where the cutter
  // stays at tabZ on the levels below it: the tab's width and the cutter's.
  std::vector<std::pair<double, double>> tabStretches;
  double retractZ = 0;
  double feed = 0;
};

inline constexpr int kCornerSegments = 8;
// What the last level goes below the stock's bottom: 0.2 mm.
inline constexpr double kBreakThroughMm = 0.2;
inline constexpr size_t kMaxCutOutLevels = 100000;

// The piece's area: from the bottom left corner over W x StepPerPixel +
// ToolDiameter by H x StepPerPixel + ToolDiameter, as the preview shows it.
CutOutRectangle PieceArea(const ToolpathParameters& p);

// Plans the cut-out with the job's values (job.cutOut), or the values
// given. Throws ToolpathOptionRefusal for the options' texts that were
// refused and the stock's thickness, RunRefusal when the tabs do not fit,
// the levels are too many or a number is too large for a word.
CutOutPlan PlanCutOut(const RunJob& job, const ToolpathParameters& p);
CutOutPlan PlanCutOut(const RunJob& job, const ToolpathParameters& p, const CutOutValues& values);

// The outline, the loop and the tabs around an area (the levels left
// out). Throws RunRefusal when the tabs do not fit.
CutOutPlan CutOutLoop(const CutOutRectangle& area, const CutOutValues& values);

// The point of the loop at a distance from its start.
CutOutPoint PointAlong(const CutOutPlan& plan, double along);

// The greys of what the preview shows around the piece: the frame and the
// stock beyond the slot, the slot cut through, the tabs.
struct FrameGreys {
  uint8_t frame = 0, slot = 0, tab = 0;
};
// Through the light: the whole stock, all the light, the tabs' thickness.
FrameGreys BacklitFrameGreys(const PreviewLight& light, const CutOutValues& values);
FrameGreys ReliefFrameGreys();

// The area a simulation grid covers.
CutOutRectangle GridArea(const SimulationGrid& grid);

// A preview picture (one pixel per sample of `grid`) with the cut-out
// drawn around it, in samples of the same size: the frame up to the
// outline, the cutter's slot beyond it with the tabs standing in it, and
// the stock outside. The margin is at most the piece's longer side.
GreyPicture FramedPicture(const GreyPicture& piece, const SimulationGrid& grid, const CutOutPlan& plan,
                          const FrameGreys& greys);

// The program: its own header, the preamble of the lithophane's, each
// level around the loop, and the closing lines.
void WriteCutOut(const RunJob& job, const ToolpathParameters& p, const ToolpathOptionValues& options,
                 const CutOutPlan& plan, MoveSink& sink);

// The file name of the cut-out beside the program: "<stem>-cutout<ext>".
std::string CutOutFileName(const std::string& programFileName);

}  // namespace litho
