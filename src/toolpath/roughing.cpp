#include "toolpath/roughing.h"

#include <algorithm>
#include <cmath>

#include "base/checked_math.h"
#include "base/numeric_fields.h"
#include "cutter/compensation.h"
#include "toolpath/surface_raster.h"

namespace litho {

namespace {

// The value of the Z word of 4 decimals nearest to v.
double NearestWord(double v) {
  char text[32];
  double word = 0;
  const size_t n = FormatFixed4(v, '.', text);
  return StrictTextToFloat(std::string(text, n), '.', word) ? word : v;
}

// The value a Z word of 4 decimals gives for v, at or above v: the nearest
// word, or the next one up when the nearest lies below.
double WordAtOrAbove(double v) {
  char text[32];
  double word = 0;
  for (double at = v;;) {
    const size_t n = FormatFixed4(at, '.', text);
    if (!StrictTextToFloat(std::string(text, n), '.', word)) return v;  // no plain word: left to the word checks
    if (word >= v) return word;
    at = StoreDouble(Extended(word) + 0.0001L);
  }
}

}  // namespace

RoughingPlan PlanRoughing(const BrightnessRaster& brightness, const ToolpathParameters& p,
                          const ToolpathOptionValues& o, int threads) {
  RoughingPlan plan;
  const int w = p.width, h = p.height;
  if (w <= 0 || h <= 0 || !(p.stepPerPixel > 0)) return plan;
  const double step = p.stepPerPixel;
  const double radius = StoreDouble(Extended(o.roughDiameter) * 0.5L);
  // The whole roughing cutter stays inside the area the finishing cutter
  // cuts: its centre at least the difference of the radii in from the
  // finishing positions' edge.
  const Extended inset = std::max<Extended>(0, Extended(radius) - Extended(p.numbers.toolDiameter) * 0.5L);
  const Extended insetSteps = std::ceil(inset / step);
  if (insetSteps * 2 >= Extended(std::min(w, h))) return plan;  // the cutter fits nowhere
  const int edge = static_cast<int>(insetSteps);
  plan.firstColumn = edge;
  plan.lastColumn = w - 1 - edge;
  const int firstRow = edge, lastRow = h - 1 - edge;
  const Extended perRow = std::floor(Extended(o.roughStepover) / step);
  const int rowStep = perRow < 1 ? 1 : perRow > h ? h : static_cast<int>(perRow);
  for (int y = firstRow; y <= lastRow; y += rowStep) plan.rows.push_back(y);
  if (plan.rows.back() != lastRow) plan.rows.push_back(lastRow);
  plan.stepover = StoreDouble(Extended(rowStep) * step);

  // The surface to leave: the finishing pass's intended Z plus the stock.
  const int64_t pass = std::max<int64_t>(p.passCount - 1, 0);
  LargeVector<double> surface = PassIntended(brightness, p, o, pass);
  for (double& z : surface) z = StoreDouble(Extended(z) + o.stockToLeave);
  const double reach = StoreDouble(Extended(radius) + kRoughingReachMargin);
  plan.drop = CompensateFlatRowsAt(surface, w, h, reach, step, plan.rows, threads);

  double lowest = 0;
  bool any = false;
  for (size_t r = 0; r < plan.rows.size(); ++r) {
    const double* d = plan.drop.data() + r * size_t(w);
    for (int x = plan.firstColumn; x <= plan.lastColumn; ++x) {
      if (!any || d[x] < lowest) lowest = d[x];
      any = true;
    }
  }
  const double top = p.numbers.workZ;
  if (!any || !(lowest < top)) return plan;  // nothing above the surface and its stock to take away
  const double bottom = WordAtOrAbove(lowest);
  for (int64_t k = 1;; ++k) {
    const double exact = StoreDouble(Extended(top) - Extended(k) * o.roughDepthOfCut);
    // Each level is the word nearest to its depth (the stretches are found
    // against the word's own value), the last the lowest position's Z
    // rounded up, so that it is cut.
    const double nearest = NearestWord(exact);
    const double z = exact <= lowest || nearest <= bottom ? bottom : nearest;
    // A level that rounds to the top (a surface within a word's step of
    // it, or a depth of cut under one) or to the level above is left out.
    if (z < top && (plan.levels.empty() || z < plan.levels.back())) plan.levels.push_back(z);
    if (exact <= lowest || z <= bottom) break;
  }
  return plan;
}

namespace {

class RoughingWriter {
 public:
  RoughingWriter(const RunJob& job, const ToolpathParameters& p, const RoughingPlan& plan, ProgramParts& writer)
      : job_(job), p_(p), plan_(plan), w_(writer), rapid_(job.allowRapidTraverse), z_(p.retractZ) {}

