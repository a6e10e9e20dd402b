#include "cutter/cutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace litho {

TaperNumbers::TaperNumbers(double tipRadius, double taperAngle) : r(tipRadius) {
  const double a = taperAngle * (std::numbers::pi / 180.0);
  sinA = std::sin(a);
  tanA = std::tan(a);
  tangent = r * std::cos(a);
  base = Ball(tangent);
}

const TaperNumbers& TaperedCutter::Taper() const {
  thread_local TaperNumbers taper{0, 0};
  thread_local double tip = std::numeric_limits<double>::quiet_NaN();
  thread_local double angle = std::numeric_limits<double>::quiet_NaN();
  if (!(tipRadius == tip && taperAngle == angle)) {
    taper = TaperNumbers(tipRadius, taperAngle);
    tip = tipRadius;
    angle = taperAngle;
  }
  return taper;
}

double FlatCutter::LowestAlongLine(double slope, double, double v0, double v1) const {
  if (!(v0 < v1)) return v0;
  return slope > 0 ? v0 : v1;
}

double BallCutter::LowestAlongLine(double slope, double across, double v0, double v1) const {
  if (!(v0 < v1)) return v0;
  // h = r - sqrt(W^2 - v^2), W^2 = r^2 - across^2: slope + v / sqrt(W^2 - v^2) = 0.
  const double w = std::sqrt(std::max(0.0, radius * radius - across * across));
  return SettleAlongLine(*this, slope, across, v0, v1, -slope * w / std::sqrt(1 + slope * slope));
}

namespace {

// Where a cone of slope k (h = k d + a constant) along the line is least:
// slope + k v / sqrt(v^2 + across^2) = 0, a least inside only when
// |slope| < k; else the sum is monotone and an end holds it.
double ConeLeast(double k, double slope, double across, double v0, double v1) {
  if (std::fabs(slope) < k) return -slope * across / std::sqrt(k * k - slope * slope);
  return slope > 0 ? v0 : v1;
}

// The ball's W^2 / (W^2 - v^2)^1.5 <= limit  <=>  W^2 - v^2 >= (W^2 / limit)^(2/3).
double BallGentle(double w2, double limit) {
  const double v2 = w2 - std::cbrt(w2 / limit * (w2 / limit));
  return v2 > 0 ? std::sqrt(v2) : -1;
}

// A cone of slope k at `across` from the foot: k / across bounds its
// second derivative along the line.
double ConeGentle(double k, double across, double limit) {
  return across > 0 && k / across <= limit ? std::numeric_limits<double>::infinity() : -1;
}

}  // namespace

double VeeCutter::LowestAlongLine(double slope, double across, double v0, double v1) const {
  if (!(v0 < v1)) return v0;
  return SettleAlongLine(*this, slope, across, v0, v1, ConeLeast(VeeSlope(veeAngle), slope, across, v0, v1));
}

double TaperedCutter::LowestAlongLine(double slope, double across, double v0, double v1) const {
  if (!(v0 < v1)) return v0;
  // On the ball (|v| up to vt, where it meets the cone) the ball's
  // stationary point; the derivative there is slope + vt / (r sin A), and
  // it grows with v, so the least lies on the ball iff |slope| r sin A <=
  // vt. Otherwise on the cone, h = base + k (d - tangent): the V's formula
  // with k = 1 / tan A.
  const TaperNumbers& t = Taper();
  const double k = 1 / t.tanA;
  if (across < t.tangent) {
    const double vt = std::sqrt(t.tangent * t.tangent - across * across);
    if (std::fabs(slope) * t.r * t.sinA <= vt) {
      const double w = std::sqrt(std::max(0.0, t.r * t.r - across * across));
      return SettleAlongLine(*this, slope, across, v0, v1, -slope * w / std::sqrt(1 + slope * slope));
    }
  }
  return SettleAlongLine(*this, slope, across, v0, v1, ConeLeast(k, slope, across, v0, v1));
}

double BallCutter::GentleHalfWidth(double across, double limit) const {
  const double w2 = radius * radius - across * across;
  if (!(w2 > 0) || !(limit > 0)) return -1;
  return BallGentle(w2, limit);
}

double VeeCutter::GentleHalfWidth(double across, double limit) const {
  return ConeGentle(VeeSlope(veeAngle), across, limit);
}

double TaperedCutter::GentleHalfWidth(double across, double limit) const {
  // Beside the ball, the cone alone: the V's bound. Over the ball, the
  // ball's second derivative W^2 / (W^2 - v^2)^1.5 grows up to the cone,
  // where W^2 - v^2 = r^2 sin^2 A; the cone's, k across^2 / d^3, is no
  // more there and falls outwards.
  const TaperNumbers& t = Taper();
  const double k = 1 / t.tanA;
  if (!(across < t.tangent)) return ConeGentle(k, across, limit);
  const double w2 = t.r * t.r - across * across;
  if (!(w2 > 0) || !(limit > 0)) return -1;
  const double rs = t.r * t.sinA;
  if (w2 / (rs * rs * rs) <= limit) return std::numeric_limits<double>::infinity();
  return BallGentle(w2, limit);
}

double TaperedCutter::ReachOver(double relief) const {
  if (!(relief >= 0) || !std::isfinite(relief)) return radius;
  const TaperNumbers& t = Taper();
  // On the cone, h(d) = relief at d = tangent + (relief - base) tan A;
  // taken a little further out, and checked in the very doubles of Height.
  const double d = t.tangent + std::max(0.0, relief - t.base) * t.tanA;
  const double reach = d * (1 + 1e-9) + 1e-12;
  return reach < radius && Height(reach) > relief ? reach : radius;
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
