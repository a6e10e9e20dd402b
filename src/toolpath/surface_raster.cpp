#include "toolpath/surface_raster.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "base/checked_math.h"
#include "cutter/compensation.h"
#include "cutter/swept_moves.h"

namespace litho {

LargeVector<double> PassIntended(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                 const ToolpathOptionValues& o, int64_t pass) {
  const int64_t limit = DepthLimit(pass, p.unitsPerPass);
  const int levels = std::max(p.maxBrightness, 0) + 1;
  const double workZ = p.numbers.workZ;
  // The Z of each brightness in this pass.
  std::vector<double> levelZ(static_cast<size_t>(levels), workZ);
  if (o.tone == ToneCurve::Light || ToneControlsInUse(o)) {
    const std::vector<double> depths =
        o.tone == ToneCurve::Light
            ? LightToneDepths(o, p.numbers.depthAtMaxBrightness, /*inches=*/o.inches, p.maxBrightness)
            : LinearToneDepths(o, p.numbers.depthAtMaxBrightness, p.maxBrightness);
    const Extended cap = Extended(limit) * -Extended(p.depthPerUnit);
    for (int b = 1; b < levels; ++b) levelZ[b] = StoreDouble(Extended(workZ) - std::min<Extended>(depths[b], cap));
  } else {
    for (int b = 1; b < levels; ++b) {
      levelZ[b] = StoreDouble(Extended(std::min<int64_t>(b, limit)) * p.depthPerUnit + workZ);
    }
  }
  const bool cutsNothing = limit <= 0;
  const size_t count = brightness.values.size();
  LargeVector<double> z(count);
  for (size_t i = 0; i < count; ++i) z[i] = cutsNothing ? workZ : levelZ[brightness.values[i]];
  return z;
}

CutterProfile PassCutter(const ToolpathParameters& p, const ToolpathOptionValues& o) {
  CutterProfile cutter = OptionsCutter(o.cutter.value(), p.numbers.toolDiameter, o);
  // A pass's heights span the depth at max brightness at most (the light
  // tone curve's end may pass it by half a step of the words): no sample
  // further out than the profile takes to rise above that can count (a
  // tapered cutter's cone rises that far long before its shank's radius).
  cutter.radius = cutter.ReachOver(std::fabs(p.numbers.depthAtMaxBrightness) * (1 + 1e-6) + 1e-3);
  return cutter;
}

LargeVector<double> PassSurface(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                const ToolpathOptionValues& o, int64_t pass, int threads,
                                const std::atomic<bool>* stop) {
  return PassSurface(PassIntended(brightness, p, o, pass), brightness, p, o, pass, threads, stop);
}

LargeVector<double> PassSurface(std::span<const double> intended, const BrightnessRaster& brightness,
                                const ToolpathParameters& p, const ToolpathOptionValues& o, int64_t pass,
                                int threads, const std::atomic<bool>* stop) {
  const bool cutsNothing = DepthLimit(pass, p.unitsPerPass) <= 0;
  const size_t count = brightness.values.size();
  LargeVector<double> z;
  if (o.cutter && !cutsNothing) {
    CompensationControl control;
    control.stop = stop;
    z = CompensateSurface(intended, brightness.width, brightness.height, PassCutter(p, o), p.stepPerPixel, threads,
                          control);
  } else {
    z.assign(intended.begin(), intended.end());
  }
  for (size_t i = 0; i < count; ++i) {
    if (cutsNothing || brightness.values[i] == 0) z[i] = p.clearanceZ;
  }
  return z;
}

namespace {

// Lines whose added points are worked out together, on two threads, before
// they are written.
constexpr int kBandRows = 64;

// The points a line's moves pass through besides its positions: those
// before position i of the visit (the move into the line for i = 0) are
// points[start[i]] to points[start[i + 1] - 1], with their coordinate words.
struct RowPoints {
  std::vector<MovePoint> points;
  std::vector<Coordinate> words;
  std::vector<uint32_t> start;
};

// The positions of the passes in one direction. Along X the lines are the
// picture's rows from the top, each visited along its columns from the
// left; along Y the lines are its columns from the left, each visited along
// its rows from the top. The grids a scan reads (the intended Z and the
// positions' Z) hold its lines one after the other: the pass's own grids
// along X, turned along Y. SweptMoves reads a turned grid as rows too: its
// layout puts line c at X = originX + c step and position r along it at
// Y = topY - r step, so its moves and checks are those of the columns.
struct Scan {
  bool columns = false;
  int length = 0;  // positions along a line
  int count = 0;   // lines
  std::vector<double> along, across;
  std::vector<Coordinate> alongWord, acrossWord;
  char alongAxis = 'X', acrossAxis = 'Y';
  SweptMoves::Layout layout;
};

// A grid of width x height values row by row, turned: its columns become
// the rows of the result. In tiles, so both sides are read a cache line at
// a time.
template <typename Grid>
Grid Turned(const Grid& grid, int width, int height) {
  Grid out(grid.size());
  constexpr int kTile = 32;
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(height, y0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) out[static_cast<size_t>(x) * height + y] = grid[static_cast<size_t>(y) * width + x];
      }
    }
  }
  return out;
}

