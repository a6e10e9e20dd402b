#pragma once

#include <vector>

#include "toolpath/cutter.h"

namespace litho {

// Cutter compensation of one pass: given the intended Z of every pixel
// (`width` x `height`, row by row from the top), returns for every position
// p the lowest Z at which the cutter centred there leaves no pixel under it
// cut below its intended Z: the maximum, over the pixels q under the cutter
// (CutterFootprint), of intended(q) - h(|p - q|). Exact: the result is the
// maximum of the very doubles the plain reading forms, found with a sliding
// maximum over each chord of the cutter's disk (a sparse table of maxima per
// row) and, for the ball and V profiles, a search that stops where the
// rising profile already rules out every offset that is left. Rows are
// split across `threads` threads.
std::vector<double> CompensateSurface(const std::vector<double>& intended, int width, int height,
                                      const CutterProfile& cutter, double step, int threads = 2);

}  // namespace litho
