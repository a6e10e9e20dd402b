#include "toolpath/compensation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

namespace litho {

namespace {

// Maxima of every row in a window of rows around the current one: for each
// row, level j holds the maximum of 2^j neighbours from each column, so the
// maximum of any span is that of two overlapping power-of-two spans.
class RowMaxima {
 public:
  // `curvature`: when above 0, each loaded row also gets its parabolic
  // bound (Parabolic) with that coefficient per square pixel.
  // `reach`: when 0 or more, each loaded row also gets the maximum of every
  // span of columns x - reach to x + reach (Wide).
  RowMaxima(const double* surface, int width, int height, int windowRows, int longestSpan, double curvature = 0,
            int reach = -1)
      : surface_(surface), width_(width),
        slots_(std::min(windowRows, height)), curvature_(curvature), reach_(reach) {
    if (reach_ >= 0) wide_.resize(static_cast<size_t>(slots_) * width);
    if (curvature_ > 0) {
      parabolic_.resize(static_cast<size_t>(slots_) * width);
      hull_.resize(static_cast<size_t>(width));
      crossing_.resize(static_cast<size_t>(width) + 1);
      scaled_.resize(static_cast<size_t>(width));
    }
    levels_ = 1;
    while ((2 << (levels_ - 1)) <= longestSpan) ++levels_;
    table_.resize(static_cast<size_t>(slots_) * levels_ * width);
    slotRow_.assign(slots_, -1);
    log2_.assign(static_cast<size_t>(width) + 1, 0);
    for (int n = 2; n <= width; ++n) log2_[n] = log2_[n / 2] + 1;
  }

  // Makes the table of `row` ready (it replaces the row `slots` rows away).
  void Load(int row) {
    const int slot = row % slots_;
    if (slotRow_[slot] == row) return;
    slotRow_[slot] = row;
    double* t = Level(slot, 0);
    std::copy_n(surface_ + static_cast<size_t>(row) * width_, width_, t);
    for (int j = 1; j < levels_; ++j) {
      const double* below = Level(slot, j - 1);
      double* level = Level(slot, j);
      const int half = 1 << (j - 1);
      for (int x = 0; x + (1 << j) <= width_; ++x) level[x] = std::max(below[x], below[x + half]);
    }
    if (curvature_ > 0) LoadParabolic(row, parabolic_.data() + static_cast<size_t>(slot) * width_);
    if (reach_ >= 0) {
      double* wide = wide_.data() + static_cast<size_t>(slot) * width_;
      std::fill_n(wide, width_, -std::numeric_limits<double>::infinity());
      MaxInto(row, reach_, wide, 0, width_);
    }
  }

  // For a loaded row, when made with a reach: the maximum of the columns
  // within the reach of each column.
  const double* Wide(int row) const { return wide_.data() + static_cast<size_t>(row % slots_) * width_; }

  // For a loaded row: at each column x, the largest intended Z of the row
  // lowered by curvature x (x - q)^2 over all its columns q, without the
  // margin for rounding (see kBoundMargin).
  const double* Parabolic(int row) const { return parabolic_.data() + static_cast<size_t>(row % slots_) * width_; }

  // The table of a loaded row, for Max.
  const double* Table(int row) const { return Level(row % slots_, 0); }

  // The maximum of columns a to b (a <= b) of a loaded row's table.
  double Max(const double* table, int a, int b) const {
    const int j = log2_[b - a + 1];
    const double* level = table + static_cast<size_t>(j) * width_;
    return std::max(level[a], level[b - (1 << j) + 1]);
  }

  // out[x] = max(out[x], maximum of columns x - k to x + k of a loaded
  // row, clipped to the picture), for x from x0 to x1 - 1.
  void MaxInto(int row, int k, double* out, int x0, int x1) const {
    const int w = width_;
    const double* table = Table(row);
    const int j = log2_[std::min(2 * k + 1, w)];
    const double* level = table + static_cast<size_t>(j) * w;
    const int reach = k - (1 << j) + 1;
    const int lo = std::clamp(k, x0, x1);          // from here x - k >= 0
    const int hi = std::clamp(w - k, lo, x1);      // from here x + k >= w
    for (int x = x0; x < lo; ++x) out[x] = std::max(out[x], Max(table, 0, std::min(w - 1, x + k)));
    for (int x = lo; x < hi; ++x) out[x] = std::max(out[x], std::max(level[x - k], level[x + reach]));
    for (int x = hi; x < x1; ++x) out[x] = std::max(out[x], Max(table, std::max(0, x - k), w - 1));
  }

