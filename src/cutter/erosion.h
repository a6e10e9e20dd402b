#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "cutter/cutter.h"

namespace litho {

// The surface a cutter leaves over the lowest tip depths of its paths.
// `tips` is a padded grid of `paddedColumns` x `paddedRows` samples of side
// `side` (job units, above 0), row by row from the top, each the depth of the lowest
// tip there below the top of the stock (0 where no tip went, never above 0).
// `out` gets `columns` x `rows` samples: sample (c, r) is padded sample
// (c + pad, r + pad), and its value is the lowest of 0 and of
// tip(q) + h(|p - q|) over the padded samples q with
// PixelDistance(side, dx, dy) <= the cutter's radius (the disk of
// CutterFootprint), h the cutter's profile. Only the output samples are
// worked out; the padding need not reach as far as the cutter (samples
// beyond the padded grid count as absent), though with a padding of the
// cutter's reach and a sample (as the simulation gives) the grid is read
// in place rather than copied into a wider one.
//
// Worked in single precision: each sum is the float sum of the tip and the
// height rounded to float, so the result is within a rounding or two of the
// plain reading in doubles. Under a flat cutter each chord of the disk
// takes its row's lowest tip over a span, from power-of-two minima. Under a
// ball or a V the profile rises from the axis, so eight neighbouring
// samples (four in RaiseByProfile below) are worked out together, in vector
// registers, from the disk's middle row outwards: a row is passed over when
// a bound of all its tips (blocks' minima raised by a parabola under the
// profile) cannot beat the group's worst sample, the rows end where every
// row left is so bounded, and each chord is searched outwards in steps of
// eight offsets only as far as some sample's lowest tip of the rest of it,
// raised by the height where the rest starts, could still beat that
// sample. Bounds are compared as the very sums formed (or lowered past
// their rounding), so nothing passed over could have lowered a sample.
//
// Rows are split across `threads` threads, and worked through in bands and
// tiles that stay in the processor's cache. `stop` (may be null) is polled
// between bands; once it is true the result is incomplete and must be
// thrown away. `progress` (may be null) gets the calling thread's share
// done, from 0 to 1, on the calling thread.
void ErodeByProfile(const float* tips, int paddedColumns, int paddedRows, int pad, int columns, int rows,
                    const CutterProfile& cutter, double side, int threads, const std::atomic<bool>* stop,
                    const std::function<void(double)>* progress, float* out);

// The memory ErodeByProfile takes for these arguments besides `tips` and
// `out`, in bytes: each thread's tables of the rows under its band (their
// power-of-two minima grow with the log of the cutter's width in samples,
// their rows with its height), what the threads share, and the widened copy
// of the grid when the padding does not reach as far as the cutter. Large
// arrays are counted as LargeArrayFootprint counts them.
uint64_t ErodeByProfileMemory(int paddedColumns, int paddedRows, int pad, int columns, int rows,
                              const CutterProfile& cutter, double side, int threads);

// The same search in double precision, turned over for the cutter
// compensation: out(p), for each of the `columns` x `rows` samples p of
// `intended` (row by row from the top), is the largest intended(q) - h over
// the samples q of the grid within the disk of `fp`, h its height there
// (the footprint's doubles as they are). There is no padding: samples
// beyond the grid do not exist. Exact: the result is the largest of the
// very doubles intended(q) - h, worked out as the lowest -intended(q) + h,
// each of which is exactly -(intended(q) - h) (rounding to nearest is
// symmetric), with the bounds compared as above, so no sum passed over
// could have won and ties give the same double. Nothing is clamped.
// Threads, `stop` and `progress` as above.
void RaiseByProfile(const double* intended, int columns, int rows, const CutterFootprint& fp, int threads,
                    const std::atomic<bool>* stop, const std::function<void(double)>* progress, double* out);

// The memory RaiseByProfile takes for these arguments besides `intended`,
// `out` and `fp`, in bytes, as ErodeByProfileMemory counts it.
uint64_t RaiseByProfileMemory(int columns, int rows, const CutterFootprint& fp, int threads);

}  // namespace litho
