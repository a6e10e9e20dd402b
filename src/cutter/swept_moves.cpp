#include "cutter/swept_moves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <atomic>
#include <limits>
#include <numbers>

namespace litho {

namespace {

// Splits of one move before it goes over the top instead.
constexpr int kMaxDepth = 3;

// The most values a position's row bounds may take to work out.
constexpr int kBoundsBudget = 600;

// Lines whose line bounds are taken together first.
constexpr int kLineGroup = 8;

double RoundToGrid(double v) { return std::nearbyint(v / kCoordinateQuantum) * kCoordinateQuantum; }
double CeilToGrid(double v) { return std::ceil(v / kCoordinateQuantum) * kCoordinateQuantum; }
double FloorToGrid(double v) { return std::floor(v / kCoordinateQuantum) * kCoordinateQuantum; }

// The distance from a sample `along` away along the line and `across` away
// across it (std::hypot is far slower, and the range needs no care here).
double Distance(double along, double across) { return std::sqrt(along * along + across * across); }

}  // namespace

// A line of samples is a row (a move along X) or a column (along Y).
struct SweptMoves::Frame {
  const double* base;
  std::ptrdiff_t alongStride, lineStride;
  int count;  // samples along a line
  int lines;  // lines
  int line;   // the move's own line
  double origin, pitch;  // sample i of a line lies at origin + i pitch along it
  bool rows;             // block maxima are there for the lines
  // A move in a row between the neighbours j and j + 1, or a piece of one,
  // with the row's bounds kept (RowBounds): the bounds of that move, line
  // n - reachLines_ at [n * boundStride], and the stretch [boundLo,
  // boundHi] they hold for. Otherwise null.
  const double* boundLeft = nullptr;
  const double* boundRight = nullptr;
  std::ptrdiff_t boundStride = 0;
  int boundJ = 0;
  double boundLo = 0, boundHi = 0;
  // Or the line bounds of that move: line l's at [l * lineBoundStride]
  // (both sides, or the left then the right one).
  const float* lineBound = nullptr;
  const float* groupBound = nullptr;  // the same for groups of lines
  std::ptrdiff_t lineBoundStride = 0;
  const double* Line(int l) const { return base + l * lineStride; }
};

// What the samples of each line near a row can bring to a move between
// neighbours j and j + 1 of the row or to a piece of one: for the line k
// away, left[(k + reachLines) (width - 1) + j] is the largest
// intended(q) - lower[t] over its samples q = j - t (t from 0 to the whole
// reach and one more), right the same over q = j + 1 + t. Every such
// sample, t steps along the line from the nearer end of the move (a hair
// short), meets at least that height lower[t] anywhere on the move, so
// q - h is at most the bound, in doubles too (rounding never reverses an
// order): a line whose bounds are at or below a limit has no sample above
// it, and a side of a line the same. Kept for the row last asked about,
// per thread (the lines of a band are worked out on two).
struct SweptMoves::RowBounds {
  uint64_t serial = 0;
  int row = -1;
  std::vector<double> left, right;
};

namespace {

// Each object its own serial number, so that the bounds kept per thread
// are never taken for another's.
std::atomic<uint64_t> nextSerial{1};

}  // namespace

SweptMoves::SweptMoves(std::span<const double> intended, int width, int height, const Layout& layout,
                       const CutterProfile& cutter, double tolerance)
    : intended_(intended.data()), width_(width), height_(height), layout_(layout), cutter_(cutter),
      tolerance_(tolerance) {
  cutter_.radius = std::max(0.0, cutter_.radius);
  const double s = std::fabs(layout.step);
  const double r = cutter_.radius;
  reachLines_ = 0;
  if (s > 0) {
    while (reachLines_ < std::max(width, height) && PixelDistance(s, 0, reachLines_ + 1) <= r) ++reachLines_;
  }
  veeSlope_ = 1 / std::tan(cutter_.veeAngle * (std::numbers::pi / 360.0));
  // A move is at most a step long. Over it, a sample's Z less the cutter's
  // height, concave along the move, rises at most step^2 / 8 times the
  // curvature above its chord: where the curvature stays at or below
  // 4 tolerance / step^2 that is half the tolerance.
  const double gentle = s > 0 ? 4 * tolerance / (s * s) : 0;
  for (int k = 0; k <= reachLines_; ++k) {
    const double c = PixelDistance(s, 0, k);
    across_.push_back(c);
    reach_.push_back(std::sqrt(std::max(0.0, r * r - c * c)));
    lowest_.push_back(cutter_.Height(std::min(r, c)));
    reachIndices_.push_back(s > 0 ? reach_.back() / s : 0);
    const double g = cutter_.GentleHalfWidth(c, gentle);
    gentleIndices_.push_back(s > 0 && g >= 0 ? std::min(reach_.back(), g) / s : -1);
    outerLowest_.push_back(g >= 0 ? cutter_.Height(std::min(r, Distance(std::max(0.0, std::min(r, g) - s * (1 + 1e-6)), c)))
                                  : lowest_.back());
    // Whole samples: a hair more of the reach, a hair less of the gentle stretch.
    reachWhole_.push_back(static_cast<int>(std::min(std::floor(reachIndices_.back() + 1e-9), double(reachLines_ + 1))));
    gentleWhole_.push_back(gentleIndices_.back() < 0 ? -(1 << 30)
                                                     : static_cast<int>(std::min(std::floor(gentleIndices_.back() - 1e-9),
                                                                                 double(reachWhole_.back()))));
  }
  serial_ = nextSerial.fetch_add(1, std::memory_order_relaxed);
  // The bounds of a row cost (lines) x (samples of the reach) x 2 a
  // position: worth it where the reach is a few samples (a stepover, a
  // tapered tip), not where a move's check looks at thousands of samples
  // but passes over most of them by the block maxima.
  int widestReach = 0;
  for (int k = 0; k <= reachLines_; ++k) widestReach = std::max(widestReach, reachWhole_[k]);
  keepsBounds_ = s > 0 && width > 1 && (2 * reachLines_ + 1) * (widestReach + 2) * 2 <= kBoundsBudget;
  // RowRings: lines with a gentle stretch and at most 4 samples beyond it
  // at each end of the reach.
  const bool notFlat = cutter_.kind != CutterKind::Flat;
  for (int k = 0; k <= reachLines_; ++k) {
    ringLine_.push_back(notFlat && s > 0 && gentleWhole_[k] >= 1 && reachWhole_[k] - gentleWhole_[k] <= 3 ? 1 : 0);
  }
  // Below the height FindWorst works out for each sample by a rounding
  // and more: a distance shorter by a millionth of a step than the exact
  // one (a move on the grid ends within 1e-9 of a step of its samples'
  // positions), and 1e-9 less height, so that Z + lower stays below
  // Z + the height FindWorst works out whatever the rounding.
  for (int k = 0; k <= reachLines_; ++k) {
    lowerStart_.push_back(lower_.size());
    for (int t = 0; t <= reachWhole_[k] + 1; ++t) {
      const double along = std::max(0.0, (t - 1e-6) * s);
      lower_.push_back(Height(Distance(along, across_[k])) - 1e-9);
    }
  }
  // Block maxima, with levels up to the widest stretch a move of one step
  // reads.
  blocks_ = (width + kBlock - 1) / kBlock;
  const double widest = s > 0 ? std::min(double(width), 2 * r / s + 4) : double(width);
  const int spanBlocks = std::min(blocks_, static_cast<int>(widest) / kBlock + 2);
  levels_ = 1;
  while ((2 << (levels_ - 1)) <= spanBlocks) ++levels_;
  log2_.assign(static_cast<size_t>(blocks_) + 1, 0);
  for (int n = 2; n <= blocks_; ++n) log2_[n] = log2_[n / 2] + 1;
  blockMax_.assign(static_cast<size_t>(height) * levels_ * blocks_, -std::numeric_limits<double>::infinity());
  for (int y = 0; y < height; ++y) {
    const double* row = intended_ + static_cast<size_t>(y) * width;
    double* level = blockMax_.data() + static_cast<size_t>(y) * levels_ * blocks_;
    for (int b = 0; b < blocks_; ++b) {
      const int end = std::min(width, (b + 1) * kBlock);
      double m = row[b * kBlock];
      for (int i = b * kBlock + 1; i < end; ++i) m = std::max(m, row[i]);
      level[b] = m;
    }
    for (int j = 1; j < levels_; ++j) {
      const double* below = level + static_cast<size_t>(j - 1) * blocks_;
      double* here = level + static_cast<size_t>(j) * blocks_;
      const int half = 1 << (j - 1);
      for (int b = 0; b + (1 << j) <= blocks_; ++b) here[b] = std::max(below[b], below[b + half]);
    }
  }
  // The quick pass of RowSafety for the other cutters: the maxima down
  // the columns over the lines of a move's reach, by doubling in place.
  const bool flat = cutter_.kind == CutterKind::Flat;
  if (!flat && s > 0 && width > 1 && height > 0) {
    leastScanHeight_ = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= reachLines_; ++k) {
      // The limits FindWorst scans a line with: the gentle stretch's outer
      // limit where there is one, else the line's least height.
      leastScanHeight_ = std::min(leastScanHeight_, gentleWhole_[k] >= 1 ? outerLowest_[k] : lowest_[k]);
    }
    const int lines = 2 * reachLines_ + 1;
    columnLevel_ = 0;
    while ((2 << columnLevel_) <= lines) ++columnLevel_;
    columnMax_.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < columnMax_.size(); ++i) {
      const double v = intended_[i];
      float f = static_cast<float>(v);
      if (!(static_cast<double>(f) >= v)) f = std::nextafter(f, std::numeric_limits<float>::infinity());
      columnMax_[i] = f;
    }
    for (int j = 1; j <= columnLevel_; ++j) {
      const int half = 1 << (j - 1);
      for (int y = 0; y + half < height; ++y) {
        float* here = columnMax_.data() + static_cast<size_t>(y) * width;
        const float* below = here + static_cast<size_t>(half) * width;
        for (int c = 0; c < width; ++c) here[c] = here[c] >= below[c] ? here[c] : below[c];
      }
    }
  }
  if (!keepsBounds_) BuildLineBounds();
}

