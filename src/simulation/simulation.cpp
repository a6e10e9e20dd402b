#include "simulation/simulation.h"

#include <algorithm>
#include <cmath>

#include "cutter/erosion.h"

namespace litho {

SimulationGrid PreviewGrid(const ToolpathParameters& p) {
  const double d = std::max(0.0, p.numbers.toolDiameter);
  const double step = std::fabs(p.stepPerPixel);
  // A negative step (a dimension smaller than the cutter) runs the columns
  // to the left of the corner and the rows below it: the same area,
  // mirrored about the corner's cutter.
  const bool mirrored = p.stepPerPixel < 0;
  const double spanX = p.width * p.stepPerPixel, spanY = p.height * p.stepPerPixel;
  const double width = std::fabs(mirrored ? p.numbers.toolDiameter - spanX : spanX + p.numbers.toolDiameter);
  const double height = std::fabs(mirrored ? p.numbers.toolDiameter - spanY : spanY + p.numbers.toolDiameter);
  double side = d > 0 && step > 0 ? std::min(step, d / 8) : std::max(step, d / 8);
  // Under a cutter far wider than a step, no finer than the cutter allows.
  side = std::max(side, d / kMaxCutterSamples);
  const double longer = std::max(width, height);
  if (!(side > 0) || longer / side > kMaxSimulationSamples) side = longer / kMaxSimulationSamples;
  if (!(side > 0) || !std::isfinite(side)) side = 1;
  auto count = [&](double length) {
    // A hair under a whole number of samples is that number.
    const double n = std::ceil(length / side - 1e-9);
    return static_cast<int>(std::clamp(n, 1.0, double(kMaxSimulationSamples)));
  };
  SimulationGrid g;
  g.side = side;
  g.exactMoves = step > side * (1 + 1e-9);
  g.columns = count(width);
  g.rows = count(height);
  if (mirrored) {
    g.left = p.numbers.bottomLeftX + std::min(spanX, p.numbers.toolDiameter);
    g.top = p.numbers.bottomLeftY + std::max(spanY, p.numbers.toolDiameter);
  } else {
    g.left = std::min(p.numbers.bottomLeftX, p.numbers.bottomLeftX + width);
    g.top = p.numbers.bottomLeftY + height;
  }
  return g;
}

namespace {

// The samples beyond the grid on every side: the cutter's reach.
int Padding(const SimulationGrid& grid, const CutterProfile& cutter) {
  const double radius = std::max(0.0, cutter.radius);
  return static_cast<int>(std::min(std::ceil(radius / grid.side), double(kMaxSimulationSamples))) + 1;
}

}  // namespace

uint64_t MaterialSimulation::MemoryNeeded(const SimulationGrid& grid, const CutterProfile& cutter) {
  const int pad = Padding(grid, cutter);
  const uint64_t padded = uint64_t(grid.columns + 2 * pad) * uint64_t(grid.rows + 2 * pad);
  const uint64_t samples = uint64_t(grid.columns) * uint64_t(grid.rows);
  // Swept exactly, the surface is held as it is made, with no tips and no
  // erosion.
  if (grid.exactMoves) return LargeArrayFootprint(samples * sizeof(float)) + samples * (sizeof(float) + 2);
  // Tips; the depths and the two pictures; the erosion's tables on the two
  // threads Depths takes by default.
  CutterProfile c = cutter;
  c.radius = std::max(0.0, c.radius);
  const uint64_t erosion = ErodeByProfileMemory(grid.columns + 2 * pad, grid.rows + 2 * pad, pad, grid.columns,
                                                grid.rows, c, grid.side, 2);
  return LargeArrayFootprint(padded * sizeof(float)) + LargeArrayFootprint(samples * sizeof(float)) + samples * 2 +
         erosion;
}

MaterialSimulation::MaterialSimulation(const SimulationGrid& grid, const CutterProfile& cutter, double workZ)
    : grid_(grid), cutter_(cutter), workZ_(workZ) {
  cutter_.radius = std::max(0.0, cutter_.radius);
  pad_ = Padding(grid_, cutter_);
  paddedColumns_ = grid_.columns + 2 * pad_;
  paddedRows_ = grid_.rows + 2 * pad_;
  if (grid_.exactMoves) {
    swept_.assign(static_cast<size_t>(grid_.columns) * grid_.rows, 0.0f);
  } else {
    tips_.assign(static_cast<size_t>(paddedColumns_) * paddedRows_, 0.0f);
  }
}

void MaterialSimulation::Sweep(const double from[3], const double to[3]) {
  const double r = cutter_.radius, side = grid_.side;
  const double dx = to[0] - from[0], dy = to[1] - from[1];
  const double length = std::sqrt(dx * dx + dy * dy);
  if (!std::isfinite(length) || !std::isfinite(from[2]) || !std::isfinite(to[2])) return;
  // Unit vector along the move (any, for a plunge), and the tip's rise per
  // unit along it.
  const double ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
  const double slope = length > 0 ? (to[2] - from[2]) / length : 0;
  const double low = std::min(from[2], to[2]);
  // The samples within reach: the move's box widened by the radius.
  auto column = [&](double x) { return (x - grid_.left) / side - 0.5; };
  auto row = [&](double y) { return (grid_.top - y) / side - 0.5; };
  const double c0 = std::ceil(column(std::min(from[0], to[0]) - r)), c1 = std::floor(column(std::max(from[0], to[0]) + r));
  const double r0 = std::ceil(row(std::max(from[1], to[1]) + r)), r1 = std::floor(row(std::min(from[1], to[1]) - r));
  const int cFirst = static_cast<int>(std::max(c0, 0.0)), cLast = static_cast<int>(std::min(c1, grid_.columns - 1.0));
  const int rFirst = static_cast<int>(std::max(r0, 0.0)), rLast = static_cast<int>(std::min(r1, grid_.rows - 1.0));
  // The shape taken once for the whole move: its own closed forms in the
  // loop over the samples.
  cutter_.Visit([&](const auto& shape) {
    for (int rr = rFirst; rr <= rLast; ++rr) {
      float* out = swept_.data() + static_cast<size_t>(rr) * grid_.columns;
      const double py = grid_.Y(rr);
      for (int cc = cFirst; cc <= cLast; ++cc) {
        const double px = grid_.X(cc);
        // Along and across the move from its start.
        const double along = (px - from[0]) * ux + (py - from[1]) * uy;
        const double across = std::fabs((py - from[1]) * ux - (px - from[0]) * uy);
        if (!(across <= r)) continue;
        const double reach = std::sqrt(std::max(0.0, r * r - across * across));
        // v along the move, w = v - along from the foot of the sample.
        const double w0 = std::max(0.0, along - reach) - along, w1 = std::min(length, along + reach) - along;
        if (w0 > w1) continue;
        // A quick bound first: no lower than the lower end plus h(across).
        if (!(Below(low + shape.Height(across)) < out[cc])) continue;
        const double w = shape.LowestAlongLine(slope, across, w0, w1);
        const double z = from[2] + slope * (along + w) +
                         shape.Height(std::min(r, std::sqrt(w * w + across * across)));
        out[cc] = std::min(out[cc], Below(z));
      }
    }
  });
}

void MaterialSimulation::Move(const double from[3], const double to[3]) {
  const double z0 = from[2], z1 = to[2];
  if (!(std::min(z0, z1) < workZ_)) return;  // above the stock: h is never negative
  if (grid_.exactMoves) {
    Sweep(from, to);
    return;
  }
  // Sample coordinates: sample (c, r) covers [c, c + 1) x [r, r + 1).
  const double u0 = (from[0] - grid_.left) / grid_.side + pad_, v0 = (grid_.top - from[1]) / grid_.side + pad_;
  const double u1 = (to[0] - grid_.left) / grid_.side + pad_, v1 = (grid_.top - to[1]) / grid_.side + pad_;
  if (!std::isfinite(u0) || !std::isfinite(v0) || !std::isfinite(u1) || !std::isfinite(v1)) return;
  // Clipped to the padded grid (Liang and Barsky): t0 to t1 of the move
  // lies inside.
  double t0 = 0, t1 = 1;
  const double du = u1 - u0, dv = v1 - v0;
  auto clip = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!clip(-du, u0) || !clip(du, paddedColumns_ - u0) || !clip(-dv, v0) || !clip(dv, paddedRows_ - v0)) return;
  auto column = [&](double u) { return std::clamp(static_cast<int>(std::floor(u)), 0, paddedColumns_ - 1); };
  auto row = [&](double v) { return std::clamp(static_cast<int>(std::floor(v)), 0, paddedRows_ - 1); };
  const double ua = u0 + du * t0, va = v0 + dv * t0, ub = u0 + du * t1, vb = v0 + dv * t1;
  const double za = z0 + (z1 - z0) * t0, zb = z0 + (z1 - z0) * t1;
  const int ra = row(va), rb = row(vb);
  if (ra == rb) {
    // Along a row: the moves of a raster. Each sample gets the lower Z of
    // where the move enters and leaves it.
    float* t = tips_.data() + static_cast<size_t>(ra) * paddedColumns_;
    double uLow = ua, uHigh = ub, zLow = za, zHigh = zb;
    if (uLow > uHigh) std::swap(uLow, uHigh), std::swap(zLow, zHigh);
    const int ca = column(uLow), cb = column(uHigh);
    if (zLow == zHigh || ca == cb) {
      const float z = Below(std::min(zLow, zHigh));
      for (int c = ca; c <= cb; ++c) t[c] = std::min(t[c], z);
      return;
    }
    const double slope = (zHigh - zLow) / (uHigh - uLow);
    double zEnter = zLow;
    for (int c = ca; c <= cb; ++c) {
      const double zLeave = c == cb ? zHigh : zLow + (double(c + 1) - uLow) * slope;
      t[c] = std::min(t[c], Below(std::min(zEnter, zLeave)));
      zEnter = zLeave;
    }
    return;
  }
  // Pieces of at most half a sample; each piece's lowest Z (at one of its
  // ends) goes to the samples of both its ends.
  const double length = std::max(std::fabs(ub - ua), std::fabs(vb - va));
  const int pieces = static_cast<int>(std::ceil(length * 2)) + 1;
  double pu = ua, pv = va, pz = za;
  for (int i = 1; i <= pieces; ++i) {
    const double f = double(i) / pieces;
    const double nu = ua + (ub - ua) * f, nv = va + (vb - va) * f, nz = za + (zb - za) * f;
    const float low = Below(std::min(pz, nz));
    Mark(column(pu), row(pv), low);
    Mark(column(nu), row(nv), low);
    pu = nu, pv = nv, pz = nz;
  }
}

