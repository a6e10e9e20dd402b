/*
 * Cuts the incoming lines into batches of batchLines_ and hands each full one to the planner,
 * leaving the rest to Finish. The first exception is kept in failure_: from then on Lines ignores
 * its input, and Finish stops the planner and rethrows it.
 */
#include "machine/timing_sink.h"

#include <utility>

namespace litho {

TimingSink::TimingSink(const MachineLimits& machine, size_t batchLines, size_t waitingBatches)
    : batchLines_(batchLines), planner_(machine, waitingBatches) {}

void TimingSink::Lines(std::span<const GCodeLine> lines) {
  if (failure_) return;
  try {
    while (!lines.empty()) {
      if (filling_.capacity() == 0) {
        filling_ = planner_.EmptyBatch();
        filling_.reserve(batchLines_);
      }
      const size_t n = std::min(lines.size(), batchLines_ - filling_.size());
      filling_.insert(filling_.end(), lines.begin(), lines.begin() + n);
      lines = lines.subspan(n);
      if (filling_.size() >= batchLines_) planner_.Hand(std::move(filling_));
    }
  } catch (...) {
    failure_ = std::current_exception();
    planner_.Stop();
  }
}

MachiningTime TimingSink::Finish() {
  if (!failure_) {
    try {
      // The last batch may be partly filled, or empty.
      planner_.Hand(std::move(filling_));
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  if (failure_) {
    planner_.Stop();
    std::rethrow_exception(failure_);
  }
  return planner_.Finish();
}

}  // namespace litho