// The line bounds (lineBound_): where the reach spans many samples, the
// row bounds cost too much, but one bound per sample of each line, shared
// by every row within reach, still passes over most lines of a check in
// one comparison. The least height a sample t steps along line k meets,
// lower_k[t], is split into a part along the line and one across it,
// g(t) + across_k <= lower_k[t]: then intended(q) - h is at most E - across_k,
// with E the largest intended(q) - g(t) over the samples of the line on
// either side of a move between neighbours. Under a flat cutter g is
// constant and E the largest sample within the widest reach; under a V,
// h(sqrt(t^2 + k^2) step) is at least (t + k) step / sqrt(2) times the
// cone's slope, so g rises linearly and E follows from its neighbour. Kept
// as floats never below the doubles.
void SweptMoves::BuildLineBounds() {
  const bool flat = cutter_.kind == CutterKind::Flat;
  const bool vee = cutter_.kind == CutterKind::Vee;
  const double s = std::fabs(layout_.step);
  if (!(flat || vee) || !(s > 0) || width_ < 2 || height_ < 1 || reachLines_ < 1) return;
  // The part across: the least height on the line, all of it for a flat
  // cutter (none: every height is 0), 1 / sqrt(2) of it under a V.
  const double share = flat ? 0.0 : std::numbers::sqrt2 / 2;
  acrossPart_.assign(static_cast<size_t>(reachLines_) + 1, 0);
  for (int k = 0; k <= reachLines_; ++k) {
    const double least = lower_[lowerStart_[k]];
    acrossPart_[k] = least > 0 ? std::nextafter(least * share, -1.0) : 0;
  }
  // The part along: g(t), the least lower_k[t] - across_k over the lines
  // whose reach holds t (rounded down), then a line g0 + slope t under it.
  const int widest = reachWhole_[0] + 1;
  std::vector<double> along(static_cast<size_t>(widest) + 1, std::numeric_limits<double>::infinity());
  for (int k = 0; k <= reachLines_; ++k) {
    for (int t = 0; t <= reachWhole_[k] + 1 && t <= widest; ++t) {
      const double g = std::nextafter(lower_[lowerStart_[k] + t] - acrossPart_[k], -std::numeric_limits<double>::infinity());
      along[t] = std::min(along[t], g);
    }
  }
  const double g0 = along[0];
  double slope = std::numeric_limits<double>::infinity();
  for (int t = 1; t <= widest; ++t) slope = std::min(slope, (along[t] - g0) / t);
  slope = flat ? 0.0 : std::max(0.0, slope * (1 - 1e-9));
  // Under a V each side of a move its own bound: E of the left side at
  // j - t less slope t bounds the samples t and more beyond the move's
  // left end (g(t + u) >= g0 + slope t + slope u), so a scan outwards can
  // stop once that is below its limit; the same on the right.
  lineSides_ = flat ? 1 : 2;
  lineSlope_ = slope;
  // At least the size of every bound and of what is taken from it.
  double largest = 0;
  for (size_t i = 0; i < static_cast<size_t>(width_) * height_; ++i) largest = std::max(largest, std::fabs(intended_[i]));
  lineScale_ = largest + std::fabs(g0) + acrossPart_.back() + slope * width_;
  lineBound_.resize(static_cast<size_t>(width_) * height_ * lineSides_);
  const int n = width_ - 1;
  std::vector<double> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
  for (int y = 0; y < height_; ++y) {
    const double* q = intended_ + static_cast<size_t>(y) * width_;
    if (flat) {
      // The largest of q[j - widest] to q[j + 1 + widest]: maxima of blocks
      // of the window's width from both ends.
      const int span = 2 * widest + 2;
      std::vector<double> fromStart(static_cast<size_t>(width_)), toEnd(static_cast<size_t>(width_));
      for (int i = 0; i < width_; ++i) fromStart[i] = i % span == 0 ? q[i] : std::max(fromStart[i - 1], q[i]);
      for (int i = width_ - 1; i >= 0; --i) {
        toEnd[i] = (i % span == span - 1 || i == width_ - 1) ? q[i] : std::max(toEnd[i + 1], q[i]);
      }
      for (int j = 0; j < n; ++j) {
        // a to b lies within two neighbouring blocks (b - a < span); within
        // one (at the end) fromStart[b] holds a few more, which only raises
        // the bound.
        const int a = std::max(0, j - widest), b = std::min(width_ - 1, j + 1 + widest);
        left[j] = std::max(toEnd[a], fromStart[b]);
        right[j] = -std::numeric_limits<double>::infinity();
      }
    } else {
      // Left of the move: E[j] = max(q[j] - g0, E[j - 1] - slope); right
      // the same from the other end.
      double e = -std::numeric_limits<double>::infinity();
      for (int j = 0; j < n; ++j) {
        e = std::max(q[j] - g0, e - slope);
        left[j] = e;
      }
      e = -std::numeric_limits<double>::infinity();
      for (int j = n - 1; j >= 0; --j) {
        e = std::max(q[j + 1] - g0, e - slope);
        right[j] = e;
      }
    }
    auto up = [](double v) {
      float f = static_cast<float>(v);
      if (!(static_cast<double>(f) >= v)) f = std::nextafter(f, std::numeric_limits<float>::infinity());
      return f;
    };
    float* out = lineBound_.data() + static_cast<size_t>(y) * width_ * lineSides_;
    if (flat) {
      for (int j = 0; j < n; ++j) out[j] = up(left[j] - g0);
      out[n] = std::numeric_limits<float>::infinity();
    } else {
      for (int j = 0; j < n; ++j) out[2 * j] = up(left[j]), out[2 * j + 1] = up(right[j]);
      out[2 * n] = out[2 * n + 1] = std::numeric_limits<float>::infinity();
    }
  }
  // Under a V, the largest of each group of kLineGroup lines: a check
  // passes over a whole group at one comparison, against the least part
  // across of its lines. (A flat cutter's lines have no part across.)
  if (flat) return;
  const size_t row = static_cast<size_t>(width_) * lineSides_;
  const int groups = (height_ + kLineGroup - 1) / kLineGroup;
  groupBound_.assign(static_cast<size_t>(groups) * row, -std::numeric_limits<float>::infinity());
  for (int y = 0; y < height_; ++y) {
    const float* from = lineBound_.data() + static_cast<size_t>(y) * row;
    float* to = groupBound_.data() + static_cast<size_t>(y / kLineGroup) * row;
    for (size_t i = 0; i < row; ++i) to[i] = to[i] >= from[i] ? to[i] : from[i];
  }
}

