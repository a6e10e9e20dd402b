#pragma once

#include <cstdint>
#include <vector>

#include "toolpath/piece_plan.h"

namespace litho {

// The surface the last pass is to cut, before any allowance for the
// cutter's shape, as a 16-bit grey picture: one pixel per cutter position
// (after a stepover's resampling), rows from the top (north up), 65535 at
// the top of the work (black: uncut) down to 0 at the depth at max
// brightness, in proportion to Z between them.
struct Heightmap {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> values;
};

// The value of a Z: 65535 (z - (workZ - depth)) / depth, rounded, within 0
// to 65535; 65535 for a depth of 0.
uint16_t HeightmapValue(double z, double workZ, double depth);

Heightmap IntendedHeightmap(const PiecePlan& piece);

}  // namespace litho