 private:
  // The upper envelope of the parabolas z(q) - curvature (x - q)^2, as the
  // lower envelope of (-z(q) / curvature) + (x - q)^2 (Felzenszwalb and
  // Huttenlocher's distance transform).
  void LoadParabolic(int row, double* out) {
    const double* z = surface_ + static_cast<size_t>(row) * width_;
    double* f = scaled_.data();
    for (int q = 0; q < width_; ++q) f[q] = -z[q] / curvature_;
    int* v = hull_.data();
    double* c = crossing_.data();
    int k = 0;
    v[0] = 0;
    c[0] = -std::numeric_limits<double>::infinity();
    c[1] = std::numeric_limits<double>::infinity();
    for (int q = 1; q < width_; ++q) {
      auto crossing = [&](int p) { return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * q - 2.0 * p); };
      double at = crossing(v[k]);
      while (at <= c[k]) at = crossing(v[--k]);  // c[0] is -infinity
      ++k;
      v[k] = q;
      c[k] = at;
      c[k + 1] = std::numeric_limits<double>::infinity();
    }
    k = 0;
    for (int x = 0; x < width_; ++x) {
      while (c[k + 1] < x) ++k;
      const double d = double(x - v[k]);
      out[x] = -(d * d + f[v[k]]) * curvature_;
    }
  }

  double* Level(int slot, int j) { return table_.data() + (static_cast<size_t>(slot) * levels_ + j) * width_; }
  const double* Level(int slot, int j) const {
    return table_.data() + (static_cast<size_t>(slot) * levels_ + j) * width_;
  }

