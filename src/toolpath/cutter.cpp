#include "toolpath/cutter.h"

#include <cmath>
#include <numbers>

namespace litho {

double CutterProfile::Height(double d) const {
  switch (kind) {
    case CutterKind::Ball:
      return radius - std::sqrt(radius * radius - d * d);
    case CutterKind::Vee:
      return d / std::tan(veeAngle * (std::numbers::pi / 360.0));
    case CutterKind::Flat:
    case CutterKind::None:
      break;
  }
  return 0;
}

double PixelDistance(double step, int dx, int dy) {
  return std::fabs(step) * std::sqrt(double(dx) * dx + double(dy) * dy);
}

CutterFootprint::CutterFootprint(const CutterProfile& cutter, double step, int width, int height) {
  const double r = cutter.radius;
  for (int dy = 0; dy < height && PixelDistance(step, 0, dy) <= r; ++dy) {
    std::vector<double> h;
    for (int dx = 0; dx < width; ++dx) {
      const double d = PixelDistance(step, dx, dy);
      if (d > r) break;
      h.push_back(cutter.Height(d));
    }
    halfWidth_.push_back(static_cast<int>(h.size()) - 1);
    heights_.push_back(std::move(h));
  }
}

}  // namespace litho
