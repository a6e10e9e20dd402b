#include "cutter/erosion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "base/large_array.h"

namespace litho {

namespace {

// L samples side by side, worked on by one instruction where the processor
// has the registers for it (two where it has not): eight in single
// precision, four in double.
template <typename T>
struct Wide;
template <>
struct Wide<float> {
  static constexpr int kLanes = 8;
  typedef float Lanes __attribute__((vector_size(32)));
  typedef int Mask __attribute__((vector_size(32)));
  // A row bound is lowered by this share of itself and by kTiny, far more
  // than the rounding of its sums.
  static constexpr float kSlack = 0x1p-20f;
  static constexpr float kTiny = 1e-30f;
};
template <>
struct Wide<double> {
  static constexpr int kLanes = 4;
  typedef double Lanes __attribute__((vector_size(32)));
  typedef long long Mask __attribute__((vector_size(32)));
  static constexpr double kSlack = 0x1p-40;
  static constexpr double kTiny = 1e-300;
};
template <typename T>
using Lanes = typename Wide<T>::Lanes;
template <typename T>
constexpr int kLanes = Wide<T>::kLanes;
// A chord is searched in steps of this many offsets.
constexpr int kChordStep = 8;

// The output rows worked through together (the tables of the rows under
// them stay loaded), and the groups of L columns taken together across
// those rows, so that what the search reads stays in the processor's cache.
constexpr int kBandRows = 16;
constexpr int kTileGroups = 32;

// A stand-in for "no tip at all" where the grid is widened: larger than
// any sum it meets, and still finite, so no bound becomes infinity minus
// infinity.
template <typename T>
constexpr T kAbsent = std::numeric_limits<T>::max();
template <typename T>
constexpr T kInfinity = std::numeric_limits<T>::infinity();

// What every thread reads: the grid (widened when the cutter reaches past
// its padding), the cutter's disk as chords with their heights in the
// precision worked in, and the bounds worked out from them.
template <typename T>
struct Erosion {
  const T* tips = nullptr;
  // When set, the grid is not stored: its samples are these values negated,
  // `columns` x `rows` of them, padded by `pad` absent samples all round;
  // and the output is the lowest sum negated, not clamped to 0.
  const T* negated = nullptr;
  int width = 0, height = 0;  // of the grid
  int pad = 0;                // output sample (c, r) is grid sample (c + pad, r + pad)
  int columns = 0, rows = 0;  // of the output
  int reach = 0;              // rows of the disk on each side of its axis
  std::vector<int> half;      // half width of the chord dy rows out
  std::vector<std::vector<T>> heights;  // h at (dx, dy), dx from 0 to half[dy]
  bool flat = false;          // every height 0

  // The power-of-two minima of each row's tips, spans of 1, 2, ...
  // 2^(levels - 1): up to the widest chord under a flat cutter, up to half
  // of it under a rising profile.
  int levels = 1;
  std::vector<int> log2;

  // Rising: groups of L output columns. Group g starts at column L g, but
  // the last one ends at the last column (it overlaps the one before it
  // when the columns are not a multiple of L; with fewer than L columns its
  // lanes past the last are left out).
  int groups = 0;
  int lastStart = 0;
  Lanes<T> lastLanes{};  // +infinity in the lanes of the last group that count, -infinity in the others
  // Blocks of L grid columns aligned with the groups: block b holds grid
  // columns pad + L b to pad + L b + L - 1, and is entry b + blockFirst of
  // a row's block minima (blockCount entries, reaching past every chord).
  // laneRise[L (m + blockReach) + i] is a lower bound of the rise of the
  // profile from its value at a chord's axis, from output column L b + i to
  // any tip of block b + m.
  int blockFirst = 0, blockCount = 0, blockReach = 0;
  std::vector<T> laneRise;

