#include "toolpath/raster.h"
#include "toolpath/raster_internal.h"

#include <algorithm>
#include <vector>

#include "base/checked_math.h"

namespace litho {

namespace {

// Cutter positions and depths, formed in extended precision and stored as
// doubles.
double ColumnX(const ToolpathParameters& p, int x) { return StoreDouble(Extended(x) * p.stepPerPixel + p.originX); }
double RowY(const ToolpathParameters& p, int y) { return StoreDouble(Extended(p.topY) - Extended(y) * p.stepPerPixel); }
double LevelZ(const ToolpathParameters& p, int b) { return StoreDouble(Extended(b) * p.depthPerUnit + p.numbers.workZ); }

// The deepest brightness level any pass reaches: the picture's largest,
// capped by the last pass's limit.
int DeepestLevel(const ToolpathParameters& p) {
  const int64_t deepest = p.passCount > 0 ? DepthLimit(p.passCount - 1, p.unitsPerPass) : 0;
  return static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(p.maxBrightness, deepest), 0, kMaxPixelBrightness));
}

// The raster compares positions and depths as stored doubles. Each distinct
// value gets an id here (the first index that holds it), so the loop
// compares small integers; the words are formatted once per index.
struct Axis {
  std::vector<double> value;
  std::vector<Coordinate> word;
  std::vector<int> id;

  explicit Axis(size_t n) : value(n), word(n), id(n) {}
  void Set(size_t i, char axis, double v) {
    value[i] = v;
    word[i] = MakeCoordinate(axis, v);
  }
  // For values in order (positions along a row or column): equal values
  // are neighbours.
  void NumberOrdered() {
    for (size_t i = 0; i < value.size(); ++i) id[i] = (i > 0 && value[i] == value[i - 1]) ? id[i - 1] : int(i);
  }
  // For any values, the first `count` of them.
  void NumberAny(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      id[i] = int(i);
      for (size_t j = 0; j < i; ++j) {
        if (value[j] == value[i]) {
          id[i] = id[j];
          break;
        }
      }
    }
  }
  // The id of a value that may not be in the table: -1 when it is not.
  int IdOf(double v, size_t count) const {
    for (size_t i = 0; i < count; ++i) {
      if (value[i] == v) return id[i];
    }
    return -1;
  }
};

class RasterWriter {
 public:
  RasterWriter(const BrightnessRaster& brightness, const ToolpathParameters& p, bool allowRapid, MoveSink& sink)
      : b_(brightness), p_(p), allowRapid_(allowRapid), sink_(sink), lines_(sink),
        x_(static_cast<size_t>(p.width)), y_(static_cast<size_t>(p.height)), z_(kMaxPixelBrightness + 1) {
    for (int x = 0; x < p.width; ++x) x_.Set(x, 'X', ColumnX(p, x));
    for (int y = 0; y < p.height; ++y) y_.Set(y, 'Y', RowY(p, y));
    x_.NumberOrdered();
    y_.NumberOrdered();
    distinctColumns_ = true;
    for (int x = 1; x < p.width; ++x) distinctColumns_ = distinctColumns_ && x_.id[x] != x_.id[x - 1];

    // Depths of every brightness that can occur. Black is the clearance height.
    levels_ = DeepestLevel(p) + 1;
    z_.Set(0, 'Z', p.clearanceZ);
    for (int b = 1; b < levels_; ++b) z_.Set(b, 'Z', LevelZ(p, b));
    z_.NumberAny(static_cast<size_t>(levels_));
    retractZId_ = z_.IdOf(p.retractZ, static_cast<size_t>(levels_));
    // A scanline's moves: one at each pixel at most, and the one held back.
    moves_.resize(static_cast<size_t>(std::max(p.width, 0)) + 1);
  }

  // Compares every coordinate as the general case does (for the tests).
  void UseGeneralPath() { distinctColumns_ = false; }

  void Run(RunFront& front) {
    ToStart();
    bool firstRow = true;
    const uint64_t total = uint64_t(p_.passCount) * uint64_t(p_.width) * uint64_t(p_.height);
    uint64_t done = 0;
    for (int64_t pass = 0; pass < p_.passCount; ++pass) {
      const int limit = static_cast<int>(std::min<int64_t>(DepthLimit(pass, p_.unitsPerPass), levels_ - 1));
      for (int y = 0; y < p_.height;) {
        Scanline<true>(y, limit);
        if (firstRow) {
          lines_.FullFeed(p_.numbers.feedrate);
          firstRow = false;
        }
        ++y;
        if (y < p_.height) {
          Scanline<false>(y, limit);
          ++y;
        }
        done += uint64_t(p_.width) * 2;
        front.ReportProgress(std::min(done, total), total);
      }
      if (pass < p_.passCount - 1) {
        ToStart();
        lines_.ReturnToStart(p_);
      }
    }
  }

 private:
  // Where the header's moves and each return between passes leave the tool:
  // the left column, the top row, the retract plane.
  void ToStart() {
    lastX_ = x_.id[0];
    lastY_ = y_.id[0];
    lastZ_ = retractZId_;
  }