class SurfaceRasterWriter {
 public:
  SurfaceRasterWriter(const ToolpathParameters& p, bool allowRapid, MoveSink& sink)
      : p_(p), allowRapid_(allowRapid), sink_(sink), lines_(sink) {
    std::vector<double> x(static_cast<size_t>(p.width)), y(static_cast<size_t>(p.height));
    std::vector<Coordinate> xWord(x.size()), yWord(y.size());
    for (int i = 0; i < p.width; ++i) {
      x[i] = StoreDouble(Extended(i) * p.stepPerPixel + p.originX);
      xWord[i] = MakeCoordinate('X', x[i]);
    }
    for (int i = 0; i < p.height; ++i) {
      y[i] = StoreDouble(Extended(p.topY) - Extended(i) * p.stepPerPixel);
      yWord[i] = MakeCoordinate('Y', y[i]);
    }
    rows_ = Scan{false, p.width, p.height, x, y, xWord, yWord, 'X', 'Y', {p.originX, p.topY, p.stepPerPixel}};
    columns_ = Scan{true,  p.height, p.width, std::move(y), std::move(x), std::move(yWord), std::move(xWord),
                    'Y',   'X',      {p.topY, p.originX, -p.stepPerPixel}};
  }

  void Run(const BrightnessRaster& brightness, const ToolpathOptionValues& o, RunFront& front) {
    const bool alongY = o.finish == FinishDirection::Y;
    const bool cross = o.finish == FinishDirection::XY && p_.passCount > 0;
    // The brightness turned, for the intended Z of a pass along Y.
    BrightnessRaster turned;
    if (alongY || cross) {
      turned.width = brightness.height;
      turned.height = brightness.width;
      turned.values = Turned(brightness.values, brightness.width, brightness.height);
    }
    const Scan& passes = alongY ? columns_ : rows_;
    ToStart(passes);
    const uint64_t total = uint64_t(p_.passCount + (cross ? 1 : 0)) * uint64_t(p_.width) * uint64_t(p_.height);
    uint64_t done = 0;
    LargeVector<double> intended, z;
    for (int64_t pass = 0; pass < p_.passCount; ++pass) {
      // The pass before is given back first: two grids at a time.
      intended = LargeVector<double>();
      z = LargeVector<double>();
      intended = PassIntended(brightness, p_, o, pass);
      z = PassSurface(intended, brightness, p_, o, pass, 2, front.StopFlag());
      // A stopped compensation is incomplete: not a line of it is written.
      front.ReportProgress(std::min(done, total), total);
      if (alongY) TurnPass(turned, o, pass, intended, z);
      ScanPass(passes, intended, z, CutterTrue(o, pass), o, front, done, total);
      if (pass < p_.passCount - 1) {
        ToStart(passes);
        lines_.ReturnToStart(p_);
      }
    }
    if (cross) {
      // The final surface once more, along Y.
      const int64_t last = p_.passCount - 1;
      TurnPass(turned, o, last, intended, z);
      ToStart(columns_);
      lines_.ReturnToStart(p_);
      lines_.CrossPassComment();
      ScanPass(columns_, intended, z, CutterTrue(o, last), o, front, done, total);
    }
  }

 private:
  bool CutterTrue(const ToolpathOptionValues& o, int64_t pass) const {
    return o.cutter && DepthLimit(pass, p_.unitsPerPass) > 0;
  }