uint64_t SweptMoves::MemoryNeeded(int width, int height, double step, const CutterProfile& cutter) {
  if (width <= 0 || height <= 0) return 0;
  // As the constructor sizes them.
  const double s = std::fabs(step);
  const double r = std::max(0.0, cutter.radius);
  int reachLines = 0;
  if (s > 0) {
    while (reachLines < std::max(width, height) && PixelDistance(s, 0, reachLines + 1) <= r) ++reachLines;
  }
  const uint64_t blocks = (uint64_t(width) + kBlock - 1) / kBlock;
  const double widest = s > 0 ? std::min(double(width), 2 * r / s + 4) : double(width);
  const uint64_t spanBlocks = std::min<uint64_t>(blocks, static_cast<uint64_t>(widest) / kBlock + 2);
  uint64_t levels = 1;
  while ((uint64_t(2) << (levels - 1)) <= spanBlocks) ++levels;
  uint64_t need = uint64_t(height) * levels * blocks * sizeof(double) + (blocks + 1) * sizeof(int);
  const bool flat = cutter.kind == CutterKind::Flat;
  if (!flat && s > 0 && width > 1) need += uint64_t(width) * uint64_t(height) * sizeof(float);
  // The line bounds, where the row bounds would cost too much (as the
  // constructor decides: the widest reach is on the move's own line).
  const bool vee = cutter.kind == CutterKind::Vee;
  if (s > 0 && width > 1) {
    const int widestReach = static_cast<int>(std::min(std::floor(r / s + 1e-9), double(reachLines + 1)));
    if ((2 * reachLines + 1) * (widestReach + 2) * 2 <= kBoundsBudget) {
      // The row bounds, kept by each of the two threads that look.
      need += 2 * uint64_t(2 * reachLines + 1) * uint64_t(width - 1) * 2 * sizeof(double);
    } else if ((flat || vee) && reachLines >= 1) {
      const uint64_t groups = (uint64_t(height) + kLineGroup - 1) / kLineGroup;
      need += uint64_t(width) * (uint64_t(height) + (vee ? groups : 0)) * sizeof(float) * (vee ? 2 : 1);
    }
  }
  // The tables of the reach, line by line.
  const uint64_t lines = uint64_t(reachLines) + 1;
  need += lines * (12 * sizeof(double) + uint64_t(reachLines + 3) * sizeof(double));
  return need;
}

SweptMoves::Frame SweptMoves::RowFrame(int row) const {
  return Frame{intended_, 1, width_, width_, height_, row, layout_.originX, layout_.step, true};
}

SweptMoves::Frame SweptMoves::ColumnFrame(int column) const {
  return Frame{intended_, width_, 1, height_, width_, column, layout_.topY, -layout_.step, false};
}

