#include "toolpath/heightmap.h"

#include <algorithm>
#include <cmath>

#include "toolpath/surface_raster.h"

namespace litho {

uint16_t HeightmapValue(double z, double workZ, double depth) {
  if (!(depth > 0)) return 65535;
  const long double fraction = (static_cast<long double>(z) - (static_cast<long double>(workZ) - depth)) / depth;
  const long double v = std::clamp(fraction, 0.0L, 1.0L) * 65535.0L;
  return static_cast<uint16_t>(std::lround(static_cast<double>(v)));
}

Heightmap IntendedHeightmap(const PiecePlan& piece) {
  const ToolpathParameters& p = piece.plan.params;
  const BrightnessRaster& b = piece.Positions();
  const int64_t lastPass = std::max<int64_t>(0, p.passCount - 1);
  const LargeVector<double> z = PassIntended(b, p, piece.options, lastPass);
  Heightmap map;
  map.width = b.width;
  map.height = b.height;
  map.values.resize(z.size());
  const double depth = std::fabs(p.numbers.depthAtMaxBrightness);
  for (size_t i = 0; i < z.size(); ++i) map.values[i] = HeightmapValue(z[i], p.numbers.workZ, depth);
  return map;
}

}  // namespace litho
