#include "toolpath/resample.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace litho {

PictureSize ResampledSize(int width, int height, bool alongWidth, int positions) {
  const int64_t given = alongWidth ? width : height;
  const int64_t other = alongWidth ? height : width;
  const int64_t n = positions;
  const int otherPositions = static_cast<int>(std::max<int64_t>(1, (2 * other * n + given) / (2 * given)));
  return alongWidth ? PictureSize{positions, otherPositions} : PictureSize{otherPositions, positions};
}

namespace {

// The overlaps of source cells (length newCount each) with target cells
// (length count each) along one side: for each source cell, its first
// target cell and the overlaps with that one and those after it.
struct Overlap {
  int target;
  int64_t length;
};

std::vector<std::vector<Overlap>> Overlaps(int count, int newCount) {
  std::vector<std::vector<Overlap>> out(static_cast<size_t>(count));
  for (int x = 0; x < count; ++x) {
    const int64_t from = int64_t(x) * newCount, to = from + newCount;
    for (int64_t i = from / count; i < newCount && i * count < to; ++i) {
      const int64_t length = std::min(to, (i + 1) * count) - std::max(from, i * count);
      if (length > 0) out[x].push_back({static_cast<int>(i), length});
    }
  }
  return out;
}

}  // namespace

int ResampleBrightness(const BrightnessRaster& source, PictureSize size, BrightnessRaster& out) {
  const int w = source.width, h = source.height;
  const auto columns = Overlaps(w, size.width);
  const auto rows = Overlaps(h, size.height);
  // Sums along the rows first, then down the columns; every sum exact.
  std::vector<int64_t> sums(static_cast<size_t>(size.width) * size.height, 0);
  std::vector<int64_t> rowSums(static_cast<size_t>(size.width));
  for (int y = 0; y < h; ++y) {
    std::fill(rowSums.begin(), rowSums.end(), 0);
    const uint16_t* row = source.Row(y);
    for (int x = 0; x < w; ++x) {
      for (const Overlap& o : columns[x]) rowSums[o.target] += int64_t(row[x]) * o.length;
    }
    for (const Overlap& o : rows[y]) {
      int64_t* target = sums.data() + static_cast<size_t>(o.target) * size.width;
      for (int i = 0; i < size.width; ++i) target[i] += rowSums[i] * o.length;
    }
  }
  out.width = size.width;
  out.height = size.height;
  out.values.resize(sums.size());
  const int64_t area = int64_t(w) * h;
  int maxBrightness = 0;
  for (size_t i = 0; i < sums.size(); ++i) {
    const int b = static_cast<int>((2 * sums[i] + area) / (2 * area));
    out.values[i] = static_cast<uint16_t>(b);
    maxBrightness = std::max(maxBrightness, b);
  }
  return maxBrightness;
}

}  // namespace litho
