#include "cutter/compensation.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "cutter/erosion.h"

namespace litho {

namespace {

// Maxima of every row in a window of rows around the current one: for each
// row, level j holds the maximum of 2^j neighbours from each column, so the
// maximum of any span is that of two overlapping power-of-two spans.
class RowMaxima {
 public:
  RowMaxima(const double* surface, int width, int height, int windowRows, int longestSpan)
      : surface_(surface), width_(width), slots_(std::min(windowRows, height)) {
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
  }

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
  double* Level(int slot, int j) { return table_.data() + (static_cast<size_t>(slot) * levels_ + j) * width_; }
  const double* Level(int slot, int j) const {
    return table_.data() + (static_cast<size_t>(slot) * levels_ + j) * width_;
  }

  const double* surface_;
  int width_, slots_, levels_;
  std::vector<double> table_;
  std::vector<int> slotRow_;
  std::vector<int> log2_;
};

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

// The rows and columns worked through together: the tables of the rows
// a band of output rows needs stay in memory, and a tile of columns keeps
// what the search reads in the processor's cache.
constexpr int kBandRows = 32;
constexpr int kTileColumns = 256;

// Rows firstRow to endRow - 1 under a flat cutter.
void CompensateFlatRows(const double* in, int width, int height, const CutterFootprint& fp, int firstRow, int endRow,
                        double* out, const CompensationControl& control, bool reports) {
  const int rows = fp.Rows();
  RowMaxima maxima(in, width, height, kBandRows + 2 * rows - 2, std::min(width, 2 * fp.HalfWidth(0) + 1));
  for (int band = firstRow; band < endRow; band += kBandRows) {
    if (control.stop && control.stop->load(std::memory_order_relaxed)) return;
    if (reports && control.progress) (*control.progress)(double(band - firstRow) / double(endRow - firstRow));
    const int bandEnd = std::min(endRow, band + kBandRows);
    for (int r = std::max(0, band - rows + 1); r <= std::min(height - 1, bandEnd - 1 + rows - 1); ++r) maxima.Load(r);
    for (int tile = 0; tile < width; tile += kTileColumns) {
      const int tileEnd = std::min(width, tile + kTileColumns);
      for (int y = band; y < bandEnd; ++y) CompensateFlatTile(in, width, height, fp, maxima, y, tile, tileEnd, out);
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
  const bool flat = c.kind == CutterKind::Flat;
  threads = std::clamp(threads, 1, height);
  if (!flat) {
    RaiseByProfile(intended.data(), width, height, fp, threads, control.stop, control.progress, out.data());
    return out;
  }
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    const int first = int(int64_t(height) * t / threads), end = int(int64_t(height) * (t + 1) / threads);
    workers.emplace_back(CompensateFlatRows, intended.data(), width, height, std::cref(fp), first, end, out.data(),
                         std::cref(control), false);
  }
  CompensateFlatRows(intended.data(), width, height, fp, 0, int(int64_t(height) / threads), out.data(), control, true);
  for (std::thread& w : workers) w.join();
  return out;
}

LargeVector<double> CompensateFlatRowsAt(std::span<const double> intended, int width, int height, double radius,
                                         double step, std::span<const int> rows, int threads) {
  LargeVector<double> out(rows.size() * static_cast<size_t>(std::max(width, 0)));
  if (width <= 0 || height <= 0 || rows.empty()) return out;
  CutterProfile c;
  c.kind = CutterKind::Flat;
  c.radius = std::max(0.0, radius);
  const CutterFootprint fp(c, step, width, height);
  const int reach = fp.Rows();
  auto work = [&](size_t first, size_t end) {
    RowMaxima maxima(intended.data(), width, height, 2 * reach - 1, std::min(width, 2 * fp.HalfWidth(0) + 1));
    for (size_t i = first; i < end; ++i) {
      const int y = rows[i];
      for (int r = std::max(0, y - reach + 1); r <= std::min(height - 1, y + reach - 1); ++r) maxima.Load(r);
      double* o = out.data() + i * static_cast<size_t>(width);
      const double* self = intended.data() + static_cast<size_t>(y) * width;
      std::copy(self, self + width, o);
      for (int dy = 0; dy < reach; ++dy) {
        const int k = fp.HalfWidth(dy);
        if (y - dy >= 0) maxima.MaxInto(y - dy, k, o, 0, width);
        if (dy > 0 && y + dy < height) maxima.MaxInto(y + dy, k, o, 0, width);
      }
    }
  };
  threads = std::clamp<int>(threads, 1, static_cast<int>(std::min<size_t>(rows.size(), 64)));
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    workers.emplace_back(work, rows.size() * t / threads, rows.size() * (t + 1) / threads);
  }
  work(0, rows.size() / threads);
  for (std::thread& w : workers) w.join();
  return out;
}

}  // namespace litho
