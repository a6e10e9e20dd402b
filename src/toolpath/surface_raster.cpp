#include "toolpath/surface_raster.h"

#include <algorithm>

#include "base/checked_math.h"
#include "toolpath/compensation.h"

namespace litho {

LargeVector<double> PassSurface(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                const ToolpathOptionValues& o, int64_t pass, int threads,
                                const std::atomic<bool>* stop) {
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
  if (o.cutter != CutterKind::None && !cutsNothing) {
    CutterProfile cutter;
    cutter.kind = o.cutter;
    cutter.radius = p.numbers.toolDiameter * 0.5;
    cutter.veeAngle = o.veeAngle;
    CompensationControl control;
    control.stop = stop;
    z = CompensateSurface(z, brightness.width, brightness.height, cutter, p.stepPerPixel, threads, control);
  }
  for (size_t i = 0; i < count; ++i) {
    if (cutsNothing || brightness.values[i] == 0) z[i] = p.clearanceZ;
  }
  return z;
}

namespace {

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
    for (int64_t pass = 0; pass < p_.passCount; ++pass) {
      const LargeVector<double> z = PassSurface(brightness, p_, o, pass, 2, front.StopFlag());
      // A stopped compensation is incomplete: not a line of it is written.
      front.ReportProgress(std::min(done, total), total);
      for (int y = 0; y < p_.height;) {
        Scanline(z, y, true);
        if (firstRow) {
          w_.FullFeed(p_.numbers.feedrate);
          firstRow = false;
        }
        ++y;
        if (y < p_.height) {
          Scanline(z, y, false);
          ++y;
        }
        done += uint64_t(p_.width) * 2;
        front.ReportProgress(std::min(done, total), total);
      }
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

  // One scanline, visit by visit: the words of the coordinates that
  // changed; a change in X alone is held back until something else changes
  // or the scanline ends.
  void Scanline(const LargeVector<double>& z, int y, bool forward) {
    const double* row = z.data() + static_cast<size_t>(y) * p_.width;
    ProgramBuffer& buffer = w_.Buffer();
    ProgramBuffer::Cursor out = buffer.TakeCursor();
    const double rowY = y_[y];
    auto flush = [&] {
      if (!pending_) return;
      pending_ = false;
      if (!out.HasRoom()) buffer.Refill(out);
      GCodeWriter::HeldBackMove(out, allowRapid_ && lastZ_ == p_.clearanceZ, xWord_[lastColumn_]);
    };
    for (int i = 0; i < p_.width; ++i) {
      const int x = forward ? i : p_.width - 1 - i;
      const double X = x_[x], Z = row[x];
      const bool dx = X != lastX_, dy = rowY != lastY_, dz = Z != lastZ_;
      if (dx || dy || dz) {
        if (!dy && !dz) {
          pending_ = true;
        } else {
          flush();
          if (!out.HasRoom()) buffer.Refill(out);
          const AxisWord zWord = dz ? GCodeWriter::MakeAxisWord('Z', Z) : AxisWord{};
          GCodeWriter::Move(out, dx ? &xWord_[x] : nullptr, dy ? &yWord_[y] : nullptr, dz ? &zWord : nullptr);
        }
      }
      lastX_ = X;
      lastY_ = rowY;
      lastZ_ = Z;
      lastColumn_ = x;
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
  int lastColumn_ = 0;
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