  T* out = nullptr;
  const std::atomic<bool>* stop = nullptr;
};

// The largest T not above v.
template <typename T>
T RoundedDown(double v) {
  T f = static_cast<T>(v);
  if (double(f) > v) f = std::nextafter(f, -kInfinity<T>);
  return f;
}

template <typename T>
__attribute__((target_clones("avx2", "default"))) void MinOfTwo(T* __restrict out, const T* __restrict a,
                                                                const T* __restrict b, int n) {
  for (int i = 0; i < n; ++i) out[i] = a[i] < b[i] ? a[i] : b[i];
}

// out[g] = min(out[g], in[g]).
template <typename T>
__attribute__((target_clones("avx2", "default"))) void MinInto(T* __restrict out, const T* __restrict in, int n) {
  for (int i = 0; i < n; ++i) out[i] = in[i] < out[i] ? in[i] : out[i];
}

// For every block of output columns b (of `count`) and each of its L
// columns, the lowest of the blocks' minima around it raised by laneRise.
template <typename T>
__attribute__((target_clones("avx2", "default"))) void LaneBounds(const T* blocks, const T* rise, int reach, int count,
                                                                  T* out) {
  for (int b = 0; b < count; ++b) {
    Lanes<T> v = Lanes<T>{} + kInfinity<T>;
    for (int m = -reach; m <= reach; ++m) {
      Lanes<T> r;
      std::memcpy(&r, rise + kLanes<T> * (m + reach), sizeof r);
      r += blocks[b + m];
      v = r < v ? r : v;
    }
    std::memcpy(out + kLanes<T> * b, &v, sizeof v);
  }
}

// The tables of the grid rows under a band of output rows, in a ring of
// slots: the power-of-two minima of the row's tips, and under a rising
// profile, for every output column (and the lowest for every group of
// them) a lower bound of what any of the row's tips can give it, less the
// height at the chord's axis (blocks' minima raised by laneRise).
template <typename T>
class RowTables {
 public:
  RowTables(const Erosion<T>& e, int slots) : e_(e), slots_(slots) {
    slotRow_.assign(static_cast<size_t>(slots), -1);
    spans_.resize(static_cast<size_t>(slots) * (e.levels - 1 + (e.negated ? 1 : 0)) * e.width);
    level_.resize(static_cast<size_t>(slots) * e.levels);
    if (!e.flat) {
      bounds_.resize(static_cast<size_t>(slots) * e.groups);
      laneStride_ = kLanes<T> * ((e.columns + kLanes<T> - 1) / kLanes<T>);
      laneBounds_.resize(static_cast<size_t>(slots) * laneStride_);
      blocks_.resize(static_cast<size_t>(e.blockCount));
    }
  }

  void Load(int row);

  // The power-of-two minima of a loaded row's tips; level 0 is the row.
  const T* const* Levels(int row) const { return level_.data() + static_cast<size_t>(row % slots_) * e_.levels; }
  const T* Bounds(int row) const { return bounds_.data() + static_cast<size_t>(row % slots_) * e_.groups; }
  const T* LaneBounds(int row) const { return laneBounds_.data() + static_cast<size_t>(row % slots_) * laneStride_; }