  // One scanline. A visit moves along the coordinates that changed; a
  // change in X alone is held back, so a run of equal depths becomes one
  // move. The state lives in locals so it stays in registers; the moves go
  // to the sink together at the scanline's end.
  template <bool Forward>
  void Scanline(int y, int limit) {
    const uint16_t* row = b_.Row(y);
    const int* xIds = x_.id.data();
    const int* zIds = z_.id.data();
    const Coordinate* xWords = x_.word.data();
    const Coordinate* zWords = z_.word.data();
    const Coordinate* yWord = &y_.word[y];
    const int rowY = y_.id[y];
    const int width = p_.width;
    const int clearanceId = zIds[0];
    const bool allowRapid = allowRapid_;
    int lastX = lastX_, lastY = lastY_, lastZ = lastZ_;
    int lastColumn = lastColumn_;
    bool pending = pending_;
    Move* out = moves_.data();

    auto flush = [&] {
      if (!pending) return;
      pending = false;
      *out++ = Move{&xWords[lastColumn], nullptr, nullptr, nullptr, allowRapid && lastZ == clearanceId};
    };
    auto visit = [&](int x) {
      const int level = std::min<int>(row[x], limit);
      const int X = xIds[x];
      const int Z = zIds[level];
      const bool dx = X != lastX, dy = rowY != lastY, dz = Z != lastZ;
      if (dx | dy | dz) {
        if (!dy && !dz) {
          pending = true;
        } else {
          flush();
          *out++ = Move{dx ? &xWords[x] : nullptr, dy ? yWord : nullptr, dz ? &zWords[level] : nullptr, nullptr, false};
        }
      }
      lastX = X;
      lastY = rowY;
      lastZ = Z;
      lastColumn = x;
    };

    if (width > 0) visit(Forward ? 0 : width - 1);
    if (distinctColumns_) {
      // After the row's first visit Y stays and X changes at every pixel:
      // only the depth decides whether a line is written.
      for (int i = 1; i < width; ++i) {
        const int x = Forward ? i : width - 1 - i;
        const int level = std::min<int>(row[x], limit);
        const int Z = zIds[level];
        if (Z != lastZ) {
          flush();
          *out++ = Move{&xWords[x], nullptr, &zWords[level], nullptr, false};
        } else {
          pending = true;
        }
        lastZ = Z;
        lastColumn = x;
      }
      if (width > 1) lastX = xIds[lastColumn];
    } else {
      for (int i = 1; i < width; ++i) visit(Forward ? i : width - 1 - i);
    }
    flush();
    sink_.Moves(std::span<const Move>(moves_.data(), out));
    lastX_ = lastX;
    lastY_ = lastY;
    lastZ_ = lastZ;
    lastColumn_ = lastColumn;
    pending_ = pending;
  }

  const BrightnessRaster& b_;
  const ToolpathParameters& p_;
  const bool allowRapid_;
  MoveSink& sink_;
  ProgramParts lines_;
  Axis x_, y_, z_;
  std::vector<Move> moves_;
  int levels_ = 1;
  int retractZId_ = -1;
  bool distinctColumns_ = true;
  int lastX_ = 0, lastY_ = 0, lastZ_ = 0;
  int lastColumn_ = 0;
  bool pending_ = false;
};

}  // namespace

void CheckWordNumbers(const ToolpathParameters& p) {
  // Positions and depths run evenly between their ends, so the ends decide.
  std::vector<double> coordinates = {p.originX, p.topY, p.clearanceZ, p.retractZ};
  if (p.width > 0) coordinates.push_back(ColumnX(p, p.width - 1));
  if (p.height > 0) coordinates.push_back(RowY(p, p.height - 1));
  if (const int deepest = DeepestLevel(p); deepest >= 1) {
    coordinates.push_back(LevelZ(p, 1));
    coordinates.push_back(LevelZ(p, deepest));
  }
  for (double v : coordinates) {
    if (!GCodeWriter::FitsCoordinateWord(v)) throw RunRefusal(kNumbersTooLarge);
  }
  const double feedrate = p.numbers.feedrate;
  if (!GCodeWriter::FitsFeedWord(feedrate) || !GCodeWriter::FitsFeedWord(GCodeWriter::HalfFeed(feedrate))) {
    throw RunRefusal(kNumbersTooLarge);
  }
}

void WriteRasterPasses(const BrightnessRaster& brightness, const ToolpathParameters& p, bool allowRapidTraverse,
                       MoveSink& sink, RunFront& front) {
  RasterWriter(brightness, p, allowRapidTraverse, sink).Run(front);
}

void WriteRasterPassesByGeneralPath(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                    bool allowRapidTraverse, MoveSink& sink, RunFront& front) {
  RasterWriter raster(brightness, p, allowRapidTraverse, sink);
  raster.UseGeneralPath();
  raster.Run(front);
}

}  // namespace litho