const SweptMoves::RowBounds* SweptMoves::BoundsOf(int row) const {
  if (!keepsBounds_) return nullptr;
  thread_local RowBounds kept;
  if (kept.serial == serial_ && kept.row == row) return &kept;
  kept.serial = serial_;
  kept.row = row;
  const int n = width_ - 1;
  const size_t size = static_cast<size_t>(2 * reachLines_ + 1) * n;
  kept.left.assign(size, -std::numeric_limits<double>::infinity());
  kept.right.assign(size, -std::numeric_limits<double>::infinity());
  for (int k = -reachLines_; k <= reachLines_; ++k) {
    const int line = row + k;
    if (line < 0 || line >= height_) continue;
    const int ak = std::abs(k);
    const double* q = intended_ + static_cast<size_t>(line) * width_;
    const double* lower = lower_.data() + lowerStart_[ak];
    double* left = kept.left.data() + static_cast<size_t>(k + reachLines_) * n;
    double* right = kept.right.data() + static_cast<size_t>(k + reachLines_) * n;
    for (int t = 0; t <= reachWhole_[ak] + 1 && t < n; ++t) {
      const double h = lower[t];
      for (int j = t; j < n; ++j) {
        const double v = q[j - t] - h;
        left[j] = left[j] >= v ? left[j] : v;
      }
      const double* from = q + 1 + t;
      for (int j = 0; j + t < n; ++j) {
        const double v = from[j] - h;
        right[j] = right[j] >= v ? right[j] : v;
      }
    }
  }
  return &kept;
}

namespace {

// The samples i of a line with origin + i pitch in [from, to] (a hair
// more), clipped to the line; i0 > i1 when there are none.
void SampleSpan(double origin, double pitch, int count, double from, double to, int& i0, int& i1) {
  double a, b;
  if (pitch > 0) {
    a = (from - origin) / pitch, b = (to - origin) / pitch;
  } else if (pitch < 0) {
    a = (to - origin) / pitch, b = (from - origin) / pitch;
  } else {
    const bool in = origin >= from && origin <= to;
    i0 = in ? 0 : 1, i1 = in ? count - 1 : 0;
    return;
  }
  a = std::ceil(a - 1e-9), b = std::floor(b + 1e-9);
  if (!(a <= b) || b < 0 || a > count - 1) {
    i0 = 1, i1 = 0;
    return;
  }
  i0 = static_cast<int>(std::max(a, 0.0));
  i1 = static_cast<int>(std::min(b, double(count - 1)));
}

// The whole samples at most a hair beyond the ends ulo <= uhi of a move
// in sample indices, from which a sample's distance along the line is
// counted (a hair short); on a line without a pitch every sample counts as
// beside the move.
void NearEnds(double ulo, double uhi, int count, int& nearLo, int& nearHi) {
  constexpr double kHair = 1e-9;
  if (!(std::isfinite(ulo) && std::isfinite(uhi))) {
    nearLo = -(1 << 29), nearHi = 1 << 29;
    return;
  }
  nearLo = static_cast<int>(std::floor(std::clamp(ulo, -2.0, count + 1.0) + kHair));
  nearHi = static_cast<int>(std::ceil(std::clamp(uhi, -2.0, count + 1.0) - kHair));
}

}  // namespace

template <typename Visit>
void SweptMoves::ForEachAbove(const Frame& f, int line, int i0, int i1, double limit, const Visit& visit) const {
  if (i0 > i1) return;
  if (!f.rows || i1 - i0 < 8) {
    const double* samples = f.Line(line);
    for (int i = i0; i <= i1; ++i) {
      if (samples[i * f.alongStride] > limit) visit(i);
    }
    return;
  }
  const double* table = blockMax_.data() + static_cast<size_t>(line) * levels_ * blocks_;
  const int b0 = i0 / kBlock, b1 = i1 / kBlock;
  const int j = std::min(log2_[b1 - b0 + 1], levels_ - 1);
  const double* level = table + static_cast<size_t>(j) * blocks_;
  double m = -std::numeric_limits<double>::infinity();
  for (int b = b0; b <= b1; b += 1 << j) m = std::max(m, level[std::min(b, b1 - (1 << j) + 1)]);
  if (!(m > limit)) return;
  const double* samples = f.Line(line);
  for (int b = b0; b <= b1; ++b) {
    if (!(table[b] > limit)) continue;
    const int end = std::min(i1, b * kBlock + kBlock - 1);
    for (int i = std::max(i0, b * kBlock); i <= end; ++i) {
      if (samples[i] > limit) visit(i);
    }
  }
}

bool SweptMoves::LineSides(const Frame& f, int line, int ak, double limit, int& sideLo, int& sideHi) const {
  const float* e = f.lineBound + line * f.lineBoundStride;
  // A bound below the limit by the slack (far more than its roughings)
  // leaves no sample above it; the part across is added to the limit.
  const double threshold = limit - (1e-9 + 1e-12 * (std::fabs(limit) + lineScale_)) + acrossPart_[ak];
  auto below = [&](double bound) { return bound < threshold; };
  if (lineSides_ == 1) return !below(e[0]);
  const bool left = !below(e[0]), right = !below(e[1]);
  if (!left && !right) return false;
  // Outwards: what is left of a side beyond t never grows with t (but for
  // the floats' roundings), so the first t below the limit is searched by
  // halves among the samples within reach; any t found below bounds all
  // beyond it, whatever the roundings.
  const int j = f.boundJ, reach = reachWhole_[ak] + 1;
  auto firstBelow = [&](int most, auto bound) {
    if (most < 1 || !below(bound(most))) return most + 1;
    int lo = 0, hi = most;  // not below at lo (t = 0 was not), below at hi
    while (hi - lo > 1) {
      const int mid = (lo + hi) / 2;
      (below(bound(mid)) ? hi : lo) = mid;
    }
    return hi;
  };
  if (!left) {
    sideLo = j + 1;
  } else {
    const int t = firstBelow(std::min(j, reach), [&](int u) { return e[-2 * u] - lineSlope_ * u; });
    sideLo = j - t + 1;
  }
  if (!right) {
    sideHi = j;
  } else {
    // Right bounds there are for the moves up to width - 2.
    const int t = firstBelow(std::min(width_ - 2 - j, reach), [&](int u) { return e[2 * u + 1] - lineSlope_ * u; });
    sideHi = j + t;
  }
  return true;
}

