#pragma once

#include <atomic>
#include <functional>
#include <span>

#include "base/large_array.h"

#include "cutter/cutter.h"

namespace litho {

// Cutter compensation of one pass: given the intended Z of every pixel
// (`width` x `height`, row by row from the top), returns for every position
// p the lowest Z at which the cutter centred there leaves no pixel under it
// cut below its intended Z: the maximum, over the pixels q under the cutter
// (CutterFootprint), of intended(q) - h(|p - q|).
//
// Exact: the result is the maximum of the very doubles the plain reading
// forms; bounds only decide which of them need not be looked at. The disk
// is taken as one horizontal chord per row offset. A flat cutter takes the
// maximum over each chord from a sparse table of each row's maxima (the
// maximum of any span is that of two overlapping power-of-two spans). Under
// a ball or a V, h grows outwards, and the search is the erosion's in
// double precision (RaiseByProfile): neighbouring positions are worked out
// together, rows whose bounds (blocks' maxima lowered by a parabola under
// the profile) cannot win are passed over, and each chord left is searched
// outwards from the axis only as far as what is left of it could still
// win. Rows are split across `threads` threads, and worked through in bands
// and tiles that stay in the processor's cache.
LargeVector<double> CompensateSurface(std::span<const double> intended, int width, int height,
                                      const CutterProfile& cutter, double step, int threads = 2);

// For a caller that may stop the work early: `stop` is polled between bands
// of rows (when it becomes true the result is incomplete and must be thrown
// away), and `progress` gets the calling thread's share done, from 0 to 1.
struct CompensationControl {
  const std::atomic<bool>* stop = nullptr;
  const std::function<void(double)>* progress = nullptr;
};
LargeVector<double> CompensateSurface(std::span<const double> intended, int width, int height,
                                      const CutterProfile& cutter, double step, int threads,
                                      const CompensationControl& control);

// The flat cutter's compensation at the positions of some rows alone: for
// each of `rows` (indices of `intended`'s rows, ascending), the `width`
// values CompensateSurface gives for a flat cutter of `radius` on that
// row, one row after another. The same search over the same tables, so the
// same doubles; a roughing pass that visits every few rows needs only
// those. Rows are split across `threads` threads.
LargeVector<double> CompensateFlatRowsAt(std::span<const double> intended, int width, int height, double radius,
                                         double step, std::span<const int> rows, int threads = 2);

}  // namespace litho
