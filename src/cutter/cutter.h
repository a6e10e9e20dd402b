#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "job/cutter_choice.h"

namespace litho {

// The family of cutters, one type per shape. Each has its radius (half the
// tool diameter, job units, never negative) and its own numbers, and its
// profile: h(d), the height of the cutter's surface above its tip at a
// distance d (0 <= d <= radius) from its axis. Every h is 0 at the axis,
// never decreases as d grows (in doubles too), and is convex. Each shape
// answers the same questions, in closed form:
//
// LowestAlongLine(slope, across, v0, v1): the cutter sliding along a
// straight line at `across` (>= 0) from a point q while its tip rises by
// `slope` per unit along the line: at v along the line from q's foot the
// tip lies slope * v above its height at the foot, and q meets the cutter's
// surface at slope * v + h(sqrt(v^2 + across^2)) above it. Returns the v in
// [v0, v1] (within the cutter's reach of q) where that sum is least: the
// place along the move where q comes nearest to being cut. The sum is
// convex in v for every profile that is convex and never decreasing (h of
// a convex distance), so a new shape needs nothing of its own here:
// LowestAlongLineBySearch finds the least by golden-section search from its
// Height alone.
//
// GentleHalfWidth(across, limit): how far along such a line, either side of
// q's foot, the profile's second derivative along the line,
// d^2/dv^2 h(sqrt(v^2 + across^2)), stays at or below `limit` (infinity:
// everywhere; below 0: nowhere, or not known for the profile, which is
// always safe to answer).
//
// ReachOver(relief): how far from the axis the cutter can matter over a
// surface whose heights span no more than `relief` (>= 0), when the cutter
// never stands below the lowest of them: beyond it h(d) > relief, so every
// sample there lies below the cutter's surface by more than the whole
// span, can never set a drop-cutter Z (the sample under the tip always
// gives more) and never meets a move.
//
// What the user sees of a shape (its word, its label, the header's words,
// which numbers it takes) is its Info(), from the job's list of shapes.

// The slope of a V cutter's side: 1 / tan(angle / 2), `angle` its included
// angle in degrees.
inline double VeeSlope(double veeAngle) { return 1 / std::tan(veeAngle * (std::numbers::pi / 360.0)); }

// A flat end mill: h = 0. Along a line: one end. Gentle everywhere.
struct FlatCutter {
  static constexpr CutterKind kKind = CutterKind::Flat;
  static const CutterShapeInfo& Info() { return ShapeInfo(kKind); }
  double radius = 0;

  double Height(double) const { return 0; }
  double LowestAlongLine(double slope, double across, double v0, double v1) const;
  double GentleHalfWidth(double, double) const { return std::numeric_limits<double>::infinity(); }
  double ReachOver(double) const { return radius; }
};

// A ball end mill: h = r - sqrt(r^2 - d^2). Along a line: where the
// derivative slope + h'(d) v / d is 0; its second derivative along the
// line is W^2 / (W^2 - v^2)^1.5 with W^2 = r^2 - across^2.
struct BallCutter {
  static constexpr CutterKind kKind = CutterKind::Ball;
  static const CutterShapeInfo& Info() { return ShapeInfo(kKind); }
  double radius = 0;

  double Height(double d) const { return radius - std::sqrt(radius * radius - d * d); }
  double LowestAlongLine(double slope, double across, double v0, double v1) const;
  double GentleHalfWidth(double across, double limit) const;
  double ReachOver(double) const { return radius; }
};

// A V cutter of an included angle (degrees, in (0, 180)): h = d / tan(angle
// / 2). Along a line: where the derivative is 0, when the slope is gentler
// than the side; its second derivative along the line is at most 1 /
// (tan(angle / 2) across), with a kink at the foot on the line through q.
struct VeeCutter {
  static constexpr CutterKind kKind = CutterKind::Vee;
  static const CutterShapeInfo& Info() { return ShapeInfo(kKind); }
  double radius = 0;
  double veeAngle = 90;

  double Height(double d) const { return d / std::tan(veeAngle * (std::numbers::pi / 360.0)); }
  double LowestAlongLine(double slope, double across, double v0, double v1) const;
  double GentleHalfWidth(double across, double limit) const;
  double ReachOver(double) const { return radius; }
};

// The numbers of a tapered cutter's profile: the ball of radius r up to
// `tangent` from the axis, where it is `base` above the tip, then the cone
// rising 1 / tan A per unit outwards.
struct TaperNumbers {
  TaperNumbers(double tipRadius, double taperAngle);
  double Ball(double d) const { return r - std::sqrt(r * r - d * d); }
  // From `base` and up: the cone's heights never fall below the ball's
  // last, whatever the rounding.
  double Height(double d) const { return d <= tangent ? Ball(d) : base + (d - tangent) / tanA; }