SweptMoves::Worst SweptMoves::FindWorst(const Frame& f, double xa, double za, double xb, double zb,
                                        const RingsClear* rings) const {
  Worst w{std::numeric_limits<double>::infinity(), xa, 0};
  const double lo = std::min(xa, xb), hi = std::max(xa, xb);
  const double slope = (zb - za) / (xb - xa);
  const double zmin = std::min(za, zb);
  // The move's ends in sample indices.
  const double ua = (xa - f.origin) / f.pitch, ub = (xb - f.origin) / f.pitch;
  const double ulo = std::min(ua, ub), uhi = std::max(ua, ub);
  constexpr double kHair = 1e-9;
  // A move between two neighbouring positions (the most of them): the
  // stretches are whole numbers of samples from its ends.
  const int jlo = static_cast<int>(std::lround(std::clamp(ulo, -1.0, double(f.count)))), jhi = jlo + 1;
  const bool grid = std::fabs(ulo - jlo) <= kHair && std::fabs(uhi - jhi) <= kHair;
  // The samples at most a hair beyond the move's ends, whole samples from
  // which a sample's distance along the line is counted (a hair short).
  int nearLo = jlo, nearHi = jhi;
  if (!grid) NearEnds(ulo, uhi, f.count, nearLo, nearHi);
  const double zLimit = zmin + tolerance_;
  const double lineLimitBase = zLimit - (1e-9 + 1e-12 * (std::fabs(zLimit) + lineScale_));
  const int firstLine = std::max(0, f.line - reachLines_), lastLine = std::min(f.lines - 1, f.line + reachLines_);
  for (int k = -reachLines_; k <= reachLines_; ++k) {
    const int line = f.line + k;
    if (line < 0 || line >= f.lines) continue;
    // The samples of the line that `sample` below may take lie within
    // [sideLo, sideHi] (of those from i0 to i1).
    int sideLo = std::numeric_limits<int>::min(), sideHi = std::numeric_limits<int>::max();
    if (f.lineBound) {
      if (f.groupBound && (line == firstLine || line % kLineGroup == 0)) {
        // The group of lines from here, as far as the reach goes.
        const int last = std::min(line - line % kLineGroup + kLineGroup - 1, lastLine);
        const int nearest = f.line >= line && f.line <= last ? 0 : std::min(std::abs(line - f.line), std::abs(last - f.line));
        const float* e = f.groupBound + (line / kLineGroup) * f.lineBoundStride;
        const double threshold = lineLimitBase + acrossPart_[nearest];
        if (e[0] < threshold && e[lineSides_ - 1] < threshold) {
          k = last - f.line;
          continue;
        }
      }
      // Most lines fall at the first look (as in LineSides).
      const float* e = f.lineBound + line * f.lineBoundStride;
      const double threshold = lineLimitBase + acrossPart_[std::abs(k)];
      if (e[0] < threshold && e[lineSides_ - 1] < threshold) continue;
      if (!LineSides(f, line, std::abs(k), zLimit, sideLo, sideHi)) continue;
    }
    // The row's bounds: a side of the line at or below the limit has no
    // sample that `sample` below takes.
    bool leftSide = true, rightSide = true;
    if (f.boundLeft) {
      const std::ptrdiff_t at = (k + reachLines_) * f.boundStride;
      leftSide = f.boundLeft[at] > zLimit;
      rightSide = f.boundRight[at] > zLimit;
      if (!leftSide && !rightSide) continue;
    }
    const int ak = std::abs(k);
    const double reach = reach_[ak], c = across_[ak];
    // A sample of this line can break the chord only when its Z less the
    // least height there is above the lower end.
    const double lineLimit = zmin + tolerance_ + lowest_[ak];
    const double* samples = f.Line(line);
    auto sample = [&](int i) {
      const double q = samples[i * f.alongStride];
      const double at = f.origin + i * f.pitch;
      const double u0 = std::max(lo, at - reach), u1 = std::min(hi, at + reach);
      if (u0 > u1) return;
      const double nearest = std::max({0.0, lo - at, at - hi});
      if (!(q - Height(Distance(nearest, c)) > zmin + tolerance_)) return;
      const double v0 = u0 - at, v1 = u1 - at;
      const double v = cutter_.LowestAlongLine(slope, c, v0, v1);
      const double x = at + v;
      const double margin = za + (x - xa) * slope - q + Height(Distance(v, c));
      if (margin < w.margin) {
        int edge = 0;
        if (v == v0 && u0 > lo) edge = 1;
        else if (v == v1 && u1 < hi) edge = -1;
        w = {margin, x, edge};
      }
    };
    // Samples within reach of some point of the move (i0 to i1), and among
    // them those whose gentle stretch holds the whole move (g0 to g1):
    // these cannot break it.
    int i0, i1, g0, g1;
    if (grid) {
      i0 = std::max(0, jlo - reachWhole_[ak]), i1 = std::min(f.count - 1, jhi + reachWhole_[ak]);
      g0 = jhi - gentleWhole_[ak], g1 = jlo + gentleWhole_[ak];
    } else {
      const double wi = reachIndices_[ak], gi = gentleIndices_[ak];
      i0 = static_cast<int>(std::max(0.0, std::ceil(ulo - wi - kHair)));
      i1 = static_cast<int>(std::min(double(f.count - 1), std::floor(uhi + wi + kHair)));
      const double a = std::ceil(uhi - gi + kHair), b = std::floor(ulo + gi - kHair);
      const bool none = gi < 0 || a > b;
      g0 = none ? 1 : static_cast<int>(std::max(a, -1.0));
      g1 = none ? 0 : static_cast<int>(std::min(b, double(f.count)));
    }
    if (i0 > i1) continue;
    // RowRings found nothing above the scan's limit beyond the gentle
    // stretch of this line for the move between neighbours this one is (or
    // is a piece of, with no lower end: its samples beyond the gentle
    // stretch are among the whole move's, its limit no lower).
    if (rings && f.rows && ringLine_[ak] && zmin >= rings->floor && !(g0 > g1 || g1 < i0 || g0 > i1) &&
        i0 >= rings->jlo - reachWhole_[ak] && i1 <= rings->jlo + 1 + reachWhole_[ak] &&
        g0 <= rings->jlo + 1 - gentleWhole_[ak] && g1 >= rings->jlo + gentleWhole_[ak]) {
      continue;
    }
    // A quick look first for a move in a row, which passes over most
    // lines: a sample is looked at only when it stands above the limit of
    // its scan below (the line's limit, or beyond the gentle stretch the
    // outer limit), and the block maxima bound a line's.
    if (f.rows) {
      bool any = false;
      if (g0 > g1 || g1 < i0 || g0 > i1) {
        const double* table = blockMax_.data() + static_cast<size_t>(line) * levels_ * blocks_;
        const int b0 = i0 / kBlock, b1 = i1 / kBlock;
        const int j = std::min(log2_[b1 - b0 + 1], levels_ - 1);
        const double* level = table + static_cast<size_t>(j) * blocks_;
        for (int bb = b0; bb <= b1 && !any; bb += 1 << j) any = level[std::min(bb, b1 - (1 << j) + 1)] > lineLimit;
      } else {
        const double outerLimit = zmin + tolerance_ + outerLowest_[ak];
        const int left = std::min(g0 - 1, i1), right = std::max(g1 + 1, i0);
        for (int i = i0; i <= left; ++i) any |= samples[i] > outerLimit;
        for (int i = right; i <= i1; ++i) any |= samples[i] > outerLimit;
      }
      if (!any) continue;
    }
    // A few samples are looked at directly, more through the block maxima.
    // A sample t whole samples along from the nearer end is passed over as
    // well when its Z is at most zmin + tolerance + lower[t]: then it is
    // below zmin + tolerance + its height, and `sample` passes it over.
    const double* lower = lower_.data() + lowerStart_[ak];
    const int lastLower = reachWhole_[ak] + 1;
    auto along = [&](int i) { return std::min(lastLower, i < nearLo ? nearLo - i : (i > nearHi ? i - nearHi : 0)); };
    // (Under a flat cutter every height is 0: the line's limit says it all.)
    const bool heights = cutter_.kind != CutterKind::Flat;
    // Only the sides the bounds leave.
    if (!leftSide) sideLo = f.boundJ + 1;
    if (!rightSide) sideHi = f.boundJ;
    auto scan = [&](int a, int b, double limit) {
      a = std::max(a, sideLo);
      b = std::min(b, sideHi);
      if (!heights) {
        if (b - a >= 8 && f.rows) {
          ForEachAbove(f, line, a, b, limit, sample);
          return;
        }
        for (int i = a; i <= b; ++i) {
          if (samples[i * f.alongStride] > limit) sample(i);
        }
        return;
      }
      if (a > b) return;
      if (b - a >= 8 && f.rows) {
        const double* table = blockMax_.data() + static_cast<size_t>(line) * levels_ * blocks_;
        const int b0 = a / kBlock, b1 = b / kBlock;
        const int j = std::min(log2_[b1 - b0 + 1], levels_ - 1);
        const double* level = table + static_cast<size_t>(j) * blocks_;
        double m = -std::numeric_limits<double>::infinity();
        for (int bb = b0; bb <= b1; bb += 1 << j) m = std::max(m, level[std::min(bb, b1 - (1 << j) + 1)]);
        if (!(m > limit)) return;
        for (int bb = b0; bb <= b1; ++bb) {
          const int s0 = std::max(a, bb * kBlock), s1 = std::min(b, bb * kBlock + kBlock - 1);
          const int t = s1 < nearLo ? along(s1) : (s0 > nearHi ? along(s0) : 0);
          if (!(table[bb] > limit) || !(table[bb] > zLimit + lower[t])) continue;
          for (int i = s0; i <= s1; ++i) {
            const double q = samples[i];
            if (q > limit && q > zLimit + lower[along(i)]) sample(i);
          }
        }
        return;
      }
      for (int i = a; i <= b; ++i) {
        const double q = samples[i * f.alongStride];
        if (q > limit && q > zLimit + lower[along(i)]) sample(i);
      }
    };
    if (g0 > g1 || g1 < i0 || g0 > i1) {
      scan(i0, i1, lineLimit);
    } else {
      // The rest lie beyond the gentle stretch from one end of the move, so
      // at least that less a step from all of it.
      const double outerLimit = zmin + tolerance_ + outerLowest_[ak];
      scan(i0, std::min(g0 - 1, i1), outerLimit);
      scan(std::max(g1 + 1, i0), i1, outerLimit);
    }
  }
  return w;
}

