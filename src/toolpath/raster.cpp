#include "toolpath/raster.h"
#include "toolpath/raster_internal.h"

#include <algorithm>
#include <vector>

#include "base/checked_math.h"
#include "toolpath/raster_passes.h"

namespace litho {

namespace {

// The depth of a brightness level, formed in extended precision and stored
// as a double.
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

// The basic raster's Z: the depth of each pixel's brightness, limited by
// the pass, streamed from the brightness (no grid per pass). Positions and
// depths are visited by their ids, so a visit compares small integers.
class BrightnessLines {
 public:
  using Value = int;
  static constexpr bool kAlongY = false;

  BrightnessLines(const BrightnessRaster& brightness, const ToolpathParameters& p)
      : b_(brightness), p_(p), x_(static_cast<size_t>(p.width)), y_(static_cast<size_t>(p.height)),
        z_(kMaxPixelBrightness + 1) {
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
  }

  // Compares every coordinate as the general case does (for the tests).
  void UseGeneralPath() { distinctColumns_ = false; }

  int64_t PassCount() const { return p_.passCount; }
  RasterPass Pass(int64_t) const { return {}; }
  // The left column, the top row, the retract plane.
  RasterPlace<int> Start(ScanAxis) const { return {x_.id[0], y_.id[0], retractZId_}; }
  int Clearance() const { return z_.id[0]; }
  int Lines() const { return p_.height; }
  int Length() const { return p_.width; }

  void BeginPass(int64_t pass, RasterProgress&) {
    limit_ = static_cast<int>(std::min<int64_t>(DepthLimit(pass, p_.unitsPerPass), levels_ - 1));
  }

  // A row: its pixels' levels, and their ids and words.
  struct Row {
    static constexpr bool kAddsPoints = false;
    struct Depth {
      int z;
      int level;
    };
    int across;
    const Coordinate* acrossWord;
    const uint16_t* pixels;
    int limit;
    const int* xIds;
    const Coordinate* xWords;
    const int* zIds;
    const Coordinate* zWords;
    int width;
    bool distinctColumns;

    size_t Visits() const { return static_cast<size_t>(std::max(width, 0)) + 1; }
    // After the row's first visit Y stays and X changes at every pixel:
    // only the depth decides whether a line is written.
    bool Steps() const { return distinctColumns; }
    int Along(int x) const { return xIds[x]; }
    const Coordinate& AlongWord(int x) const { return xWords[x]; }
    Depth DepthAt(int x) const {
      const int level = std::min<int>(pixels[x], limit);
      return {zIds[level], level};
    }
    const Coordinate* ZWord(const Depth& d) const { return &zWords[d.level]; }
    template <typename Moves>
    void AddedBefore(int, int, Moves&) const {}
  };

  Row Line(int y, RasterProgress&) const {
    return Row{y_.id[y],     &y_.word[y],    b_.Row(y), limit_,  x_.id.data(), x_.word.data(),
               z_.id.data(), z_.word.data(), p_.width,  distinctColumns_};
  }

 private:
  const BrightnessRaster& b_;
  const ToolpathParameters& p_;
  Axis x_, y_, z_;
  int levels_ = 1;
  int retractZId_ = -1;
  int limit_ = 0;
  bool distinctColumns_ = true;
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
  BrightnessLines source(brightness, p);
  RasterPasses<BrightnessLines>(p, allowRapidTraverse, sink, source).Run(front);
}

void WriteRasterPassesByGeneralPath(const BrightnessRaster& brightness, const ToolpathParameters& p,
                                    bool allowRapidTraverse, MoveSink& sink, RunFront& front) {
  BrightnessLines source(brightness, p);
  source.UseGeneralPath();
  RasterPasses<BrightnessLines>(p, allowRapidTraverse, sink, source).Run(front);
}

}  // namespace litho
