#include "toolpath/surface_raster.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "base/checked_math.h"
#include "toolpath/compensation.h"
#include "toolpath/swept_moves.h"

namespace litho {

LargeVector<double> PassIntended(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                 const ToolpathOptionValues& o, int64_t pass) {
  const int64_t limit = DepthLimit(pass, p.unitsPerPass);
  const int levels = std::max(p.maxBrightness, 0) + 1;
  const double workZ = p.numbers.workZ;
  // The Z of each brightness in this pass.
  std::vector<double> levelZ(static_cast<size_t>(levels), workZ);
  if (o.tone == ToneCurve::Light) {
    const std::vector<double> depths =
        LightToneDepths(o, p.numbers.depthAtMaxBrightness, /*inches=*/o.inches, p.maxBrightness);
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
  CutterProfile cutter;
  cutter.kind = o.cutter;
  cutter.radius = p.numbers.toolDiameter * 0.5;
  cutter.veeAngle = o.veeAngle;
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
  if (o.cutter != CutterKind::None && !cutsNothing) {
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

// Rows whose added points are worked out together, on two threads, before
// they are written.
constexpr int kBandRows = 64;

// The points a row's moves pass through besides its positions: those
// before position i of the visit (the move into the row for i = 0) are
// points[start[i]] to points[start[i + 1] - 1], with their coordinate words.
struct RowPoints {
  std::vector<MovePoint> points;
  std::vector<AxisWord> words;
  std::vector<uint32_t> start;
};

class SurfaceRasterWriter {
 public:
  SurfaceRasterWriter(const ToolpathParameters& p, bool allowRapid, GCodeWriter& writer)
      : p_(p), allowRapid_(allowRapid), w_(writer), x_(static_cast<size_t>(p.width)),
        xWord_(static_cast<size_t>(p.width)), y_(static_cast<size_t>(p.height)),
        yWord_(static_cast<size_t>(p.height)) {
    for (int x = 0; x < p.width; ++x) {
      x_[x] = StoreDouble(Extended(x) * p.stepPerPixel + p.originX);
      xWord_[x] = GCodeWriter::MakeAxisWord('X', x_[x]);
    }
    for (int y = 0; y < p.height; ++y) {
      y_[y] = StoreDouble(Extended(p.topY) - Extended(y) * p.stepPerPixel);
      yWord_[y] = GCodeWriter::MakeAxisWord('Y', y_[y]);
    }
  }

  void Run(const BrightnessRaster& brightness, const ToolpathOptionValues& o, RunFront& front) {
    ToStart();
    bool firstRow = true;
    const uint64_t total = uint64_t(p_.passCount) * uint64_t(p_.width) * uint64_t(p_.height);
    uint64_t done = 0;
    std::vector<RowPoints> band;
    for (int64_t pass = 0; pass < p_.passCount; ++pass) {
      const LargeVector<double> intended = PassIntended(brightness, p_, o, pass);
      const LargeVector<double> z = PassSurface(intended, brightness, p_, o, pass, 2, front.StopFlag());
      // A stopped compensation is incomplete: not a line of it is written.
      front.ReportProgress(std::min(done, total), total);
      std::optional<SweptMoves> swept;
      if (o.cutter != CutterKind::None && DepthLimit(pass, p_.unitsPerPass) > 0) {
        const double tolerance = o.inches ? kSweptTolerance / kMillimetresPerInch : kSweptTolerance;
        swept.emplace(intended, p_.width, p_.height, SweptMoves::Layout{p_.originX, p_.topY, p_.stepPerPixel},
                      PassCutter(p_, o), tolerance);
      }
      int bandStart = 0;
      auto rowPoints = [&](int y) -> const RowPoints* {
        if (!swept) return nullptr;
        if (y >= bandStart + int(band.size()) || y < bandStart) {
          bandStart = y;
          band.resize(static_cast<size_t>(std::min(kBandRows, p_.height - y)));
          if (!FindBandPoints(*swept, z, y, band, front.StopFlag())) {
            // A stopped search leaves rows without their points: not a
            // line of them is written. The front ends the build; one that
            // goes on gets the whole band.
            front.ReportProgress(std::min(done, total), total);
            FindBandPoints(*swept, z, y, band, nullptr);
          }
        }
        return &band[static_cast<size_t>(y - bandStart)];
      };
      for (int y = 0; y < p_.height;) {
        Scanline(z, y, true, rowPoints(y));
        if (firstRow) {
          w_.FullFeed(p_.numbers.feedrate);
          firstRow = false;
        }
        ++y;
        if (y < p_.height) {
          Scanline(z, y, false, rowPoints(y));
          ++y;
        }
        done += uint64_t(p_.width) * 2;
        front.ReportProgress(std::min(done, total), total);
      }
      band.clear();
      if (pass < p_.passCount - 1) {
        ToStart();
        w_.ReturnToStart(p_);
      }
    }
    w_.Closing(p_);
  }

 private:
  void ToStart() {
    lastX_ = p_.originX;
    lastY_ = p_.topY;
    lastZ_ = p_.retractZ;
  }

  // The points of rows first to first + band.size() - 1, half on a thread
  // of its own. Row y is visited forwards when y is even, and the move
  // into it comes down the column where row y - 1 ended.
  // False when `stop` cut the search short.
  bool FindBandPoints(const SweptMoves& swept, const LargeVector<double>& z, int first,
                      std::vector<RowPoints>& band, const std::atomic<bool>* stop) const {
    std::atomic<bool> stopped = false;
    auto rows = [&](size_t from, size_t to) {
      std::vector<unsigned char> safe(static_cast<size_t>(std::max(p_.width - 1, 1)));
      std::vector<unsigned char> rings(safe.size());
      for (size_t k = from; k < to; ++k) {
        const int y = first + int(k);
        RowPoints& r = band[k];
        r.points.clear();
        r.words.clear();
        r.start.assign(static_cast<size_t>(p_.width) + 1, 0);
        // A stopped build wants no more rows (a band of a large picture
        // under a V can take a second).
        if (stop && stop->load(std::memory_order_relaxed)) {
          stopped = true;
          continue;
        }
        const double* row = z.data() + static_cast<size_t>(y) * p_.width;
        const bool forward = y % 2 == 0;
        if (y > 0) {
          const int x = forward ? 0 : p_.width - 1;
          const double above = z[static_cast<size_t>(y - 1) * p_.width + x];
          swept.AlongColumn(x, y_[y - 1], above, y_[y], row[x], r.points);
          for (const MovePoint& m : r.points) r.words.push_back(GCodeWriter::MakeAxisWord('Y', m.along));
        }
        swept.RowSafety(y, row, safe.data(), x_.data(), rings.data());
        for (int i = 1; i < p_.width; ++i) {
          r.start[i] = static_cast<uint32_t>(r.points.size());
          const int from = forward ? i - 1 : p_.width - i, to = forward ? i : p_.width - 1 - i;
          if (safe[static_cast<size_t>(std::min(from, to))]) continue;
          swept.AlongRow(y, x_[from], row[from], x_[to], row[to], r.points, rings[static_cast<size_t>(std::min(from, to))]);
          for (size_t n = r.words.size(); n < r.points.size(); ++n) {
            r.words.push_back(GCodeWriter::MakeAxisWord('X', r.points[n].along));
          }
        }
        r.start[p_.width] = static_cast<uint32_t>(r.points.size());
      }
    };
    const size_t half = band.size() / 2;
    std::thread other(rows, half, band.size());
    rows(0, half);
    other.join();
    return !stopped;
  }

  // One scanline, visit by visit: the words of the coordinates that
  // changed; a change in X alone is held back until something else changes
  // or the scanline ends. The added points are visited like positions.
  void Scanline(const LargeVector<double>& z, int y, bool forward, const RowPoints* added) {
    const double* row = z.data() + static_cast<size_t>(y) * p_.width;
    ProgramBuffer& buffer = w_.Buffer();
    ProgramBuffer::Cursor out = buffer.TakeCursor();
    const double rowY = y_[y];
    auto flush = [&] {
      if (!pending_) return;
      pending_ = false;
      if (!out.HasRoom()) buffer.Refill(out);
      GCodeWriter::HeldBackMove(out, allowRapid_ && lastZ_ == p_.clearanceZ, *lastXWord_);
    };
    auto visit = [&](double X, const AxisWord& xWord, double Y, const AxisWord& yWord, double Z) {
      const bool dx = X != lastX_, dy = Y != lastY_, dz = Z != lastZ_;
      if (dx || dy || dz) {
        if (!dy && !dz) {
          pending_ = true;
        } else {
          flush();
          if (!out.HasRoom()) buffer.Refill(out);
          const AxisWord zWord = dz ? GCodeWriter::MakeAxisWord('Z', Z) : AxisWord{};
          GCodeWriter::Move(out, dx ? &xWord : nullptr, dy ? &yWord : nullptr, dz ? &zWord : nullptr);
        }
      }
      lastX_ = X;
      lastY_ = Y;
      lastZ_ = Z;
      lastXWord_ = &xWord;
    };
    for (int i = 0; i < p_.width; ++i) {
      const int x = forward ? i : p_.width - 1 - i;
      if (added) {
        for (uint32_t n = added->start[i]; n < added->start[i + 1]; ++n) {
          const MovePoint& m = added->points[n];
          if (i == 0) {
            visit(x_[x], xWord_[x], m.along, added->words[n], m.z);
          } else {
            visit(m.along, added->words[n], rowY, yWord_[y], m.z);
          }
        }
      }
      visit(x_[x], xWord_[x], rowY, yWord_[y], row[x]);
    }
    flush();
    buffer.ReturnCursor(out);
  }

  const ToolpathParameters& p_;
  const bool allowRapid_;
  GCodeWriter& w_;
  std::vector<double> x_;
  std::vector<AxisWord> xWord_;
  std::vector<double> y_;
  std::vector<AxisWord> yWord_;
  double lastX_ = 0, lastY_ = 0, lastZ_ = 0;
  const AxisWord* lastXWord_ = nullptr;
  bool pending_ = false;
};

}  // namespace

void WriteSurfacePasses(const BrightnessRaster& brightness, const ToolpathParameters& p,
                        const ToolpathOptionValues& o, bool allowRapidTraverse, GCodeWriter& writer,
                        RunFront& front) {
  SurfaceRasterWriter raster(p, allowRapidTraverse, writer);
  raster.Run(brightness, o, front);
}

}  // namespace litho