 private:
  const Erosion<T>& e_;
  int slots_;
  // Levels 1 and up; level 0 is the grid's row, or, when the grid is not
  // stored, the last level of the slot.
  LargeVector<T> spans_;
  std::vector<int> slotRow_;
  std::vector<const T*> level_;
  std::vector<T> bounds_;
  int laneStride_ = 0;
  std::vector<T> laneBounds_;
  std::vector<T> blocks_;
};

template <typename T>
void RowTables<T>::Load(int row) {
  const int slot = row % slots_;
  if (slotRow_[static_cast<size_t>(slot)] == row) return;
  slotRow_[static_cast<size_t>(slot)] = row;
  const int w = e_.width;
  const int stored = e_.levels - 1 + (e_.negated ? 1 : 0);
  const T* tip = nullptr;
  if (!e_.negated) {
    tip = e_.tips + static_cast<size_t>(row) * w;
  } else {
    T* own = spans_.data() + (static_cast<size_t>(slot) * stored + (stored - 1)) * w;
    std::fill_n(own, w, kAbsent<T>);
    const int from = row - e_.pad;
    if (from >= 0 && from < e_.rows) {
      const T* in = e_.negated + static_cast<size_t>(from) * e_.columns;
      for (int c = 0; c < e_.columns; ++c) own[e_.pad + c] = -in[c];
    }
    tip = own;
  }
  const T** level = level_.data() + static_cast<size_t>(slot) * e_.levels;
  level[0] = tip;
  for (int j = 1; j < e_.levels; ++j) {
    T* span = spans_.data() + (static_cast<size_t>(slot) * stored + (j - 1)) * w;
    const int n = w - (1 << j) + 1;
    if (n > 0) MinOfTwo(span, level[j - 1], level[j - 1] + (1 << (j - 1)), n);
    level[j] = span;
  }
  if (e_.flat) return;
  const int n = e_.blockCount;
  T* block = blocks_.data();
  for (int i = 0; i < n; ++i) {
    const int first = std::max(0, e_.pad + kLanes<T> * (i - e_.blockFirst));
    const int last = std::min(w - 1, e_.pad + kLanes<T> * (i - e_.blockFirst) + kLanes<T> - 1);
    T m = kAbsent<T>;
    for (int c = first; c <= last; ++c) m = tip[c] < m ? tip[c] : m;
    block[i] = m;
  }
  T* lane = laneBounds_.data() + static_cast<size_t>(slot) * laneStride_;
  litho::LaneBounds(block + e_.blockFirst, e_.laneRise.data(), e_.blockReach, laneStride_ / kLanes<T>, lane);
  // The sums above are rounded; lowered by far more than a rounding they
  // bound the exact sums from below.
  for (int c = 0; c < laneStride_; ++c) lane[c] -= std::fabs(lane[c]) * Wide<T>::kSlack + Wide<T>::kTiny;
  T* bound = bounds_.data() + static_cast<size_t>(slot) * e_.groups;
  for (int g = 0; g < e_.groups; ++g) {
    const int start = g == e_.groups - 1 ? e_.lastStart : kLanes<T> * g;
    bound[g] = *std::min_element(lane + start, lane + start + kLanes<T>);
  }
}

// The helpers on Lanes take them by reference and are always inlined, so
// how such a value would be passed between functions compiled for
// different processors never arises.

// best = min(best, the L tips from p raised by h).
template <typename T>
inline __attribute__((always_inline)) void LowerBy(Lanes<T>& best, const T* p, T h) {
  Lanes<T> v;
  std::memcpy(&v, p, sizeof v);
  v += h;
  best = v < best ? v : best;
}

template <typename T>
inline __attribute__((always_inline)) T Largest(const Lanes<T>& lanes) {
  Lanes<T> v = lanes;
  if constexpr (kLanes<T> == 8) {
    Lanes<T> s = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v = v > s ? v : s;
    s = __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v = v > s ? v : s;
    s = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    v = v > s ? v : s;
  } else {
    Lanes<T> s = __builtin_shufflevector(v, v, 2, 3, 0, 1);
    v = v > s ? v : s;
    s = __builtin_shufflevector(v, v, 1, 0, 3, 2);
    v = v > s ? v : s;
  }
  return v[0];
}

// Whether v < best in any lane.
template <typename T>
inline __attribute__((always_inline)) bool AnyBelow(const Lanes<T>& v, const Lanes<T>& best) {
  typedef typename Wide<T>::Mask Mask;
  Mask m = v < best;
  if constexpr (kLanes<T> == 8) {
    m |= __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1, 6, 7, 4, 5);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6);
  } else {
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2);
  }
  return m[0] != 0;
}

// Whether any lane's lowest tip from column x + a to x + b of the lane
// (a <= b), from a row's power-of-two minima, raised by h, is below the
// lane's best.
template <typename T>
inline __attribute__((always_inline)) bool MayLower(const T* const* level, const int* log2, int x, int a, int b, T h,
                                                    const Lanes<T>& best) {
  const int j = log2[b - a + 1];
  Lanes<T> p, q;
  std::memcpy(&p, level[j] + x + a, sizeof p);
  std::memcpy(&q, level[j] + x + b + 1 - (1 << j), sizeof q);
  return AnyBelow<T>((p < q ? p : q) + h, best);
}

// Whether any lane's bound from p, raised by h, is below the lane's best.
template <typename T>
inline __attribute__((always_inline)) bool MayLower(const T* p, T h, const Lanes<T>& best) {
  Lanes<T> v;
  std::memcpy(&v, p, sizeof v);
  return AnyBelow<T>(v + h, best);
}