  // The grids of a pass turned for the columns: the positions' Z turned
  // (the same Z at the same place, whichever way it is visited), the
  // intended Z made afresh from the turned brightness (one of them at a
  // time beside the positions').
  void TurnPass(const BrightnessRaster& turned, const ToolpathOptionValues& o, int64_t pass,
                LargeVector<double>& intended, LargeVector<double>& z) const {
    intended = LargeVector<double>();
    z = Turned(z, p_.width, p_.height);
    intended = PassIntended(turned, p_, o, pass);
  }

  // Where the header's moves and each return between passes leave the
  // tool: the left column, the top row, the retract plane.
  void ToStart(const Scan& s) {
    lastAlong_ = s.columns ? p_.topY : p_.originX;
    lastAcross_ = s.columns ? p_.originX : p_.topY;
    lastZ_ = p_.retractZ;
  }

  // One pass: the zigzag over the scan's lines, the first from its start,
  // the half feed raised after the program's first line.
  void ScanPass(const Scan& s, const LargeVector<double>& intended, const LargeVector<double>& z, bool cutterTrue,
                const ToolpathOptionValues& o, RunFront& front, uint64_t& done, uint64_t total) {
    std::optional<SweptMoves> swept;
    if (cutterTrue) {
      const double tolerance = o.inches ? kSweptTolerance / kMillimetresPerInch : kSweptTolerance;
      swept.emplace(intended, s.length, s.count, s.layout, PassCutter(p_, o), tolerance);
    }
    std::vector<RowPoints> band;
    int bandStart = 0;
    auto linePoints = [&](int k) -> const RowPoints* {
      if (!swept) return nullptr;
      if (k >= bandStart + int(band.size()) || k < bandStart) {
        bandStart = k;
        band.resize(static_cast<size_t>(std::min(kBandRows, s.count - k)));
        if (!FindBandPoints(s, *swept, z, k, band, front.StopFlag())) {
          // A stopped search leaves lines without their points: not a
          // line of them is written. The front ends the build; one that
          // goes on gets the whole band.
          front.ReportProgress(std::min(done, total), total);
          FindBandPoints(s, *swept, z, k, band, nullptr);
        }
      }
      return &band[static_cast<size_t>(k - bandStart)];
    };
    for (int k = 0; k < s.count;) {
      Scanline(s, z, k, true, linePoints(k));
      if (firstLine_) {
        lines_.FullFeed(p_.numbers.feedrate, s.columns);
        firstLine_ = false;
      }
      ++k;
      if (k < s.count) {
        Scanline(s, z, k, false, linePoints(k));
        ++k;
      }
      done += uint64_t(s.length) * 2;
      front.ReportProgress(std::min(done, total), total);
    }
  }

  // The points of lines first to first + band.size() - 1, half on a thread
  // of its own. Line k is visited forwards when k is even, and the move
  // into it comes across from where line k - 1 ended.
  // False when `stop` cut the search short.
  bool FindBandPoints(const Scan& s, const SweptMoves& swept, const LargeVector<double>& z, int first,
                      std::vector<RowPoints>& band, const std::atomic<bool>* stop) const {
    std::atomic<bool> stopped = false;
    const int length = s.length;
    auto lines = [&](size_t from, size_t to) {
      std::vector<unsigned char> safe(static_cast<size_t>(std::max(length - 1, 1)));
      std::vector<unsigned char> rings(safe.size());
      for (size_t n = from; n < to; ++n) {
        const int k = first + int(n);
        RowPoints& r = band[n];
        r.points.clear();
        r.words.clear();
        r.start.assign(static_cast<size_t>(length) + 1, 0);
        // A stopped build wants no more lines (a band of a large picture
        // under a V can take a second).
        if (stop && stop->load(std::memory_order_relaxed)) {
          stopped = true;
          continue;
        }
        const double* line = z.data() + static_cast<size_t>(k) * length;
        const bool forward = k % 2 == 0;
        if (k > 0) {
          const int i = forward ? 0 : length - 1;
          const double before = z[static_cast<size_t>(k - 1) * length + i];
          swept.AlongColumn(i, s.across[k - 1], before, s.across[k], line[i], r.points);
          for (const MovePoint& m : r.points) r.words.push_back(MakeCoordinate(s.acrossAxis, m.along));
        }
        swept.RowSafety(k, line, safe.data(), s.along.data(), rings.data());
        for (int i = 1; i < length; ++i) {
          r.start[i] = static_cast<uint32_t>(r.points.size());
          const int from = forward ? i - 1 : length - i, to = forward ? i : length - 1 - i;
          if (safe[static_cast<size_t>(std::min(from, to))]) continue;
          swept.AlongRow(k, s.along[from], line[from], s.along[to], line[to], r.points,
                         rings[static_cast<size_t>(std::min(from, to))]);
          for (size_t m = r.words.size(); m < r.points.size(); ++m) {
            r.words.push_back(MakeCoordinate(s.alongAxis, r.points[m].along));
          }
        }
        r.start[length] = static_cast<uint32_t>(r.points.size());
      }
    };
    const size_t half = band.size() / 2;
    std::thread other(lines, half, band.size());
    lines(0, half);
    other.join();
    return !stopped;
  }

