#include "toolpath/cut_out.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "base/checked_math.h"
#include "base/numeric_fields.h"
#include "toolpath/piece_plan.h"
#include "toolpath/roughing.h"

namespace litho {

namespace {

// A coordinate rounded to the words' 4 decimals away from `centre`: a point
// of the loop never moves towards the piece.
double RoundAway(double v, double centre) {
  const long double scaled = static_cast<long double>(v) * 10000.0L;
  const long double whole = v < centre ? std::floor(scaled) : std::ceil(scaled);
  return static_cast<double>(whole / 10000.0L);
}

std::string Fixed(const RunJob& job, double v) { return FormatFixed(v, 4, job.decimalSeparator); }

}  // namespace

CutOutRectangle PieceArea(const ToolpathParameters& p) {
  const JobNumbers& n = p.numbers;
  CutOutRectangle r;
  r.left = n.bottomLeftX;
  r.bottom = n.bottomLeftY;
  r.right = StoreDouble(Extended(n.bottomLeftX) + Extended(p.width) * p.stepPerPixel + n.toolDiameter);
  r.top = StoreDouble(Extended(n.bottomLeftY) + Extended(p.height) * p.stepPerPixel + n.toolDiameter);
  return r;
}

CutOutPlan CutOutLoop(const CutOutRectangle& area, const CutOutValues& values) {
  CutOutPlan plan;
  plan.values = values;
  const CutOutValues& v = plan.values;
  plan.area = area;
  const double f = v.frame;
  plan.outline = {StoreDouble(Extended(plan.area.left) - f), StoreDouble(Extended(plan.area.bottom) - f),
                  StoreDouble(Extended(plan.area.right) + f), StoreDouble(Extended(plan.area.top) + f)};
  const CutOutRectangle& o = plan.outline;
  const double cx = 0.5 * (o.left + o.right), cy = 0.5 * (o.bottom + o.top);
  const double r = 0.5 * v.diameter;

  // The loop, counter-clockwise: the south side west to east, the corner
  // around (right, bottom), the east side, and so on.
  const long double step = std::numbers::pi_v<long double> / 2 / kCornerSegments;
  const long double reach = r / std::cos(step / 2);  // the tangent segments' corners
  auto add = [&](long double x, long double y) {
    plan.loop.push_back({RoundAway(static_cast<double>(x), cx), RoundAway(static_cast<double>(y), cy)});
  };
  auto corner = [&](double x, double y, int quarter) {
    const long double start = (quarter - 1) * std::numbers::pi_v<long double> / 2;  // -90 degrees for the first
    for (int i = 0; i < kCornerSegments; ++i) {
      const long double a = start + (i + 0.5L) * step;
      add(x + reach * std::cos(a), y + reach * std::sin(a));
    }
  };
  add(o.left, o.bottom - Extended(r));
  add(o.right, o.bottom - Extended(r));
  corner(o.right, o.bottom, 0);
  add(o.right + Extended(r), o.bottom);
  add(o.right + Extended(r), o.top);
  corner(o.right, o.top, 1);
  add(o.right, o.top + Extended(r));
  add(o.left, o.top + Extended(r));
  corner(o.left, o.top, 2);
  add(o.left - Extended(r), o.top);
  add(o.left - Extended(r), o.bottom);
  corner(o.left, o.bottom, 3);
  plan.loop.push_back(plan.loop.front());
  for (size_t i = 0; i + 1 < plan.loop.size(); ++i) {
    plan.length += std::hypot(plan.loop[i + 1].x - plan.loop[i].x, plan.loop[i + 1].y - plan.loop[i].y);
  }

  // The tabs, centred at (i + 1/2) L / N along the loop: the start lies
  // between the last and the first.
  if (v.tabs > 0) {
    const double spacing = plan.length / v.tabs;
    const double half = 0.5 * (v.tabWidth + v.diameter);
    if (!(2 * half < spacing)) throw RunRefusal(kTabsDoNotFit);
    for (int i = 0; i < v.tabs; ++i) {
      const double centre = (i + 0.5) * spacing;
      plan.tabStretches.emplace_back(centre - half, centre + half);
    }
  }
  return plan;
}

CutOutPlan PlanCutOut(const RunJob& job, const ToolpathParameters& p) { return PlanCutOut(job, p, job.cutOut.Get()); }

CutOutPlan PlanCutOut(const RunJob& job, const ToolpathParameters& p, const CutOutValues& values) {
  CutOutPlan plan = CutOutLoop(PieceArea(p), values);
  const CutOutValues& v = plan.values;

  // The levels: down by the depth of cut to the stock's bottom and through.
  const JobNumbers& n = p.numbers;
  plan.bottomZ = StockBottomZ(job, n.workZ);
  const double through = job.inches ? kBreakThroughMm / kMillimetresPerInch : kBreakThroughMm;
  const Extended lowest = Extended(plan.bottomZ) - through;
  const Extended doc = std::fabs(n.depthOfCut);
  const Extended total = Extended(n.workZ) - lowest;
  if (!(doc > 0) || !(total / doc < Extended(kMaxCutOutLevels))) throw RunRefusal(kCutOutTooManyLevels);
  const size_t count = static_cast<size_t>(std::max<Extended>(1, std::ceil(total / doc - 1e-9L)));
  for (size_t k = 1; k <= count; ++k) {
    plan.levels.push_back(k < count ? StoreDouble(Extended(n.workZ) - Extended(k) * doc) : StoreDouble(lowest));
  }
  plan.tabZ = StoreDouble(Extended(plan.bottomZ) + v.tabHeight);
  plan.retractZ = p.retractZ;
  plan.feed = n.feedrate;

  bool fits = GCodeWriter::FitsFeedWord(plan.feed) && GCodeWriter::FitsFeedWord(GCodeWriter::HalfFeed(plan.feed)) &&
              GCodeWriter::FitsCoordinateWord(plan.tabZ) && GCodeWriter::FitsCoordinateWord(plan.retractZ);
  for (const CutOutPoint& q : plan.loop) {
    fits = fits && std::isfinite(q.x) && std::isfinite(q.y) && GCodeWriter::FitsCoordinateWord(q.x) &&
           GCodeWriter::FitsCoordinateWord(q.y);
  }
  for (double z : plan.levels) fits = fits && GCodeWriter::FitsCoordinateWord(z);
  if (!fits) throw RunRefusal(kCutOutNumbersTooLarge);
  return plan;
}

void WriteCutOut(const RunJob& job, const ToolpathParameters& p, const ToolpathOptionValues& options,
                 const CutOutPlan& plan, MoveSink& sink) {
  ProgramParts writer(sink);
  const CutOutValues& v = plan.values;
  const std::string unit = job.inches ? " in" : " mm";
  const CutOutRectangle& o = plan.outline;
  writer.CommentLine("Lithophane Cut-Out Toolpath File. Run it after the lithophane's program.");
  writer.CommentLine(std::string("Toolpath Creation Program ") + kProgramCredit);
  writer.CommentLine("Z at top of Work = " + FormatGeneral(p.numbers.workZ, job.decimalSeparator));
  writer.CommentLine("Cut-Out Cutter Diameter = " + Fixed(job, v.diameter) + unit + ", a flat end mill");
  writer.CommentLine("Feedrate = " + Fixed(job, plan.feed) + (job.inches ? " in/min" : " mm/min"));
  writer.CommentLine("Piece Outline = X" + Fixed(job, o.left) + " Y" + Fixed(job, o.bottom) + " to X" +
                     Fixed(job, o.right) + " Y" + Fixed(job, o.top) + unit + ", Frame = " + Fixed(job, v.frame) +
                     unit);
  writer.CommentLine("Stock Bottom Z = " + Fixed(job, plan.bottomZ) + ", cut through to Z = " +
                     Fixed(job, plan.levels.back()) + " in " + std::to_string(plan.levels.size()) + " levels");
  if (v.tabs > 0) {
    writer.CommentLine(std::to_string(v.tabs) + " Tabs, " + Fixed(job, v.tabWidth) + unit + " wide, top at Z = " +
                       Fixed(job, plan.tabZ));
  } else {
    writer.CommentLine("No Tabs: the piece comes free on the last level");
  }
  writer.Preamble(job, &options, plan.retractZ, plan.loop.front().x, plan.loop.front().y);
  const double halfFeed = GCodeWriter::HalfFeed(plan.feed);
  const CutOutPoint centre{0.5 * (o.left + o.right), 0.5 * (o.bottom + o.top)};
  for (size_t level = 0; level < plan.levels.size(); ++level) {
    const double z = plan.levels[level];
    writer.CommentLine("Level " + std::to_string(level + 1) + " of " + std::to_string(plan.levels.size()));
    writer.FeedRate(halfFeed);
    writer.FeedToZ(z);
    writer.FeedRate(plan.feed);
    const bool tabsHere = !plan.tabStretches.empty() && z < plan.tabZ;
    // The tab boundaries in order: start of tab 0, its end, start of tab 1, ...
    std::vector<double> events;
    if (tabsHere) {
      for (const auto& [a, b] : plan.tabStretches) events.insert(events.end(), {a, b});
    }
    size_t next = 0;
    double along = 0;
    for (size_t i = 0; i + 1 < plan.loop.size(); ++i) {
      const CutOutPoint a = plan.loop[i], b = plan.loop[i + 1];
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      while (next < events.size() && events[next] <= along + length) {
        const double t = length > 0 ? std::clamp((events[next] - along) / length, 0.0, 1.0) : 0.0;
        const double x = RoundAway(a.x + t * (b.x - a.x), centre.x), y = RoundAway(a.y + t * (b.y - a.y), centre.y);
        writer.FeedTo(x, y);
        if (next % 2 == 0) {
          writer.FeedToZ(plan.tabZ);  // over the tab
        } else {
          writer.FeedRate(halfFeed);
          writer.FeedToZ(z);
          writer.FeedRate(plan.feed);
        }
        ++next;
      }
      writer.FeedTo(b.x, b.y);
      along += length;
    }
  }
  writer.Closing(p);
}

CutOutPoint PointAlong(const CutOutPlan& plan, double along) {
  double at = 0;
  for (size_t i = 0; i + 1 < plan.loop.size(); ++i) {
    const CutOutPoint a = plan.loop[i], b = plan.loop[i + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (along <= at + length || i + 2 == plan.loop.size()) {
      const double t = length > 0 ? std::clamp((along - at) / length, 0.0, 1.0) : 0.0;
      return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    }
    at += length;
  }
  return plan.loop.empty() ? CutOutPoint{} : plan.loop.front();
}

GreyPicture FramedPicture(const GreyPicture& piece, const SimulationGrid& grid, const CutOutPlan& plan,
                          const FrameGreys& greys) {
  const double side = grid.side;
  const CutOutValues& v = plan.values;
  if (!(side > 0) || piece.width != grid.columns || piece.height != grid.rows) return piece;
  // The margin: the frame, the slot and a little of the stock beyond, but
  // never more than the piece's own size on each side (a frame far wider
  // than the piece is shown cut short).
  const double wanted = std::ceil((v.frame + v.diameter) / side) + 2;
  const int margin = static_cast<int>(std::min<double>(wanted, std::max(grid.columns, grid.rows)));
  GreyPicture g;
  g.width = grid.columns + 2 * margin;
  g.height = grid.rows + 2 * margin;
  g.pixels.assign(size_t(g.width) * g.height, greys.frame);
  const CutOutRectangle& o = plan.outline;
  auto centreX = [&](int X) { return grid.left + (X - margin + 0.5) * side; };
  auto centreY = [&](int Y) { return grid.top - (Y - margin + 0.5) * side; };
  auto outside = [&](double x, double y) {
    const double dx = std::max({o.left - x, 0.0, x - o.right}), dy = std::max({o.bottom - y, 0.0, y - o.top});
    return std::hypot(dx, dy);
  };
  for (int Y = 0; Y < g.height; ++Y) {
    const bool pieceRow = Y >= margin && Y < margin + grid.rows;
    for (int X = 0; X < g.width; ++X) {
      uint8_t& px = g.pixels[size_t(Y) * g.width + X];
      if (pieceRow && X >= margin && X < margin + grid.columns) {
        px = piece.pixels[size_t(Y - margin) * piece.width + (X - margin)];
        continue;
      }
      const double d = outside(centreX(X), centreY(Y));
      if (d > 0 && d <= v.diameter) px = greys.slot;
    }
  }
  // Each tab: the slot left standing over its width along the loop.
  const double r = 0.5 * v.diameter;
  for (const auto& [a, b] : plan.tabStretches) {
    const double width = b - a - v.diameter;
    const double reach = std::min(r, 0.5 * width), spread = std::max(0.0, 0.5 * width - r);
    const double middle = 0.5 * (a + b);
    const int steps = static_cast<int>(std::ceil(2 * spread / (0.5 * side))) + 1;
    for (int k = 0; k < steps; ++k) {
      const double along = steps == 1 ? middle : middle - spread + 2 * spread * k / (steps - 1);
      const CutOutPoint c = PointAlong(plan, along);
      const int X0 = static_cast<int>(std::floor((c.x - reach - grid.left) / side)) + margin;
      const int X1 = static_cast<int>(std::ceil((c.x + reach - grid.left) / side)) + margin;
      const int Y0 = static_cast<int>(std::floor((grid.top - c.y - reach) / side)) + margin;
      const int Y1 = static_cast<int>(std::ceil((grid.top - c.y + reach) / side)) + margin;
      for (int Y = std::max(0, Y0); Y <= std::min(g.height - 1, Y1); ++Y) {
        for (int X = std::max(0, X0); X <= std::min(g.width - 1, X1); ++X) {
          const double x = centreX(X), y = centreY(Y);
          const double d = outside(x, y);
          if (d > 0 && d <= v.diameter && std::hypot(x - c.x, y - c.y) <= reach) {
            g.pixels[size_t(Y) * g.width + X] = greys.tab;
          }
        }
      }
    }
  }
  return g;
}

FrameGreys BacklitFrameGreys(const PreviewLight& light, const CutOutValues& values) {
  const double toMm = light.inches ? kMillimetresPerInch : 1.0;
  return {BacklitGrey(light, light.stockMm), 255, BacklitGrey(light, values.tabHeight * toMm)};
}

FrameGreys ReliefFrameGreys() {
  // The flat top as the relief lights it (ambient 0.15, the light 45 degrees
  // high), the slot in shadow, the tabs between.
  return {192, 0, 110};
}

CutOutRectangle GridArea(const SimulationGrid& grid) {
  return {grid.left, grid.top - grid.rows * grid.side, grid.left + grid.columns * grid.side, grid.top};
}

std::string CutOutFileName(const std::string& programFileName) {
  const std::filesystem::path path(programFileName);
  std::filesystem::path name = path.stem();
  name += "-cutout";
  name += path.extension();
  return (path.parent_path() / name).string();
}

}  // namespace litho