// The chord of a row (its power-of-two minima) with heights h (half width
// k) for the L samples from grid column x, outwards from the axis on each
// side in steps of kChordStep offsets: lowers `best` to every smaller
// tip + h. A side ends when no sample's rest of it (its lowest tip and the
// height where the rest starts) can beat the sample's best; a step that
// cannot is passed over. Sums are compared as the very sums formed, so
// nothing passed over would have lowered any sample.
template <typename T>
inline __attribute__((always_inline)) void SearchChord(const T* const* level, const int* log2, const T* h, int k, int x,
                                                       Lanes<T>& best) {
  const T* tip = level[0];
  for (int j = 0; j <= k; j += kChordStep) {
    if (!MayLower<T>(level, log2, x, j, k, h[j], best)) break;
    const int end = std::min(j + kChordStep - 1, k);
    if (!MayLower<T>(level, log2, x, j, end, h[j], best)) continue;
    for (int dx = j; dx <= end; ++dx) LowerBy<T>(best, tip + x + dx, h[dx]);
  }
  for (int j = 1; j <= k; j += kChordStep) {
    if (!MayLower<T>(level, log2, x, -k, -j, h[j], best)) break;
    const int end = std::min(j + kChordStep - 1, k);
    if (!MayLower<T>(level, log2, x, -end, -j, h[j], best)) continue;
    for (int dx = j; dx <= end; ++dx) LowerBy<T>(best, tip + x - dx, h[dx]);
  }
}

// Output rows band to bandEnd - 1 under a rising profile. `nearby` holds,
// for every row of the band and every group, the lowest row bound of the
// grid rows under the disk.
template <typename T>
__attribute__((target_clones("avx2", "default"))) void ErodeRisingBand(const Erosion<T>& e, const RowTables<T>& t,
                                                                       int band, int bandEnd, const T* nearby) {
  // The tables of the grid rows under the band, from its first.
  const int top = band + e.pad - e.reach;
  std::vector<const T* const*> levels;
  std::vector<const T*> bounds, laneBounds;
  for (int r = top; r < bandEnd + e.pad + e.reach; ++r) {
    levels.push_back(t.Levels(r));
    bounds.push_back(t.Bounds(r));
    laneBounds.push_back(t.LaneBounds(r));
  }
  const int* log2 = e.log2.data();
  for (int tile = 0; tile < e.groups; tile += kTileGroups) {
    const int tileEnd = std::min(e.groups, tile + kTileGroups);
    for (int y = band; y < bandEnd; ++y) {
      const int centre = y + e.pad - top;
      const T* near = nearby + static_cast<size_t>(y - band) * e.groups;
      T* o = e.out + static_cast<size_t>(y) * e.columns;
      for (int g = tile; g < tileEnd; ++g) {
        const bool last = g == e.groups - 1;
        const int start = last ? e.lastStart : kLanes<T> * g;
        const int x = start + e.pad;
        Lanes<T> best = last ? e.lastLanes : Lanes<T>{} + kInfinity<T>;
        SearchChord<T>(levels[static_cast<size_t>(centre)], log2, e.heights[0].data(), e.half[0], x, best);
        // The largest of the group's best, which a row must beat somewhere.
        T worst = Largest<T>(best);
        for (int dy = 1; dy <= e.reach; ++dy) {
          const T* h = e.heights[static_cast<size_t>(dy)].data();
          if (near[g] + h[0] >= worst) break;
          for (int r = centre - dy; r <= centre + dy; r += 2 * dy) {
            if (bounds[static_cast<size_t>(r)][g] + h[0] >= worst) continue;
            if (!MayLower<T>(laneBounds[static_cast<size_t>(r)] + start, h[0], best)) continue;
            SearchChord<T>(levels[static_cast<size_t>(r)], log2, h, e.half[static_cast<size_t>(dy)], x, best);
            worst = Largest<T>(best);
          }
        }
        if (e.negated) {
          // 0 - x rather than -x: a zero comes out +0, as a - h gives it.
          best = Lanes<T>{} - best;
        } else {
          best = best < T(0) ? best : Lanes<T>{};
        }
        if (start + kLanes<T> <= e.columns) {
          std::memcpy(o + start, &best, sizeof best);
        } else {
          for (int i = 0; start + i < e.columns; ++i) o[start + i] = best[i];
        }
      }
    }
  }
}

// Output rows band to bandEnd - 1 under a flat cutter: each chord's
// minimum from two overlapping power-of-two spans.
template <typename T>
__attribute__((target_clones("avx2", "default"))) void ErodeFlatBand(const Erosion<T>& e, const RowTables<T>& t,
                                                                     int band, int bandEnd) {
  const int n = e.columns;
  for (int y = band; y < bandEnd; ++y) {
    T* __restrict o = e.out + static_cast<size_t>(y) * n;
    std::fill_n(o, n, e.negated ? kInfinity<T> : T(0));
    for (int dy = -e.reach; dy <= e.reach; ++dy) {
      const int k = e.half[static_cast<size_t>(dy < 0 ? -dy : dy)];
      const int j = e.log2[static_cast<size_t>(2 * k + 1)];
      const T* level = t.Levels(y + e.pad + dy)[j];
      const T* __restrict a = level + e.pad - k;
      const T* __restrict b = level + e.pad + k + 1 - (1 << j);
      for (int i = 0; i < n; ++i) {
        const T m = a[i] < b[i] ? a[i] : b[i];
        o[i] = m < o[i] ? m : o[i];
      }
    }
    if (e.negated) {
      for (int i = 0; i < n; ++i) o[i] = T(0) - o[i];
    }
  }
}

