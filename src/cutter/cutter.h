#pragma once

#include <vector>

#include "job/toolpath_options.h"

namespace litho {

// A cutter as the compensation sees it: a radius and a profile, the height
// of the cutter's surface above its tip at a distance d from its axis.
struct CutterProfile {
  CutterKind kind = CutterKind::Flat;
  double radius = 0;       // half the tool diameter, job units, never negative
  double veeAngle = 90;    // included angle of a V cutter, degrees, in (0, 180)
  // A tapered ball-nose cutter (radius is its shank's): the radius R of
  // its ball tip, in (0, radius], and its cone's angle A, degrees per side,
  // in (0, 45).
  double tipRadius = 0;
  double taperAngle = 0;

  // h(d) for 0 <= d <= radius: 0 (flat), r - sqrt(r^2 - d^2) (ball),
  // d / tan(angle / 2) (V); tapered: the ball R - sqrt(R^2 - d^2) up to
  // where the cone touches it, d = R cos A, then the cone
  // R (1 - sin A) + (d - R cos A) / tan A, taken from the ball's own
  // height at that point so the two meet without a step. Never decreases
  // as d grows (in doubles too), and is convex.
  double Height(double d) const;

  // The cutter sliding along a straight line at `across` (>= 0) from a
  // point q while its tip rises by `slope` per unit along the line: at v
  // along the line from q's foot the tip lies slope * v above its height at
  // the foot, and q meets the cutter's surface at slope * v +
  // h(sqrt(v^2 + across^2)) above it. Returns the v in [v0, v1] (within the
  // cutter's reach of q) where that sum is least: the place along the move
  // where q comes nearest to being cut. The sum is convex in v for every
  // profile that is convex and never decreasing (h of a convex distance), so
  // a new profile needs nothing here: without a closed form of its own the
  // least is found by golden-section search. Flat: one end; ball, V and
  // tapered: where the derivative slope + h'(d) v / d is 0, clamped to
  // [v0, v1] (tapered: on the ball or on the cone, whichever holds it).
  double LowestAlongLine(double slope, double across, double v0, double v1) const;

  // How far along such a line, either side of q's foot, the profile's
  // second derivative along the line, d^2/dv^2 h(sqrt(v^2 + across^2)),
  // stays at or below `limit` (infinity: everywhere; below 0: nowhere, or
  // not known for the profile, which is always safe to answer). Flat:
  // everywhere; ball: W^2 / (W^2 - v^2)^1.5 with W^2 = r^2 - across^2;
  // V: at most 1 / (tan(angle / 2) across), and a kink at the foot on the
  // line through q. Tapered: the ball's, which grows outwards up to the
  // cone, where the cone's is less and falls further out; everywhere when
  // the ball's at the cone (or the cone's at the foot) is within `limit`.
  double GentleHalfWidth(double across, double limit) const;

  // How far from the axis the cutter can matter over a surface whose
  // heights span no more than `relief` (>= 0), when the cutter never
  // stands below the lowest of them: beyond it h(d) > relief, so every
  // sample there lies below the cutter's surface by more than the whole
  // span, can never set a drop-cutter Z (the sample under the tip always
  // gives more) and never meets a move. A tapered cutter's cone rises far
  // above a lithophane's depth long before its shank's radius; the other
  // profiles, and a cone that stays within the relief, give the radius.
  double ReachOver(double relief) const;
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