  const double* surface_;
  int width_, slots_, levels_;
  double curvature_;
  int reach_;
  std::vector<double> table_, wide_;
  std::vector<double> parabolic_, crossing_, scaled_;
  std::vector<int> hull_;
  std::vector<int> slotRow_;
  std::vector<int> log2_;
};

// Columns searched together under one bound.
constexpr int kBlock = 8;

// The search along one chord (a row's intended Z `row` and its table),
// outwards from column x in both directions, k columns at most: raises
// `best` to every larger intended Z lowered by h. Each half ends when what
// is left of it cannot win; a block that cannot win is skipped and the next
// one tried twice as long, a long block that might is tried again half as
// long, and a block of kBlock columns that might is searched.
void SearchChord(const double* row, const double* table, const RowMaxima& maxima, const double* h, int k, int width,
                 int x, double& best) {
  for (int dir = 1; dir >= -1; dir -= 2) {
    const int jEnd = std::min(k, dir > 0 ? width - 1 - x : x);
    int size = kBlock;
    for (int j = dir > 0 ? 0 : 1; j <= jEnd;) {
      const double rest = dir > 0 ? maxima.Max(table, x + j, x + jEnd) : maxima.Max(table, x - jEnd, x - j);
      if (rest - h[j] <= best) break;
      const int last = std::min(j + size - 1, jEnd);
      const double block = dir > 0 ? maxima.Max(table, x + j, x + last) : maxima.Max(table, x - last, x - j);
      if (block - h[j] <= best) {
        j = last + 1;
        size *= 2;
        continue;
      }
      if (size > kBlock) {
        size /= 2;
        continue;
      }
      for (int i = j; i <= last; ++i) best = std::max(best, row[x + dir * i] - h[i]);
      j = last + 1;
    }
  }
}

// Positions tile to tileEnd - 1 of row y under a flat cutter: the maximum
// over each chord. The tables of the rows under the cutter are loaded.
void CompensateFlatTile(const double* in, int width, int height, const CutterFootprint& fp, const RowMaxima& maxima,
                        int y, int tile, int tileEnd, double* out) {
  double* o = out + static_cast<size_t>(y) * width;
  const double* self = in + static_cast<size_t>(y) * width;
  std::copy(self + tile, self + tileEnd, o + tile);
  for (int dy = 0; dy < fp.Rows(); ++dy) {
    const int k = fp.HalfWidth(dy);
    if (y - dy >= 0) maxima.MaxInto(y - dy, k, o, tile, tileEnd);
    if (dy > 0 && y + dy < height) maxima.MaxInto(y + dy, k, o, tile, tileEnd);
  }
}

// Positions tile to tileEnd - 1 of row y under a profile that rises from
// the axis (ball or V). A bound of every pixel under the cutter from dy
// rows out: under a ball, every pixel q lies below the parabola
// h(d) >= a d^2, so intended(q) - h <= P(row of q, x) - a dy^2, where P is
// the row's parabolic bound (a maximum over all of the row, so a bound for
// any part of it); under a V, intended(q) - h <= the row's largest intended
// Z within the cutter's reach, less h at (0, dy). `nearby` holds the largest
// row bound of the rows under the cutter, so the search ends at the first
// dy where it, lowered, cannot beat the best; a chord is searched only when
// its own bounds could.
void CompensateRisingTile(const double* in, int width, int height, const CutterFootprint& fp,
                          const RowMaxima& maxima, const double* nearby, double curvature, double margin, int y,
                          int tile, int tileEnd, double* out) {
  const int rows = fp.Rows();
  double* o = out + static_cast<size_t>(y) * width;
  const double* self = in + static_cast<size_t>(y) * width;
  for (int x = tile; x < tileEnd; ++x) {
    double best = self[x];
    for (int dy = 0; dy < rows; ++dy) {
      const double* h = fp.Heights(dy);
      const double lowered = curvature > 0 ? margin - curvature * double(dy) * dy : -h[0];
      if (nearby[x] + lowered <= best) break;
      const int k = fp.HalfWidth(dy);
      for (int side = 0; side < (dy == 0 ? 1 : 2); ++side) {
        const int r = side == 0 ? y - dy : y + dy;
        if (r < 0 || r >= height) continue;
        if (curvature > 0 && maxima.Parabolic(r)[x] + lowered <= best) continue;
        const double* table = maxima.Table(r);
        if (maxima.Max(table, std::max(0, x - k), std::min(width - 1, x + k)) - h[0] <= best) continue;
        SearchChord(in + static_cast<size_t>(r) * width, table, maxima, h, k, width, x, best);
      }
    }
    o[x] = best;
  }
}

// For each row y of a band, the largest row bound (`bound`: the parabolic
// or the wide one) of the rows under the cutter, y - rows + 1 to
// y + rows - 1 (within the picture), at every column. The rows that every window of the band holds are taken once; the
// others through running maxima outwards from them.
void NearbyBounds(const RowMaxima& maxima, const double* (RowMaxima::*bound)(int) const, int width, int height, int rows, int band, int bandEnd,
                     std::vector<double>& nearby, std::vector<double>& common, std::vector<double>& outer) {
  auto lo = [&](int y) { return std::max(0, y - rows + 1); };
  auto hi = [&](int y) { return std::min(height - 1, y + rows - 1); };
  const size_t w = static_cast<size_t>(width);
  nearby.assign(static_cast<size_t>(bandEnd - band) * w, -std::numeric_limits<double>::infinity());
  auto maxInto = [width](double* out, const double* in) {
    for (int x = 0; x < width; ++x) out[x] = std::max(out[x], in[x]);
  };
  const int sharedLo = lo(bandEnd - 1), sharedHi = hi(band);
  if (sharedLo > sharedHi) {
    for (int y = band; y < bandEnd; ++y) {
      for (int r = lo(y); r <= hi(y); ++r) maxInto(nearby.data() + (y - band) * w, (maxima.*bound)(r));
    }
    return;
  }
  common.assign(w, -std::numeric_limits<double>::infinity());
  for (int r = sharedLo; r <= sharedHi; ++r) maxInto(common.data(), (maxima.*bound)(r));
  // outer: the rows below the shared ones, running maxima from sharedLo - 1
  // down to lo(band), then those above, from sharedHi + 1 up to hi(bandEnd - 1).
  const int below = sharedLo - lo(band), above = hi(bandEnd - 1) - sharedHi;
  outer.assign(static_cast<size_t>(below + above) * w, 0.0);
  for (int i = 0; i < below; ++i) {
    double* o = outer.data() + i * w;
    std::copy_n((maxima.*bound)(sharedLo - 1 - i), width, o);
    if (i > 0) maxInto(o, o - w);
  }
  for (int i = 0; i < above; ++i) {
    double* o = outer.data() + (below + i) * w;
    std::copy_n((maxima.*bound)(sharedHi + 1 + i), width, o);
    if (i > 0) maxInto(o, o - w);
  }
  for (int y = band; y < bandEnd; ++y) {
    double* n = nearby.data() + (y - band) * w;
    std::copy_n(common.data(), width, n);
    if (lo(y) < sharedLo) maxInto(n, outer.data() + (sharedLo - 1 - lo(y)) * w);
    if (hi(y) > sharedHi) maxInto(n, outer.data() + (below + hi(y) - sharedHi - 1) * w);
  }
}

// The rows and columns worked through together: the tables of the rows
// a band of output rows needs stay in memory, and a tile of columns keeps
// what the search reads in the processor's cache.
constexpr int kBandRows = 32;
constexpr int kTileColumns = 256;

void CompensateRows(const double* in, int width, int height, const CutterFootprint& fp, bool flat,
                    double curvature, double margin, int firstRow, int endRow, double* out,
                    const CompensationControl& control, bool reports) {
  const int rows = fp.Rows();
  const bool ball = !flat && curvature > 0;
  const bool vee = !flat && !ball;
  RowMaxima maxima(in, width, height, kBandRows + 2 * rows - 2, std::min(width, 2 * fp.HalfWidth(0) + 1),
                   ball ? curvature : 0, vee ? fp.HalfWidth(0) : -1);
  std::vector<double> nearby, common, outer;
  for (int band = firstRow; band < endRow; band += kBandRows) {
    if (control.stop && control.stop->load(std::memory_order_relaxed)) return;
    if (reports && control.progress) (*control.progress)(double(band - firstRow) / double(endRow - firstRow));
    const int bandEnd = std::min(endRow, band + kBandRows);
    for (int r = std::max(0, band - rows + 1); r <= std::min(height - 1, bandEnd - 1 + rows - 1); ++r) maxima.Load(r);
    if (!flat) {
      NearbyBounds(maxima, ball ? &RowMaxima::Parabolic : &RowMaxima::Wide, width, height, rows, band, bandEnd, nearby,
                   common, outer);
    }
    for (int tile = 0; tile < width; tile += kTileColumns) {
      const int tileEnd = std::min(width, tile + kTileColumns);
      for (int y = band; y < bandEnd; ++y) {
        if (flat) {
          CompensateFlatTile(in, width, height, fp, maxima, y, tile, tileEnd, out);
        } else {
          CompensateRisingTile(in, width, height, fp, maxima, nearby.data() + static_cast<size_t>(y - band) * width,
                               ball ? curvature : 0, margin, y, tile, tileEnd, out);
        }
      }
    }
  }
}

}  // namespace