template <typename T>
void ErodeRows(const Erosion<T>& e, int firstRow, int endRow, const std::function<void(double)>* progress) {
  if (firstRow >= endRow) return;
  const int slots = std::min(e.height, kBandRows + 2 * e.reach);
  RowTables<T> tables(e, slots);
  std::vector<T> nearby;
  for (int band = firstRow; band < endRow; band += kBandRows) {
    if (e.stop && e.stop->load(std::memory_order_relaxed)) return;
    if (progress) (*progress)(double(band - firstRow) / double(endRow - firstRow));
    const int bandEnd = std::min(endRow, band + kBandRows);
    for (int r = band + e.pad - e.reach; r < bandEnd + e.pad + e.reach; ++r) {
      // The first band loads the rows under the whole disk.
      if ((r & 63) == 0 && e.stop && e.stop->load(std::memory_order_relaxed)) return;
      tables.Load(r);
    }
    if (e.flat) {
      ErodeFlatBand(e, tables, band, bandEnd);
      continue;
    }
    nearby.assign(static_cast<size_t>(bandEnd - band) * e.groups, kAbsent<T>);
    for (int y = band; y < bandEnd; ++y) {
      T* near = nearby.data() + static_cast<size_t>(y - band) * e.groups;
      for (int r = y + e.pad - e.reach; r <= y + e.pad + e.reach; ++r) MinInto(near, tables.Bounds(r), e.groups);
    }
    ErodeRisingBand(e, tables, band, bandEnd, nearby.data());
  }
  if (progress) (*progress)(1.0);
}

// The cutter's disk (its chords and heights) into `e`.
template <typename T>
void TakeDisk(const CutterFootprint& fp, Erosion<T>& e) {
  e.reach = fp.Rows() - 1;
  e.flat = true;
  for (int dy = 0; dy <= e.reach; ++dy) {
    const int k = fp.HalfWidth(dy);
    e.half.push_back(k);
    std::vector<T> h(static_cast<size_t>(k) + 1);
    for (int dx = 0; dx <= k; ++dx) {
      h[static_cast<size_t>(dx)] = static_cast<T>(fp.Heights(dy)[dx]);
      if (h[static_cast<size_t>(dx)] != 0) e.flat = false;
    }
    e.heights.push_back(std::move(h));
  }
}

// Works out the tables' shape and the bounds of `e` (its grid and disk set).
template <typename T>
void Shape(Erosion<T>& e) {
  const int widest = e.half[0];
  const int columns = e.columns;
  const int longest = e.flat ? 2 * widest + 1 : widest + 1;
  while ((2 << (e.levels - 1)) <= longest) ++e.levels;
  e.log2.assign(static_cast<size_t>(longest) + 1, 0);
  if (!e.flat) {
    e.groups = (columns + kLanes<T> - 1) / kLanes<T>;
    e.lastStart = std::max(0, columns - kLanes<T>);
    for (int i = 0; i < kLanes<T>; ++i) e.lastLanes[i] = e.lastStart + i < columns ? kInfinity<T> : -kInfinity<T>;
    // A group's chords reach (widest + L - 1) / L blocks each way, a group that
    // starts inside a block one more; and a margin.
    e.blockReach = (widest + kLanes<T> - 1) / kLanes<T>;
    e.blockFirst = e.blockReach + 2;
    e.blockCount = e.blockFirst + e.groups + e.blockReach + 3;
    // The profile rises from a chord's axis at least as fast as a
    // parabola: h(dx, dy) - h(0, dy) >= curvature dx^2, taken as the
    // lowest ratio over the disk (of the very heights used) and lowered
    // far more than the rounding of the ratio and of the products below.
    double curvature = std::numeric_limits<double>::infinity();
    for (int dy = 0; dy <= e.reach; ++dy) {
      const std::vector<T>& h = e.heights[static_cast<size_t>(dy)];
      for (size_t dx = 1; dx < h.size(); ++dx) {
        curvature = std::min(curvature, (double(h[dx]) - double(h[0])) / (double(dx) * double(dx)));
      }
    }
    if (!(curvature > 0) || !std::isfinite(curvature)) curvature = 0;
    curvature *= 1 - 1e-9;
    // Column L b + i lies L m - i columns or more from block b + m above
    // it, L |m| + i - (L - 1) from one below.
    for (int m = -e.blockReach; m <= e.blockReach; ++m) {
      for (int i = 0; i < kLanes<T>; ++i) {
        const double lanes = kLanes<T>;
        const double apart = m > 0 ? lanes * m - i : m < 0 ? -lanes * m + i - (lanes - 1) : 0.0;
        e.laneRise.push_back(RoundedDown<T>(curvature * apart * apart));
      }
    }
  }
  for (size_t n = 2; n < e.log2.size(); ++n) e.log2[n] = e.log2[n / 2] + 1;
}

