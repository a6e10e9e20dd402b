#include "toolpath/surface_raster.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "base/checked_math.h"
#include "cutter/compensation.h"
#include "cutter/swept_moves.h"
#include "toolpath/raster_passes.h"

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

// The options' Z: a grid of the positions' Z for every pass (PassSurface),
// and with a cutter the points SweptMoves adds between positions, visited
// as stored doubles. Along Y, and for the one more pass along Y after the
// passes along X, the pass's grids are turned and the lines are the
// columns.
class SurfaceLines {
 public:
  using Value = double;
  static constexpr bool kAlongY = true;

  SurfaceLines(const BrightnessRaster& brightness, const ToolpathParameters& p, const ToolpathOptionValues& o)
      : brightness_(brightness), p_(p), o_(o), alongY_(o.finish == FinishDirection::Y),
        cross_(o.finish == FinishDirection::XY && p.passCount > 0) {
    std::vector<double> x(static_cast<size_t>(p.width)), y(static_cast<size_t>(p.height));
    std::vector<Coordinate> xWord(x.size()), yWord(y.size());
    for (int i = 0; i < p.width; ++i) {
      x[i] = ColumnX(p, i);
      xWord[i] = MakeCoordinate('X', x[i]);
    }
    for (int i = 0; i < p.height; ++i) {
      y[i] = RowY(p, i);
      yWord[i] = MakeCoordinate('Y', y[i]);
    }
    rows_ = Scan{false, p.width, p.height, x, y, xWord, yWord, 'X', 'Y', {p.originX, p.topY, p.stepPerPixel}};
    columns_ = Scan{true,  p.height, p.width, std::move(y), std::move(x), std::move(yWord), std::move(xWord),
                    'Y',   'X',      {p.topY, p.originX, -p.stepPerPixel}};
    // The brightness turned, for the intended Z of a pass along Y.
    if (alongY_ || cross_) {
      turned_.width = brightness.height;
      turned_.height = brightness.width;
      turned_.values = Turned(brightness.values, brightness.width, brightness.height);
    }
  }

  int64_t PassCount() const { return p_.passCount + (cross_ ? 1 : 0); }
  RasterPass Pass(int64_t pass) const {
    if (pass >= p_.passCount) return {ScanAxis::Y, true};
    return {alongY_ ? ScanAxis::Y : ScanAxis::X, false};
  }
  // The left column, the top row, the retract plane.
  RasterPlace<double> Start(ScanAxis axis) const {
    if (axis == ScanAxis::Y) return {p_.topY, p_.originX, p_.retractZ};
    return {p_.originX, p_.topY, p_.retractZ};
  }
  double Clearance() const { return p_.clearanceZ; }
  int Lines() const { return scan_->count; }
  int Length() const { return scan_->length; }

  void BeginPass(int64_t pass, RasterProgress& progress) {
    // The pass before is given back first: two grids at a time.
    swept_.reset();
    band_.clear();
    bandStart_ = 0;
    int64_t surface = pass;
    if (pass < p_.passCount) {
      intended_ = LargeVector<double>();
      z_ = LargeVector<double>();
      intended_ = PassIntended(brightness_, p_, o_, pass);
      z_ = PassSurface(intended_, brightness_, p_, o_, pass, 2, progress.front.StopFlag());
      // A stopped compensation is incomplete: not a line of it is written.
      progress.Report();
      if (alongY_) TurnPass(pass);
      scan_ = alongY_ ? &columns_ : &rows_;
    } else {
      // The final surface once more, along Y.
      surface = p_.passCount - 1;
      TurnPass(surface);
      scan_ = &columns_;
    }
    if (o_.cutter && DepthLimit(surface, p_.unitsPerPass) > 0) {
      const double tolerance = o_.inches ? kSweptTolerance / kMillimetresPerInch : kSweptTolerance;
      swept_.emplace(intended_, scan_->length, scan_->count, scan_->layout, PassCutter(p_, o_), tolerance);
    }
  }