LargeVector<double> CompensateSurface(std::span<const double> intended, int width, int height,
                                      const CutterProfile& cutter, double step, int threads) {
  return CompensateSurface(intended, width, height, cutter, step, threads, CompensationControl{});
}

LargeVector<double> CompensateSurface(std::span<const double> intended, int width, int height,
                                      const CutterProfile& cutter, double step, int threads,
                                      const CompensationControl& control) {
  LargeVector<double> out(intended.size());
  if (width <= 0 || height <= 0) return out;
  CutterProfile c = cutter;
  c.radius = std::max(0.0, c.radius);
  const CutterFootprint fp(c, step, width, height);
  const bool flat = c.kind == CutterKind::Flat || c.kind == CutterKind::None;
  threads = std::clamp(threads, 1, height);
  // A parabola under the ball's profile, h(d) >= d^2 / (2 r), bounds the
  // chords closely where the picture is smooth (the ball is nearly flat at
  // its tip, so its search reaches far without it). Its bounds are rounded,
  // so they are raised by far more than any rounding. (Under a V the
  // parabola d^2 / (r tan(angle / 2)) is too loose to pay for itself.)
  double curvature = 0;
  const double step2 = step * step;
  if (c.kind == CutterKind::Ball && c.radius > 0 && step2 > 0) curvature = step2 / (2 * c.radius);
  double largest = 0;
  for (double z : intended) largest = std::max(largest, std::fabs(z));
  const double margin = 1e-7 + 1e-9 * largest;
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    const int first = int(int64_t(height) * t / threads), end = int(int64_t(height) * (t + 1) / threads);
    workers.emplace_back(CompensateRows, intended.data(), width, height, std::cref(fp), flat, curvature, margin, first,
                         end, out.data(), std::cref(control), false);
  }
  CompensateRows(intended.data(), width, height, fp, flat, curvature, margin, 0, int(int64_t(height) / threads),
                 out.data(), control, true);
  for (std::thread& w : workers) w.join();
  return out;
}

}  // namespace litho