  // One line, visit by visit: a move along the coordinates that changed
  // (X before Y); a change along the line alone is held back until
  // something else changes or the line ends. The added points are visited
  // like positions. The line's moves go to the sink together at its end.
  void Scanline(const Scan& s, const LargeVector<double>& z, int k, bool forward, const RowPoints* added) {
    const double* line = z.data() + static_cast<size_t>(k) * s.length;
    // At most a move for each visit, and the Z word of each: room for all
    // of them, so that no move's word moves.
    const size_t visits = static_cast<size_t>(s.length) + (added ? added->points.size() : 0) + 1;
    if (moves_.size() < visits) {
      moves_.resize(visits);
      zWords_.resize(visits);
    }
    Move* out = moves_.data();
    Coordinate* zOut = zWords_.data();
    const double across = s.across[k];
    const Coordinate& acrossWord = s.acrossWord[k];
    auto flush = [&] {
      if (!pending_) return;
      pending_ = false;
      *out++ = Move{lastAlongWord_, nullptr, nullptr, nullptr, allowRapid_ && lastZ_ == p_.clearanceZ};
      if (s.columns) std::swap(out[-1].x, out[-1].y);
    };
    auto visit = [&](double A, const Coordinate& aWord, double C, const Coordinate& cWord, double Z) {
      const bool da = A != lastAlong_, dc = C != lastAcross_, dz = Z != lastZ_;
      if (da || dc || dz) {
        if (!dc && !dz) {
          pending_ = true;
        } else {
          flush();
          const Coordinate* zWord = nullptr;
          if (dz) {
            *zOut = MakeCoordinate('Z', Z);
            zWord = zOut++;
          }
          const Coordinate* a = da ? &aWord : nullptr;
          const Coordinate* c = dc ? &cWord : nullptr;
          *out++ = Move{s.columns ? c : a, s.columns ? a : c, zWord, nullptr, false};
        }
      }
      lastAlong_ = A;
      lastAcross_ = C;
      lastZ_ = Z;
      lastAlongWord_ = &aWord;
    };
    for (int i = 0; i < s.length; ++i) {
      const int at = forward ? i : s.length - 1 - i;
      if (added) {
        for (uint32_t n = added->start[i]; n < added->start[i + 1]; ++n) {
          const MovePoint& m = added->points[n];
          if (i == 0) {
            visit(s.along[at], s.alongWord[at], m.along, added->words[n], m.z);
          } else {
            visit(m.along, added->words[n], across, acrossWord, m.z);
          }
        }
      }
      visit(s.along[at], s.alongWord[at], across, acrossWord, line[at]);
    }
    flush();
    sink_.Moves(std::span<const Move>(moves_.data(), out));
  }

  const ToolpathParameters& p_;
  const bool allowRapid_;
  MoveSink& sink_;
  ProgramParts lines_;
  Scan rows_, columns_;
  bool firstLine_ = true;
  double lastAlong_ = 0, lastAcross_ = 0, lastZ_ = 0;
  const Coordinate* lastAlongWord_ = nullptr;
  std::vector<Move> moves_;
  std::vector<Coordinate> zWords_;
  bool pending_ = false;
};

}  // namespace

void WriteSurfacePasses(const BrightnessRaster& brightness, const ToolpathParameters& p,
                        const ToolpathOptionValues& o, bool allowRapidTraverse, MoveSink& sink,
                        RunFront& front) {
  SurfaceRasterWriter raster(p, allowRapidTraverse, sink);
  raster.Run(brightness, o, front);
}

}  // namespace litho