  void Run(RunFront& front) {
    const size_t width = static_cast<size_t>(p_.width);
    const uint64_t total = uint64_t(plan_.levels.size()) * plan_.rows.size();
    uint64_t done = 0;
    bool forward = true;
    for (size_t level = 0; level < plan_.levels.size(); ++level) {
      const double z = plan_.levels[level];
      w_.RoughingLevel(int(level) + 1, int(plan_.levels.size()), z, job_.decimalSeparator);
      for (size_t r = 0; r < plan_.rows.size(); ++r) {
        const double* drop = plan_.drop.data() + r * width;
        const double y = StoreDouble(Extended(p_.topY) - Extended(plan_.rows[r]) * p_.stepPerPixel);
        bool cut = false;
        for (int i = 0; i <= plan_.lastColumn - plan_.firstColumn;) {
          const int x = forward ? plan_.firstColumn + i : plan_.lastColumn - i;
          if (!(drop[x] <= z)) {
            ++i;
            continue;
          }
          // A stretch: every position from x on, in the row's direction,
          // where the cutter may sit at z.
          int end = i;
          while (end + 1 <= plan_.lastColumn - plan_.firstColumn) {
            const int next = forward ? plan_.firstColumn + end + 1 : plan_.lastColumn - end - 1;
            if (!(drop[next] <= z)) break;
            ++end;
          }
          const int xEnd = forward ? plan_.firstColumn + end : plan_.lastColumn - end;
          Stretch(X(x), X(xEnd), y, z);
          cut = true;
          i = end + 1;
        }
        if (cut) forward = !forward;
        front.ReportProgress(++done, total);
      }
    }
  }

 private:
  double X(int column) const { return StoreDouble(Extended(column) * p_.stepPerPixel + p_.originX); }

  void Stretch(double x0, double x1, double y, double z) {
    // To the start at the height it is at (the retract plane first, the
    // clearance height after), down to the clearance height, then into the
    // work.
    w_.RoughingTraverse(x0, y, rapid_);
    if (z_ > p_.clearanceZ) w_.RoughingLift(p_.clearanceZ, rapid_);
    w_.RoughingPlunge(z, p_.numbers.feedrate);
    if (x1 != x0) w_.RoughingCut(x1, p_.numbers.feedrate);
    w_.RoughingLift(p_.clearanceZ, rapid_);
    z_ = p_.clearanceZ;
  }

  const RunJob& job_;
  const ToolpathParameters& p_;
  const RoughingPlan& plan_;
  ProgramParts& w_;
  const bool rapid_;
  double z_;
};

}  // namespace

void WriteRoughingProgram(const RunJob& job, const ToolpathParameters& params, const ToolpathOptionValues& o,
                          const BrightnessRaster& brightness, MoveSink& sink, RunFront& front) {
  const RoughingPlan plan = PlanRoughing(brightness, params, o);
  ProgramParts lines(sink);
  lines.RoughingHeader(job, params, o, plan.stepover > 0 ? plan.stepover : o.roughStepover, int(plan.levels.size()),
                       plan.levels.empty() ? params.numbers.workZ : plan.levels.back());
  RoughingWriter(job, params, plan, lines).Run(front);
  lines.Closing(params);
}

MachiningTime AddedMachiningTimes(const MachiningTime& a, const MachiningTime& b) {
  MachiningTime t;
  t.seconds = a.seconds + b.seconds;
  t.secondsAtProgrammedFeeds = a.secondsAtProgrammedFeeds + b.secondsAtProgrammedFeeds;
  t.lines = a.lines + b.lines;
  t.moves = a.moves + b.moves;
  t.cuttingMm = a.cuttingMm + b.cuttingMm;
  t.rapidMm = a.rapidMm + b.rapidMm;
  t.passes = a.passes + b.passes;
  t.inches = b.inches;
  return t;
}

std::string RoughingAndFinishingTimeText(const MachiningTime& roughing, const MachiningTime& finishing,
                                         char decimalSeparator) {
  // "Machining time about 25 min (1 pass, ...)": the told time is what
  // lies between the title and the counts.
  constexpr std::string_view kTitle = "Machining time ";
  auto told = [&](const MachiningTime& t) {
    const std::string text = MachiningTimeText(t, decimalSeparator);
    const size_t open = text.find(" (");
    return text.substr(kTitle.size(), open - kTitle.size());
  };
  const std::string total = MachiningTimeText(AddedMachiningTimes(roughing, finishing), decimalSeparator);
  const size_t open = total.find(" (");
  return total.substr(0, open) + " (roughing " + told(roughing) + ", finishing " + told(finishing) + "; " +
         total.substr(open + 2);
}

}  // namespace litho