double SweptMoves::DropOver(const Frame& f, double x0, double x1) const {
  double best = -std::numeric_limits<double>::infinity();
  const double r = cutter_.radius;
  const bool heights = cutter_.kind != CutterKind::Flat;
  const double u0 = (x0 - f.origin) / f.pitch, u1 = (x1 - f.origin) / f.pitch;
  int nearLo, nearHi;
  NearEnds(std::min(u0, u1), std::max(u0, u1), f.count, nearLo, nearHi);
  // The row's bounds hold for the stretch of the move they were kept for.
  const bool within = std::min(x0, x1) >= f.boundLo && std::max(x0, x1) <= f.boundHi;
  const bool bounds = f.boundLeft && within, lineBounds = f.lineBound && within;
  // In a row, under a ball or V: the largest sample within reach of any
  // line (a float never below it, from the maxima down the columns). Once
  // it is no higher than the limit of the line the scan has come to, it
  // is below that of every line further out (the least height grows
  // outwards): none of them can raise best.
  double boxMax = std::numeric_limits<double>::infinity();
  if (f.rows && !columnMax_.empty()) {
    int c0, c1;
    SampleSpan(f.origin, f.pitch, f.count, x0 - reach_[0], x1 + reach_[0], c0, c1);
    const int top = std::max(0, f.line - reachLines_), bottom = std::min(height_ - 1, f.line + reachLines_);
    const float* upper = columnMax_.data() + static_cast<size_t>(top) * width_;
    const float* lowerRows =
        columnMax_.data() + static_cast<size_t>(std::max(top, bottom - (1 << columnLevel_) + 1)) * width_;
    float m = -std::numeric_limits<float>::infinity();
    for (int c = c0; c <= c1; ++c) {
      m = m >= upper[c] ? m : upper[c];
      m = m >= lowerRows[c] ? m : lowerRows[c];
    }
    boxMax = m;
  }
  for (int n = 0; n <= 2 * reachLines_; ++n) {
    // The move's own line first, then outwards: high values come early and
    // pass more of the rest over.
    const int k = (n + 1) / 2 * (n % 2 ? 1 : -1);
    const int ak = std::abs(k);
    if (boxMax <= best + lowest_[ak]) break;
    const int line = f.line + k;
    if (line < 0 || line >= f.lines) continue;
    int sideLo = std::numeric_limits<int>::min(), sideHi = std::numeric_limits<int>::max();
    if (lineBounds) {
      const float* e = f.lineBound + line * f.lineBoundStride;
      const double threshold = best - (1e-9 + 1e-12 * (std::fabs(best) + lineScale_)) + acrossPart_[ak];
      if (e[0] < threshold && e[lineSides_ - 1] < threshold) continue;
      if (!LineSides(f, line, ak, best, sideLo, sideHi)) continue;
    }
    // A side of the line whose bound is no higher than best cannot raise it.
    bool leftSide = true, rightSide = true;
    if (bounds) {
      const std::ptrdiff_t at = (k + reachLines_) * f.boundStride;
      leftSide = f.boundLeft[at] > best;
      rightSide = f.boundRight[at] > best;
      if (!leftSide && !rightSide) continue;
    }
    const double reach = reach_[ak], c = across_[ak];
    int i0, i1;
    SampleSpan(f.origin, f.pitch, f.count, x0 - reach, x1 + reach, i0, i1);
    if (!leftSide) i0 = std::max(i0, f.boundJ + 1);
    if (!rightSide) i1 = std::min(i1, f.boundJ);
    i0 = std::max(i0, sideLo);
    i1 = std::min(i1, sideHi);
    const double* samples = f.Line(line);
    const double* lower = lower_.data() + lowerStart_[ak];
    const int lastLower = reachWhole_[ak] + 1;
    ForEachAbove(f, line, i0, i1, best + lowest_[ak], [&](int i) {
      const double q = samples[i * f.alongStride];
      if (!(q - lowest_[ak] > best)) return;
      // At most best + a hair less than its height: it cannot raise best.
      const int t = std::min(lastLower, i < nearLo ? nearLo - i : (i > nearHi ? i - nearHi : 0));
      if (heights && !(q > best + lower[t])) return;
      const double at = f.origin + i * f.pitch;
      const double d = Distance(std::max({0.0, x0 - at, at - x1}), c);
      // A sample a rounding beyond the reach counts: that only raises the Z.
      if (d > r * (1 + 1e-12)) return;
      best = std::max(best, q - Height(d));
    });
  }
  return best;
}

