#pragma once

#include <atomic>
#include <functional>

#include "toolpath/cutter.h"

namespace litho {

// The surface a cutter leaves over the lowest tip depths of its paths.
// `tips` is a padded grid of `paddedColumns` x `paddedRows` samples of side
// `side` (job units), row by row from the top, each the depth of the lowest
// tip there below the top of the stock (0 where no tip went, never above 0).
// `out` gets `columns` x `rows` samples: sample (c, r) is padded sample
// (c + pad, r + pad), and its value is the lowest of 0 and of
// tip(q) + h(|p - q|) over the padded samples q with
// PixelDistance(side, dx, dy) <= the cutter's radius (the disk of
// CutterFootprint), h the cutter's profile. Only the output samples are
// worked out; the padding need not reach as far as the cutter (samples
// beyond the padded grid count as absent).
//
// Worked in single precision: within a rounding of each sum of the plain
// reading in doubles. Under a flat cutter each chord of the disk takes its
// row's lowest tip over a span, from power-of-two minima. Under a ball or a
// V the profile rises from the axis, so groups of eight neighbouring
// samples are worked out together (in vector registers) from the axis
// outwards: a row of the disk is skipped when a bound of all its tips,
// lowered by the profile's parabola under it, cannot beat the group's
// worst sample, the rows stop where every row left is so bounded, and each
// chord is searched outwards in blocks only as far as what is left of it
// could still win.
//
// Rows are split across `threads` threads, and worked through in bands and
// tiles that stay in the processor's cache. `stop` (may be null) is polled
// between bands; once it is true the result is incomplete and must be
// thrown away. `progress` (may be null) gets the calling thread's share
// done, from 0 to 1, on the calling thread.
void ErodeByProfile(const float* tips, int paddedColumns, int paddedRows, int pad, int columns, int rows,
                    const CutterProfile& cutter, double side, int threads, const std::atomic<bool>* stop,
                    const std::function<void(double)>* progress, float* out);

}  // namespace litho