// The threads that get rows: every one asked for, but no more than rows.
int Threads(int threads, int rows) { return std::clamp(threads, 1, rows); }

// The output on `threads` threads, `e` shaped.
template <typename T>
void Erode(Erosion<T>& e, int threads, const std::function<void(double)>* progress) {
  const int rows = e.rows;
  threads = Threads(threads, rows);
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) {
    const int first = int(int64_t(rows) * t / threads), end = int(int64_t(rows) * (t + 1) / threads);
    workers.emplace_back(ErodeRows<T>, std::cref(e), first, end, nullptr);
  }
  ErodeRows(e, 0, int(int64_t(rows) / threads), progress);
  for (std::thread& w : workers) w.join();
}

// The memory `e` (shaped) takes besides its grid and output: what every
// thread shares and, for each of `threads` threads, its tables (as
// RowTables and ErodeRows take them), in bytes.
template <typename T>
uint64_t ShapedMemory(const Erosion<T>& e, int threads) {
  uint64_t shared = uint64_t(e.half.size()) * sizeof(int) + uint64_t(e.heights.size()) * sizeof(std::vector<T>) +
                    uint64_t(e.log2.size()) * sizeof(int) + uint64_t(e.laneRise.size()) * sizeof(T);
  for (const std::vector<T>& h : e.heights) shared += uint64_t(h.size()) * sizeof(T);
  const uint64_t slots = uint64_t(std::min(e.height, kBandRows + 2 * e.reach));
  const uint64_t stored = uint64_t(e.levels - 1 + (e.negated ? 1 : 0));
  uint64_t each = LargeArrayFootprint(slots * stored * uint64_t(e.width) * sizeof(T)) + slots * sizeof(int) +
                  slots * uint64_t(e.levels) * sizeof(const T*);
  if (!e.flat) {
    const uint64_t laneStride = uint64_t(kLanes<T>) * uint64_t((e.columns + kLanes<T> - 1) / kLanes<T>);
    each += slots * uint64_t(e.groups) * sizeof(T) + slots * laneStride * sizeof(T) +
            uint64_t(e.blockCount) * sizeof(T) + uint64_t(kBandRows) * uint64_t(e.groups) * sizeof(T);
    // The table pointers of a band's rows, as vectors grown to hold them.
    each += 2 * uint64_t(kBandRows + 2 * e.reach) * 3 * sizeof(void*);
  }
  return shared + uint64_t(Threads(threads, e.rows)) * each;
}

// The memory a footprint takes.
uint64_t FootprintMemory(const CutterFootprint& fp) {
  uint64_t bytes = uint64_t(fp.Rows()) * (sizeof(int) + sizeof(std::vector<double>));
  for (int dy = 0; dy < fp.Rows(); ++dy) bytes += (uint64_t(fp.HalfWidth(dy)) + 1) * sizeof(double);
  return bytes;
}

