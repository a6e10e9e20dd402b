#include "toolpath/raster.h"

#include <algorithm>
#include <vector>

#include "job/checked_math.h"

namespace litho {

namespace {

// Positions and depths as stored doubles with their words, formatted once:
// X by column, Y by row, Z by effective brightness.
struct Axis {
  std::vector<double> value;
  std::vector<AxisWord> word;

  void Set(size_t i, char axis, double v) {
    value[i] = v;
    word[i] = GCodeWriter::MakeAxisWord(axis, v);
  }
  explicit Axis(size_t n) : value(n), word(n) {}
};

class RasterWriter {
 public:
  RasterWriter(const BrightnessRaster& brightness, const ToolpathParameters& p, bool allowRapid,
               GCodeWriter& writer)
      : b_(brightness), p_(p), allowRapid_(allowRapid), w_(writer),
        x_(static_cast<size_t>(p.width)), y_(static_cast<size_t>(p.height)), z_(kMaxPixelBrightness + 1) {
    for (int x = 0; x < p.width; ++x) {
      x_.Set(x, 'X', StoreDouble(Extended(x) * p.stepPerPixel + p.originX));
    }
    for (int y = 0; y < p.height; ++y) {
      y_.Set(y, 'Y', StoreDouble(Extended(p.topY) - Extended(y) * p.stepPerPixel));
    }
  }

  // Depths of every brightness that can occur: up to the picture's largest,
  // capped by the deepest pass's limit.
  void PrepareDepths(int maxBrightness) {
    const int64_t deepest = p_.passCount > 0 ? DepthLimit(p_.passCount - 1, p_.unitsPerPass) : 0;
    const int used = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(maxBrightness, deepest), 0, kMaxPixelBrightness));
    z_.Set(0, 'Z', p_.clearanceZ);
    for (int b = 1; b <= used; ++b) {
      z_.Set(b, 'Z', StoreDouble(Extended(b) * p_.depthPerUnit + p_.numbers.workZ));
    }
  }

  void Run(RunFront& front) {
    lastX_ = p_.originX;
    lastY_ = p_.topY;
    lastZ_ = p_.retractZ;
    bool firstRow = true;
    const uint64_t total = uint64_t(p_.passCount) * uint64_t(p_.width) * uint64_t(p_.height);
    uint64_t done = 0;
    for (int64_t pass = 0; pass < p_.passCount; ++pass) {
      const int limit = static_cast<int>(std::min<int64_t>(DepthLimit(pass, p_.unitsPerPass), kMaxPixelBrightness));
      for (int y = 0; y < p_.height;) {
        Scanline<true>(y, limit);
        if (firstRow) {
          w_.FullFeed(p_.numbers.feedrate);
          firstRow = false;
        }
        ++y;
        if (y < p_.height) {
          Scanline<false>(y, limit);
          ++y;
        }
        done += uint64_t(p_.width) * 2;
        front.ReportProgress(std::min(done, total), total);
      }
      if (pass < p_.passCount - 1) {
        lastX_ = p_.originX;
        lastY_ = p_.topY;
        lastZ_ = p_.retractZ;
        w_.ReturnToStart(p_);
      }
    }
    w_.Closing(p_);
  }

 private:
  template <bool Forward>
  void Scanline(int y, int limit) {
    const uint16_t* row = b_.Row(y);
    const double* xs = x_.value.data();
    const double* zs = z_.value.data();
    const double rowY = y_.value[y];
    const int width = p_.width;
    for (int i = 0; i < width; ++i) {
      const int x = Forward ? i : width - 1 - i;
      const int level = std::min<int>(row[x], limit);
      const double X = xs[x];
      const double Z = zs[level];
      const bool dx = X != lastX_;
      const bool dy = rowY != lastY_;
      const bool dz = Z != lastZ_;
      if (dx | dy | dz) {
        if (!dy && !dz) {
          pending_ = true;  // only X changed: hold the move back
        } else {
          Flush();
          w_.Move(dx ? &x_.word[x] : nullptr, dy ? &y_.word[y] : nullptr, dz ? &z_.word[level] : nullptr);
        }
      }
      lastX_ = X;
      lastY_ = rowY;
      lastZ_ = Z;
      lastColumn_ = x;
    }
    Flush();
  }

  void Flush() {
    if (!pending_) return;
    pending_ = false;
    w_.HeldBackMove(allowRapid_ && lastZ_ == p_.clearanceZ, x_.word[lastColumn_]);
  }

  const BrightnessRaster& b_;
  const ToolpathParameters& p_;
  const bool allowRapid_;
  GCodeWriter& w_;
  Axis x_, y_, z_;
  double lastX_ = 0, lastY_ = 0, lastZ_ = 0;
  int lastColumn_ = 0;
  bool pending_ = false;
};

}  // namespace

void WriteRasterPasses(const BrightnessRaster& brightness, const ToolpathParameters& p, bool allowRapidTraverse,
                       GCodeWriter& writer, RunFront& front) {
  RasterWriter raster(brightness, p, allowRapidTraverse, writer);
  raster.PrepareDepths(p.maxBrightness);
  raster.Run(front);
}

}  // namespace litho