void SweptMoves::Resolve(const Frame& f, double xa, double za, double xb, double zb, int depth,
                         std::vector<MovePoint>& out, const RingsClear* rings) const {
  if (xa == xb) return;
  const Worst w = FindWorst(f, xa, za, xb, zb, rings);
  if (!(w.margin < -tolerance_)) return;
  const double lo = std::min(xa, xb), hi = std::max(xa, xb);
  if (depth < kMaxDepth) {
    double x = RoundToGrid(w.at), z = 0;
    if (w.edge == 0 || std::fabs(x - w.at) <= 1e-9 * std::max(1.0, std::fabs(w.at))) {
      // A point at the drop-cutter Z where the move comes nearest (an edge
      // on the grid is such a point: the sample counts there).
      z = CeilToGrid(DropOver(f, x, x));
    } else {
      // The edge of the worst sample's reach, where the drop-cutter Z steps
      // down: a point just outside the reach, as high as the drop-cutter Z
      // between it and the edge. The piece on the side of the reach then
      // has the sample's Z (or more) at both its ends.
      x = w.edge > 0 ? FloorToGrid(w.at) : CeilToGrid(w.at);
      z = CeilToGrid(DropOver(f, std::min(x, w.at), std::max(x, w.at)));
    }
    if (x > lo && x < hi) {
      Resolve(f, xa, za, x, z, depth + 1, out, rings);
      out.push_back({x, z});
      Resolve(f, x, z, xb, zb, depth + 1, out, rings);
      return;
    }
  }
  // Up at one end, across above everything under the move, down at the other.
  const double top = std::max({CeilToGrid(DropOver(f, lo, hi)), za, zb});
  if (top != za) out.push_back({xa, top});
  if (top != zb) out.push_back({xb, top});
}

void SweptMoves::AlongRow(int row, double xa, double za, double xb, double zb, std::vector<MovePoint>& out,
                          bool ringsClear) const {
  Frame f = RowFrame(row);
  // A move between the neighbours jlo and jlo + 1 (within a hair)?
  const double ua = (xa - f.origin) / f.pitch, ub = (xb - f.origin) / f.pitch;
  const double ulo = std::min(ua, ub), uhi = std::max(ua, ub);
  const int jlo = static_cast<int>(std::lround(std::clamp(ulo, -1.0, double(f.count))));
  const bool neighbours =
      jlo >= 0 && jlo + 1 < f.count && std::fabs(ulo - jlo) <= 1e-9 && std::fabs(uhi - (jlo + 1)) <= 1e-9;
  if (neighbours) {
    if (const RowBounds* b = BoundsOf(row)) {
      f.boundLeft = b->left.data() + jlo;
      f.boundRight = b->right.data() + jlo;
      f.boundStride = width_ - 1;
      f.boundJ = jlo;
      f.boundLo = std::min(xa, xb);
      f.boundHi = std::max(xa, xb);
    } else if (!lineBound_.empty()) {
      f.lineBound = lineBound_.data() + static_cast<size_t>(jlo) * lineSides_;
      f.lineBoundStride = static_cast<std::ptrdiff_t>(width_) * lineSides_;
      if (!groupBound_.empty()) f.groupBound = groupBound_.data() + static_cast<size_t>(jlo) * lineSides_;
      f.boundJ = jlo;
      f.boundLo = std::min(xa, xb);
      f.boundHi = std::max(xa, xb);
    }
  }
  // The rings were cleared for the move between neighbours RowRings looked
  // at, with its own lower end.
  RingsClear rings{std::min(za, zb), 0};
  if (ringsClear) {
    rings.jlo = jlo;
    ringsClear = std::fabs(ulo - rings.jlo) <= 1e-9 && std::fabs(uhi - (rings.jlo + 1)) <= 1e-9;
  }
  Resolve(f, xa, za, xb, zb, 0, out, ringsClear ? &rings : nullptr);
}

void SweptMoves::AlongColumn(int column, double ya, double za, double yb, double zb,
                             std::vector<MovePoint>& out) const {
  Resolve(ColumnFrame(column), ya, za, yb, zb, 0, out);
}