  double r, sinA, tanA, tangent, base;
};

// A tapered ball-nose cutter (radius is its shank's): a ball tip of radius
// R (`tipRadius`, in (0, radius]) and a cone of angle A (`taperAngle`,
// degrees per side, in (0, 45)). h is the ball R - sqrt(R^2 - d^2) up to
// where the cone touches it, d = R cos A, then the cone R (1 - sin A) +
// (d - R cos A) / tan A, taken from the ball's own height at that point so
// the two meet without a step. Along a line: on the ball or on the cone,
// whichever holds the least. Gentle: the ball's, which grows outwards up to
// the cone, where the cone's is less and falls further out; everywhere when
// the ball's at the cone (or the cone's at the foot) is within the limit.
// Its cone rises far above a lithophane's depth long before the shank's
// radius: ReachOver gives where it passes the relief.
struct TaperedCutter {
  static constexpr CutterKind kKind = CutterKind::Tapered;
  static const CutterShapeInfo& Info() { return ShapeInfo(kKind); }
  double radius = 0;
  double tipRadius = 0;
  double taperAngle = 0;

  // Worked out once per thread for the tip radius and angle last asked
  // about: Height is called for every sample a move's check looks at, and
  // the sine, cosine and tangent would cost more than the rest.
  const TaperNumbers& Taper() const;
  double Height(double d) const { return Taper().Height(d); }
  double LowestAlongLine(double slope, double across, double v0, double v1) const;
  double GentleHalfWidth(double across, double limit) const;
  double ReachOver(double relief) const;
};

// The v of LowestAlongLine for `inner`, a shape's own stationary point (or
// an end), clamped to [v0, v1]; the ends stand in when rounding left the
// inner point a hair worse.
template <typename Shape>
double SettleAlongLine(const Shape& shape, double slope, double across, double v0, double v1, double inner) {
  auto sum = [&](double v) {
    return slope * v + shape.Height(std::min(shape.radius, std::sqrt(v * v + across * across)));
  };
  const double v = std::clamp(inner, v0, v1);
  double best = v, low = sum(v);
  for (double end : {v0, v1}) {
    const double s = sum(end);
    if (s < low) best = end, low = s;
  }
  return best;
}

// LowestAlongLine of a shape without a closed form of its own: golden-section
// search of the convex sum, from its Height alone.
template <typename Shape>
double LowestAlongLineBySearch(const Shape& shape, double slope, double across, double v0, double v1) {
  if (!(v0 < v1)) return v0;
  auto sum = [&](double v) {
    return slope * v + shape.Height(std::min(shape.radius, std::sqrt(v * v + across * across)));
  };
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
  return SettleAlongLine(shape, slope, across, v0, v1, 0.5 * (a + b));
}

// A cutter of any shape as the compensation, the gouge-free moves and the
// simulation carry it: which shape, and every shape's numbers. Each
// question goes to the shape's own closed form through one switch, never a
// virtual call; a loop over many samples can take the concrete shape once
// with Visit and call it directly.
struct CutterProfile {
  CutterKind kind = CutterKind::Flat;
  double radius = 0;       // half the tool diameter, job units, never negative
  double veeAngle = 90;    // included angle of a V cutter, degrees, in (0, 180)
  // A tapered ball-nose cutter (radius is its shank's): the radius R of
  // its ball tip, in (0, radius], and its cone's angle A, degrees per side,
  // in (0, 45).
  double tipRadius = 0;
  double taperAngle = 0;

  // Calls f with the concrete shape and returns what it returns.
  template <typename F>
  decltype(auto) Visit(F&& f) const {
    switch (kind) {
      case CutterKind::Ball: return f(BallCutter{radius});
      case CutterKind::Vee: return f(VeeCutter{radius, veeAngle});
      case CutterKind::Tapered: return f(TaperedCutter{radius, tipRadius, taperAngle});
      case CutterKind::Flat: break;
    }
    return f(FlatCutter{radius});
  }

  const CutterShapeInfo& Info() const { return ShapeInfo(kind); }
  double Height(double d) const {
    return Visit([d](const auto& c) { return c.Height(d); });
  }
  double LowestAlongLine(double slope, double across, double v0, double v1) const {
    return Visit([&](const auto& c) { return c.LowestAlongLine(slope, across, v0, v1); });
  }
  double GentleHalfWidth(double across, double limit) const {
    return Visit([&](const auto& c) { return c.GentleHalfWidth(across, limit); });
  }
  double ReachOver(double relief) const {
    return Visit([&](const auto& c) { return c.ReachOver(relief); });
  }
};

// The pixels under a cutter centred on a pixel: for each row offset dy from
// 0 to Rows() - 1 (the same for -dy), the column offsets dx with
// |dx| <= HalfWidth(dy), and the profile's height at each. A pixel at
// (dx, dy) lies under the cutter when its distance
// |step| x sqrt(dx^2 + dy^2) is at most the radius. Offsets never reach
// beyond a picture of `width` x `height` pixels, so a step of 0 (every
// position in one point) stays finite.
class CutterFootprint {
 public:
  CutterFootprint(const CutterProfile& cutter, double step, int width, int height);

  int Rows() const { return static_cast<int>(halfWidth_.size()); }
  int HalfWidth(int dy) const { return halfWidth_[dy]; }
  // h at (dx, dy) for 0 <= dx <= HalfWidth(dy); never decreases with dx or
  // with dy.
  const double* Heights(int dy) const { return heights_[dy].data(); }

 private:
  std::vector<int> halfWidth_;
  std::vector<std::vector<double>> heights_;
};

// The distance between the positions of pixels dx columns and dy rows
// apart; the one formula both the footprint and its tests use.
double PixelDistance(double step, int dx, int dy);

}  // namespace litho