LargeVector<float> MaterialSimulation::Depths(int threads, const std::atomic<bool>* cancelled,
                                              const std::function<void(double)>& progress) const {
  LargeVector<float> depths(static_cast<size_t>(grid_.columns) * grid_.rows);
  if (grid_.exactMoves) {
    if (cancelled && cancelled->load()) throw PreviewCancelled{};
    std::copy(swept_.begin(), swept_.end(), depths.begin());
    if (progress) progress(1);
    return depths;
  }
  ErodeByProfile(tips_.data(), paddedColumns_, paddedRows_, pad_, grid_.columns, grid_.rows, cutter_, grid_.side,
                 threads, cancelled, progress ? &progress : nullptr, depths.data());
  if (cancelled && cancelled->load()) throw PreviewCancelled{};
  if (progress) progress(1);
  return depths;
}

LargeVector<double> MaterialSimulation::Surface(int threads, const std::atomic<bool>* cancelled,
                                                const std::function<void(double)>& progress) const {
  const LargeVector<float> depths = Depths(threads, cancelled, progress);
  LargeVector<double> surface(depths.size());
  for (size_t i = 0; i < depths.size(); ++i) surface[i] = std::min(workZ_, workZ_ + double(depths[i]));
  return surface;
}

LargeVector<double> MaterialSimulation::SurfaceByBruteForce() const {
  LargeVector<double> surface(static_cast<size_t>(grid_.columns) * grid_.rows, workZ_);
  for (int tr = 0; tr < paddedRows_ && !tips_.empty(); ++tr) {
    for (int tc = 0; tc < paddedColumns_; ++tc) {
      const float below = tips_[static_cast<size_t>(tr) * paddedColumns_ + tc];
      if (!(below < 0)) continue;
      const double z = workZ_ + double(below);
      for (int r = 0; r < grid_.rows; ++r) {
        for (int c = 0; c < grid_.columns; ++c) {
          const double d = PixelDistance(grid_.side, c + pad_ - tc, r + pad_ - tr);
          if (d > cutter_.radius) continue;
          double& s = surface[static_cast<size_t>(r) * grid_.columns + c];
          s = std::min(s, z + cutter_.Height(d));
        }
      }
    }
  }
  for (size_t i = 0; i < swept_.size(); ++i) surface[i] = std::min(surface[i], workZ_ + double(swept_[i]));
  return surface;
}

void ProgramMoveReader::AddText(std::string_view text) {
  lines_.Add(text, [this](std::string_view line) { AddLine(ReadGCodeLine(line)); });
}

void ProgramMoveReader::Finish() {
  lines_.Finish([this](std::string_view line) { AddLine(ReadGCodeLine(line)); });
}

void ProgramMoveReader::AddLine(const GCodeLine& line) {
  if (line.motion == 0 || line.motion == 1) motion_ = line.motion;
  else if (line.motion == 2 || line.motion == 80) motion_ = -1;
  if (!(line.hasAxis[0] || line.hasAxis[1] || line.hasAxis[2])) return;
  double target[3];
  bool known = true;
  for (int a = 0; a < 3; ++a) {
    target[a] = line.hasAxis[a] ? line.axis[a] : position_[a];
    if (line.hasAxis[a] && !known_[a]) known = false;
  }
  if (known && motion_ >= 0) simulation_.Move(position_, target);
  for (int a = 0; a < 3; ++a) {
    position_[a] = target[a];
    known_[a] = known_[a] || line.hasAxis[a];
  }
}

}  // namespace litho