  // A line of the pass: its positions' Z, and the points added before each
  // visit.
  struct ScanLine {
    static constexpr bool kAddsPoints = true;
    struct Depth {
      double z;
    };
    double across;
    const Coordinate* acrossWord;
    const double* along;
    const Coordinate* alongWords;
    const double* z;
    const RowPoints* added;
    Coordinate* zOut;  // the Z words of the line's moves
    int length;

    size_t Visits() const { return static_cast<size_t>(length) + (added ? added->points.size() : 0) + 1; }
    bool Steps() const { return false; }
    double Along(int at) const { return along[at]; }
    const Coordinate& AlongWord(int at) const { return alongWords[at]; }
    Depth DepthAt(int at) const { return {z[at]}; }
    const Coordinate* ZWord(const Depth& d) {
      *zOut = MakeCoordinate('Z', d.z);
      return zOut++;
    }
    // The points before visit i, at position `at`: those of the move into
    // the line (i = 0) lie across the lines at the line's first position,
    // the others along the line.
    template <typename Moves>
    void AddedBefore(int i, int at, Moves& moves) {
      if (!added) return;
      for (uint32_t n = added->start[i]; n < added->start[i + 1]; ++n) {
        const MovePoint& m = added->points[n];
        const Depth depth{m.z};
        auto word = [&] { return ZWord(depth); };
        if (i == 0) {
          moves.Visit(along[at], &alongWords[at], m.along, &added->words[n], m.z, word);
        } else {
          moves.Visit(m.along, &added->words[n], across, acrossWord, m.z, word);
        }
      }
    }
  };

  ScanLine Line(int k, RasterProgress& progress) {
    const Scan& s = *scan_;
    const double* z = z_.data() + static_cast<size_t>(k) * s.length;
    ScanLine line{s.across[k], &s.acrossWord[k], s.along.data(), s.alongWord.data(), z, LinePoints(k, progress),
                  nullptr, s.length};
    // A Z word for each visit at most: room for all of them, so that no
    // move's word moves.
    if (zWords_.size() < line.Visits()) zWords_.resize(line.Visits());
    line.zOut = zWords_.data();
    return line;
  }


 private:
  // The grids of a pass turned for the columns: the positions' Z turned
  // (the same Z at the same place, whichever way it is visited), the
  // intended Z made afresh from the turned brightness (one of them at a
  // time beside the positions').
  void TurnPass(int64_t pass) {
    intended_ = LargeVector<double>();
    z_ = Turned(z_, p_.width, p_.height);
    intended_ = PassIntended(turned_, p_, o_, pass);
  }

  // The added points of line k, worked out with those of the band of
  // lines it starts; none without a cutter.
  const RowPoints* LinePoints(int k, RasterProgress& progress) {
    if (!swept_) return nullptr;
    if (k >= bandStart_ + int(band_.size()) || k < bandStart_) {
      bandStart_ = k;
      band_.resize(static_cast<size_t>(std::min(kBandRows, scan_->count - k)));
      if (!FindBandPoints(*scan_, *swept_, z_, k, band_, progress.front.StopFlag())) {
        // A stopped search leaves lines without their points: not a
        // line of them is written. The front ends the build; one that
        // goes on gets the whole band.
        progress.Report();
        FindBandPoints(*scan_, *swept_, z_, k, band_, nullptr);
      }
    }
    return &band_[static_cast<size_t>(k - bandStart_)];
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

  const BrightnessRaster& brightness_;
  const ToolpathParameters& p_;
  const ToolpathOptionValues& o_;
  const bool alongY_, cross_;
  BrightnessRaster turned_;
  Scan rows_, columns_;
  const Scan* scan_ = &rows_;
  LargeVector<double> intended_, z_;
  std::optional<SweptMoves> swept_;
  std::vector<RowPoints> band_;
  int bandStart_ = 0;
  std::vector<Coordinate> zWords_;
};

}  // namespace

void WriteSurfacePasses(const BrightnessRaster& brightness, const ToolpathParameters& p,
                        const ToolpathOptionValues& o, bool allowRapidTraverse, MoveSink& sink,
                        RunFront& front) {
  SurfaceLines source(brightness, p, o);
  RasterPasses<SurfaceLines>(p, allowRapidTraverse, sink, source).Run(front);
}

}  // namespace litho