void SweptMoves::RowSafety(int row, const double* z, unsigned char* safe, const double* x,
                           unsigned char* rings) const {
  const int n = width_ - 1;
  if (n <= 0) return;
  const bool flat = cutter_.kind == CutterKind::Flat;
  std::fill(safe, safe + n, static_cast<unsigned char>(flat && layout_.step != 0 ? 1 : 0));
  if (rings) std::fill(rings, rings + n, static_cast<unsigned char>(0));
  if (!flat && x && !columnMax_.empty()) {
    RowBoxes(row, z, safe, x);
    if (rings) RowRings(row, z, x, rings);
    return;
  }
  if (!flat || layout_.step == 0) return;
  // The highest a leaving (entering) sample may stand above the chord's
  // value where it leaves (enters), for each j: worst[j] collects the
  // largest excess over all lines.
  std::vector<double> worst(static_cast<size_t>(n), -std::numeric_limits<double>::infinity());
  for (int k = -reachLines_; k <= reachLines_; ++k) {
    const int line = row + k;
    if (line < 0 || line >= height_) continue;
    const int ak = std::abs(k);
    const int whole = reachWhole_[ak];
    // The reach, less its whole samples: where between j and j + 1 the
    // leaving sample (column j - whole) leaves and the entering one
    // (column j + 1 + whole) enters, from j and from j + 1.
    const double frac = std::clamp(reachIndices_[ak] - whole, 0.0, 1.0);
    const double* samples = intended_ + static_cast<size_t>(line) * width_;
    const int jLeaveFirst = std::max(0, whole), jEnterLast = std::min(n - 1, width_ - 2 - whole);
    for (int j = jLeaveFirst; j < n; ++j) {
      const double chord = z[j] + (z[j + 1] - z[j]) * frac;
      worst[j] = std::max(worst[j], samples[j - whole] - chord);
    }
    for (int j = 0; j <= jEnterLast; ++j) {
      const double chord = z[j + 1] + (z[j] - z[j + 1]) * frac;
      worst[j] = std::max(worst[j], samples[j + 1 + whole] - chord);
    }
  }
  // A hair of the reach either way: look where the excess is near the
  // tolerance, or where a sample sits right at the reach's edge.
  for (int j = 0; j < n; ++j) {
    if (!(worst[j] <= tolerance_ * 0.5)) safe[j] = 0;
  }
}

void SweptMoves::RowBoxes(int row, const double* z, unsigned char* safe, const double* x) const {
  const int n = width_ - 1;
  // The lines FindWorst looks at for a move in this row, and the largest
  // sample of each column over them (a float never below it).
  const int top = std::max(0, row - reachLines_), bottom = std::min(height_ - 1, row + reachLines_);
  const int levelRows = 1 << columnLevel_;
  const float* upper = columnMax_.data() + static_cast<size_t>(top) * width_;
  const float* lower = columnMax_.data() + static_cast<size_t>(std::max(top, bottom - levelRows + 1)) * width_;
  std::vector<float> box(static_cast<size_t>(width_));
  for (int c = 0; c < width_; ++c) box[c] = upper[c] >= lower[c] ? upper[c] : lower[c];
  // Along the row: box[c] becomes the largest of columns c to c + span - 1
  // (fewer at the end), span the most samples a move's check reads.
  int reach = 0;
  for (int k = 0; k <= reachLines_; ++k) reach = std::max(reach, reachWhole_[k]);
  const int span = 2 * reach + 2;
  int level = 0;
  while ((2 << level) <= span) ++level;
  std::vector<float> wide(box);
  for (int j = 1; j <= level; ++j) {
    const int half = 1 << (j - 1);
    for (int c = 0; c + half < width_; ++c) wide[c] = wide[c] >= wide[c + half] ? wide[c] : wide[c + half];
  }
  const double origin = layout_.originX, pitch = layout_.step;
  constexpr double kHair = 1e-9;
  for (int j = 0; j < n; ++j) {
    // The columns j - reach to j + 1 + reach, clipped.
    const int first = std::max(0, j - reach), last = std::min(width_ - 1, j + 1 + reach);
    const int second = std::max(first, last - (1 << level) + 1);
    const float m = wide[first] >= wide[second] ? wide[first] : wide[second];
    // Only a move FindWorst takes as one between the neighbours j and j + 1.
    const double ua = (x[j] - origin) / pitch, ub = (x[j + 1] - origin) / pitch;
    const double ulo = std::min(ua, ub), uhi = std::max(ua, ub);
    const int jlo = static_cast<int>(std::lround(std::clamp(ulo, -1.0, double(width_))));
    if (jlo != j || !(std::fabs(ulo - jlo) <= kHair) || !(std::fabs(uhi - (jlo + 1)) <= kHair)) continue;
    // Every scan limit of FindWorst is (zmin + tolerance) + a height of at
    // least leastScanHeight_: no sample stands above its limit.
    const double zmin = std::min(z[j], z[j + 1]);
    if (static_cast<double>(m) <= zmin + tolerance_ + leastScanHeight_) safe[j] = 1;
  }
}

void SweptMoves::RowRings(int row, const double* z, const double* x, unsigned char* rings) const {
  const int n = width_ - 1;
  // Only a move FindWorst takes as one between the neighbours j and j + 1,
  // whose limits are (zmin + tolerance) + the line's outer height.
  std::vector<double> base(static_cast<size_t>(n));
  std::vector<unsigned char> clear(static_cast<size_t>(n), 0);
  const double origin = layout_.originX, pitch = layout_.step;
  constexpr double kHair = 1e-9;
  for (int j = 0; j < n; ++j) {
    base[j] = std::min(z[j], z[j + 1]) + tolerance_;
    const double ua = (x[j] - origin) / pitch, ub = (x[j + 1] - origin) / pitch;
    const double ulo = std::min(ua, ub), uhi = std::max(ua, ub);
    const int jlo = static_cast<int>(std::lround(std::clamp(ulo, -1.0, double(width_))));
    clear[j] = jlo == j && std::fabs(ulo - jlo) <= kHair && std::fabs(uhi - (jlo + 1)) <= kHair ? 1 : 0;
  }
  for (int k = -reachLines_; k <= reachLines_; ++k) {
    const int line = row + k;
    const int ak = std::abs(k);
    if (line < 0 || line >= height_ || !ringLine_[ak]) continue;
    // For the move j: samples j - reach to j - gentle, and j + 1 + gentle
    // to j + 1 + reach, within the line.
    const int reach = reachWhole_[ak], gentle = gentleWhole_[ak];
    const double outer = outerLowest_[ak];
    const double* samples = intended_ + static_cast<size_t>(line) * width_;
    for (int t = 0; t <= reach - gentle; ++t) {
      const int left = t - reach, right = 1 + gentle + t;  // column less j
      const int first = std::max(0, -left), last = std::min(n - 1, width_ - 1 - right);
      for (int j = 0; j < first && j < n; ++j) {
        if (j + right <= width_ - 1 && samples[j + right] > base[j] + outer) clear[j] = 0;
      }
      for (int j = first; j <= last; ++j) {
        const double limit = base[j] + outer;
        clear[j] &= static_cast<unsigned char>(!(samples[j + left] > limit) & !(samples[j + right] > limit));
      }
      for (int j = std::max(first, last + 1); j < n; ++j) {
        if (j + left >= 0 && samples[j + left] > base[j] + outer) clear[j] = 0;
      }
    }
  }
  std::copy(clear.begin(), clear.end(), rings);
}

double SweptMoves::DropAt(int row, double x) const { return DropOver(RowFrame(row), x, x); }

}  // namespace litho
