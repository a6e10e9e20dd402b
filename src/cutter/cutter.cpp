#include "cutter/cutter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace litho {

namespace {

// The numbers of a tapered cutter's profile: the ball of radius r up to
// `tangent` from the axis, where it is `base` above the tip, then the cone
// rising 1 / tan A per unit outwards.
struct Taper {
  explicit Taper(const CutterProfile& c) : r(c.tipRadius) {
    const double a = c.taperAngle * (std::numbers::pi / 180.0);
    sinA = std::sin(a);
    tanA = std::tan(a);
    tangent = r * std::cos(a);
    base = Ball(tangent);
  }
  double Ball(double d) const { return r - std::sqrt(r * r - d * d); }
  // From `base` and up: the cone's heights never fall below the ball's
  // last, whatever the rounding.
  double Height(double d) const { return d <= tangent ? Ball(d) : base + (d - tangent) / tanA; }

  double r, sinA, tanA, tangent, base;
};

// The taper of a cutter, worked out once per thread for the tip radius and
// angle last asked about: Height is called for every sample a move's check
// looks at, and the sine, cosine and tangent would cost more than the rest.
const Taper& TaperOf(const CutterProfile& c) {
  thread_local Taper taper{CutterProfile{}};
  thread_local double tip = std::numeric_limits<double>::quiet_NaN();
  thread_local double angle = std::numeric_limits<double>::quiet_NaN();
  if (!(c.tipRadius == tip && c.taperAngle == angle)) {
    taper = Taper(c);
    tip = c.tipRadius;
    angle = c.taperAngle;
  }
  return taper;
}

}  // namespace

double CutterProfile::Height(double d) const {
  switch (kind) {
    case CutterKind::Tapered:
      return TaperOf(*this).Height(d);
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

double CutterProfile::LowestAlongLine(double slope, double across, double v0, double v1) const {
  if (!(v0 < v1)) return v0;
  auto sum = [&](double v) { return slope * v + Height(std::min(radius, std::sqrt(v * v + across * across))); };
  double v = v0;
  switch (kind) {
    case CutterKind::Flat:
    case CutterKind::None:
      return slope > 0 ? v0 : v1;
    case CutterKind::Ball: {
      // h = r - sqrt(W^2 - v^2), W^2 = r^2 - across^2: slope + v / sqrt(W^2 - v^2) = 0.
      const double w = std::sqrt(std::max(0.0, radius * radius - across * across));
      v = -slope * w / std::sqrt(1 + slope * slope);
      break;
    }
    case CutterKind::Vee: {
      // h = k sqrt(v^2 + across^2): slope + k v / sqrt(v^2 + across^2) = 0,
      // a least inside only when |slope| < k; else the sum is monotone.
      const double k = 1 / std::tan(veeAngle * (std::numbers::pi / 360.0));
      if (std::fabs(slope) < k) {
        v = -slope * across / std::sqrt(k * k - slope * slope);
      } else {
        v = slope > 0 ? v0 : v1;
      }
      break;
    }
    case CutterKind::Tapered: {
      // On the ball (|v| up to vt, where it meets the cone) the ball's
      // stationary point; the derivative there is slope + vt / (r sin A),
      // and it grows with v, so the least lies on the ball iff
      // |slope| r sin A <= vt. Otherwise on the cone, h = base + k (d -
      // tangent): the V's formula with k = 1 / tan A.
      const Taper& t = TaperOf(*this);
      const double k = 1 / t.tanA;
      if (across < t.tangent) {
        const double vt = std::sqrt(t.tangent * t.tangent - across * across);
        if (std::fabs(slope) * t.r * t.sinA <= vt) {
          const double w = std::sqrt(std::max(0.0, t.r * t.r - across * across));
          v = -slope * w / std::sqrt(1 + slope * slope);
          break;
        }
      }
      if (std::fabs(slope) < k) {
        v = -slope * across / std::sqrt(k * k - slope * slope);
      } else {
        v = slope > 0 ? v0 : v1;
      }
      break;
    }
    default: {
      // Golden-section search of a convex function.
      double a = v0, b = v1;
      const double g = 0.5 * (std::sqrt(5.0) - 1);
      double c = b - g * (b - a), d = a + g * (b - a);
      double fc = sum(c), fd = sum(d);
      for (int i = 0; i < 100 && b - a > 1e-12 * std::max(1.0, std::fabs(a)); ++i) {
        if (fc <= fd) {
          b = d, d = c, fd = fc, c = b - g * (b - a), fc = sum(c);
        } else {
          a = c, c = d, fc = fd, d = a + g * (b - a), fd = sum(d);
        }
      }
      v = 0.5 * (a + b);
      break;
    }
  }
  v = std::clamp(v, v0, v1);
  // The ends stand in when rounding left the inner point a hair worse.
  double best = v, low = sum(v);
  for (double end : {v0, v1}) {
    const double s = sum(end);
    if (s < low) best = end, low = s;
  }
  return best;
}

double CutterProfile::GentleHalfWidth(double across, double limit) const {
  switch (kind) {
    case CutterKind::Flat:
    case CutterKind::None:
      return std::numeric_limits<double>::infinity();
    case CutterKind::Ball: {
      // W^2 / (W^2 - v^2)^1.5 <= limit  <=>  W^2 - v^2 >= (W^2 / limit)^(2/3).
      const double w2 = radius * radius - across * across;
      if (!(w2 > 0) || !(limit > 0)) return -1;
      const double v2 = w2 - std::cbrt(w2 / limit * (w2 / limit));
      return v2 > 0 ? std::sqrt(v2) : -1;
    }
    case CutterKind::Vee: {
      const double k = 1 / std::tan(veeAngle * (std::numbers::pi / 360.0));
      return across > 0 && k / across <= limit ? std::numeric_limits<double>::infinity() : -1;
    }
    case CutterKind::Tapered: {
      // Beside the ball, the cone alone: the V's bound. Over the ball, the
      // ball's second derivative W^2 / (W^2 - v^2)^1.5 grows up to the cone,
      // where W^2 - v^2 = r^2 sin^2 A; the cone's, k across^2 / d^3, is no
      // more there and falls outwards.
      const Taper& t = TaperOf(*this);
      const double k = 1 / t.tanA;
      if (!(across < t.tangent)) {
        return across > 0 && k / across <= limit ? std::numeric_limits<double>::infinity() : -1;
      }
      const double w2 = t.r * t.r - across * across;
      if (!(w2 > 0) || !(limit > 0)) return -1;
      const double rs = t.r * t.sinA;
      if (w2 / (rs * rs * rs) <= limit) return std::numeric_limits<double>::infinity();
      const double v2 = w2 - std::cbrt(w2 / limit * (w2 / limit));
      return v2 > 0 ? std::sqrt(v2) : -1;
    }
    default:
      return -1;
  }
}

double CutterProfile::ReachOver(double relief) const {
  if (kind != CutterKind::Tapered || !(relief >= 0) || !std::isfinite(relief)) return radius;
  const Taper& t = TaperOf(*this);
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
