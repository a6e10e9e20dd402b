#include "toolpath/compensation.h"

#include <algorithm>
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
  RowMaxima(const double* surface, int width, int height, int windowRows, int longestSpan)
      : surface_(surface), width_(width), height_(height),
        slots_(std::min(windowRows, height)) {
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

  // The maximum of columns a to b (a <= b) of a loaded row.
  double Max(int row, int a, int b) const {
    const int j = log2_[b - a + 1];
    const double* level = Level(row % slots_, j);
    return std::max(level[a], level[b - (1 << j) + 1]);
  }

  // out[x] = max(out[x], maximum of columns x - k to x + k of a loaded row,
  // clipped to the picture).
  void MaxInto(int row, int k, double* out) const {
    const int w = width_;
    const int slot = row % slots_;
    int x = 0;
    for (; x < w && x - k < 0; ++x) out[x] = std::max(out[x], Max(row, 0, std::min(w - 1, x + k)));
    const int j = log2_[std::min(2 * k + 1, w)];
    const double* level = Level(slot, j);
    const int reach = k - (1 << j) + 1;
    for (; x + k < w; ++x) out[x] = std::max(out[x], std::max(level[x - k], level[x + reach]));
    for (; x < w; ++x) out[x] = std::max(out[x], Max(row, std::max(0, x - k), w - 1));
  }

 private:
  double* Level(int slot, int j) { return table_.data() + (static_cast<size_t>(slot) * levels_ + j) * width_; }
  const double* Level(int slot, int j) const {
    return table_.data() + (static_cast<size_t>(slot) * levels_ + j) * width_;
  }

  const double* surface_;
  int width_, height_, slots_, levels_;
  std::vector<double> table_;
  std::vector<int> slotRow_;
  std::vector<int> log2_;
};

struct Pixel {
  int x, y;
};

void CompensateRows(const double* in, int width, int height, const CutterFootprint& fp, bool flat, int firstRow,
                    int endRow, double* out) {
  const int rows = fp.Rows();
  RowMaxima maxima(in, width, height, 2 * rows - 1, std::min(width, 2 * fp.HalfWidth(0) + 1));
  std::vector<Pixel> winner(flat ? 0 : static_cast<size_t>(width)), winnerAbove(winner.size());
  for (int y = firstRow; y < endRow; ++y) {
    for (int r = std::max(0, y - rows + 1); r <= std::min(height - 1, y + rows - 1); ++r) maxima.Load(r);
    // The flat disk: the maximum over each chord, two rows at a time.
    double* o = out + static_cast<size_t>(y) * width;
    std::copy_n(in + static_cast<size_t>(y) * width, width, o);
    for (int dy = 0; dy < rows; ++dy) {
      const int k = fp.HalfWidth(dy);
      if (y - dy >= 0) maxima.MaxInto(y - dy, k, o);
      if (dy > 0 && y + dy < height) maxima.MaxInto(y + dy, k, o);
    }
    if (flat) continue;

    // A profile that rises from the axis: the flat maximum bounds every
    // offset, and h grows outwards, so the search over a chord stops once
    // the largest intended Z left on it, lowered by h, cannot beat the best.
    // The search starts from the pixels that won for the neighbours to the
    // left and above, which are mostly near the winner here too.
    const double* self = in + static_cast<size_t>(y) * width;
    std::swap(winnerAbove, winner);
    for (int x = 0; x < width; ++x) {
      double best = self[x];
      Pixel won{x, y};
      const double bound = o[x];
      if (bound <= best) {
        winner[x] = won;
        continue;
      }
      auto consider = [&](Pixel q) {
        const int dy = q.y > y ? q.y - y : y - q.y, dx = q.x > x ? q.x - x : x - q.x;
        if (dy >= rows || dx > fp.HalfWidth(dy)) return;
        const double v = in[static_cast<size_t>(q.y) * width + q.x] - fp.Heights(dy)[dx];
        if (v > best) best = v, won = q;
      };
      if (x > 0) consider(winner[x - 1]);
      if (y > firstRow) consider(winnerAbove[x]);
      for (int dy = 0; dy < rows; ++dy) {
        const double* h = fp.Heights(dy);
        if (bound - h[0] <= best) break;
        const int k = fp.HalfWidth(dy);
        const int a = std::max(0, x - k), b = std::min(width - 1, x + k);
        for (int side = 0; side < (dy == 0 ? 1 : 2); ++side) {
          const int r = side == 0 ? y - dy : y + dy;
          if (r < 0 || r >= height) continue;
          const double* row = in + static_cast<size_t>(r) * width;
          double rest = maxima.Max(r, a, b);
          for (int j = 0; j <= k; ++j) {
            if ((j & 3) == 0 && j > 0) {
              // The maximum of what is left of the chord: [a, x - j] and [x + j, b].
              rest = -std::numeric_limits<double>::infinity();
              if (x - j >= a) rest = maxima.Max(r, a, x - j);
              if (x + j <= b) rest = std::max(rest, maxima.Max(r, x + j, b));
            }
            if (rest - h[j] <= best) break;
            if (x - j >= 0 && row[x - j] - h[j] > best) best = row[x - j] - h[j], won = {x - j, r};
            if (j > 0 && x + j < width && row[x + j] - h[j] > best) best = row[x + j] - h[j], won = {x + j, r};
          }
        }
      }
      winner[x] = won;
      o[x] = best;
    }
  }
}

}  // namespace

std::vector<double> CompensateSurface(const std::vector<double>& intended, int width, int height,
                                      const CutterProfile& cutter, double step, int threads) {
  std::vector<double> out(intended.size());
  if (width <= 0 || height <= 0) return out;
  CutterProfile c = cutter;
  c.radius = std::max(0.0, c.radius);
  const CutterFootprint fp(c, step, width, height);
  const bool flat = c.kind == CutterKind::Flat || c.kind == CutterKind::None;
  threads = std::clamp(threads, 1, height);
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    const int first = int(int64_t(height) * t / threads), end = int(int64_t(height) * (t + 1) / threads);
    workers.emplace_back(CompensateRows, intended.data(), width, height, std::cref(fp), flat, first, end,
                         out.data());
  }
  CompensateRows(intended.data(), width, height, fp, flat, 0, int(int64_t(height) / threads), out.data());
  for (std::thread& w : workers) w.join();
  return out;
}

}  // namespace litho