// ErodeByProfile's erosion for its arguments, `e`'s disk taken from `fp`:
// true when the grid must be copied into a wider one (e.width x e.height,
// padded by e.pad), false when it is read in place.
bool SetUpErosion(const CutterFootprint& fp, int paddedColumns, int paddedRows, int pad, int columns, int rows,
                  Erosion<float>& e) {
  e.columns = columns;
  e.rows = rows;
  TakeDisk(fp, e);
  const int widest = e.half[0];
  // The grid as given when it reaches as far as the disk (and eight
  // columns for the groups); otherwise a copy widened with absent tips.
  const int right = paddedColumns - pad - columns, bottom = paddedRows - pad - rows;
  if (pad >= widest && pad >= e.reach && right >= widest + std::max(0, kLanes<float> - columns) && bottom >= e.reach) {
    e.width = paddedColumns;
    e.height = paddedRows;
    e.pad = pad;
    Shape(e);
    return false;
  }
  e.pad = std::max(widest, e.reach) + kLanes<float>;
  e.width = columns + 2 * e.pad;
  e.height = rows + 2 * e.pad;
  Shape(e);
  return true;
}

CutterProfile ClampedRadius(const CutterProfile& cutter) {
  CutterProfile c = cutter;
  c.radius = std::max(0.0, c.radius);
  return c;
}

}  // namespace

void ErodeByProfile(const float* tips, int paddedColumns, int paddedRows, int pad, int columns, int rows,
                    const CutterProfile& cutter, double side, int threads, const std::atomic<bool>* stop,
                    const std::function<void(double)>* progress, float* out) {
  if (columns <= 0 || rows <= 0) return;
  const CutterFootprint fp(ClampedRadius(cutter), side, std::max(1, paddedColumns), std::max(1, paddedRows));
  Erosion<float> e;
  e.out = out;
  e.stop = stop;
  LargeVector<float> widened;
  if (!SetUpErosion(fp, paddedColumns, paddedRows, pad, columns, rows, e)) {
    e.tips = tips;
  } else {
    widened.assign(static_cast<size_t>(e.width) * e.height, kAbsent<float>);
    for (int r = 0; r < e.height; ++r) {
      const int from = r - e.pad + pad;
      if (from < 0 || from >= paddedRows) continue;
      const int c0 = std::max(0, e.pad - pad), c1 = std::min(e.width, paddedColumns - pad + e.pad);
      if (c0 >= c1) continue;
      std::copy(tips + static_cast<size_t>(from) * paddedColumns + (c0 - e.pad + pad),
                tips + static_cast<size_t>(from) * paddedColumns + (c1 - e.pad + pad),
                widened.data() + static_cast<size_t>(r) * e.width + c0);
    }
    e.tips = widened.data();
  }
  Erode(e, threads, progress);
}

uint64_t ErodeByProfileMemory(int paddedColumns, int paddedRows, int pad, int columns, int rows,
                              const CutterProfile& cutter, double side, int threads) {
  if (columns <= 0 || rows <= 0) return 0;
  const CutterFootprint fp(ClampedRadius(cutter), side, std::max(1, paddedColumns), std::max(1, paddedRows));
  Erosion<float> e;
  const bool widened = SetUpErosion(fp, paddedColumns, paddedRows, pad, columns, rows, e);
  return FootprintMemory(fp) + ShapedMemory(e, threads) +
         (widened ? LargeArrayFootprint(uint64_t(e.width) * uint64_t(e.height) * sizeof(float)) : 0);
}

namespace {

// RaiseByProfile's erosion for its arguments.
void SetUpRaise(const CutterFootprint& fp, int columns, int rows, Erosion<double>& e) {
  e.columns = columns;
  e.rows = rows;
  TakeDisk(fp, e);
  e.pad = std::max(e.half[0], e.reach) + kLanes<double>;
  e.width = columns + 2 * e.pad;
  e.height = rows + 2 * e.pad;
}

}  // namespace

void RaiseByProfile(const double* intended, int columns, int rows, const CutterFootprint& fp, int threads,
                    const std::atomic<bool>* stop, const std::function<void(double)>* progress, double* out) {
  if (columns <= 0 || rows <= 0) return;
  Erosion<double> e;
  e.out = out;
  e.stop = stop;
  // max(a - h) is -min(-a + h), each -a + h being exactly -(a - h).
  e.negated = intended;
  SetUpRaise(fp, columns, rows, e);
  Shape(e);
  Erode(e, threads, progress);
}

uint64_t RaiseByProfileMemory(int columns, int rows, const CutterFootprint& fp, int threads) {
  if (columns <= 0 || rows <= 0) return 0;
  Erosion<double> e;
  e.negated = reinterpret_cast<const double*>(&e);  // only marks the grid as not stored
  SetUpRaise(fp, columns, rows, e);
  Shape(e);
  return ShapedMemory(e, threads);
}

}  // namespace litho
