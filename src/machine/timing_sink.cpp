/*
 * Gathers a program's lines into batches and hands each full one to the planner, which times them.
 * Lines and Moves both go through Room before every chunk they add. The first exception met is
 * kept in failure_, after which further input is dropped, and Finish stops the planner and throws
 * it again.
 */
#include "machine/timing_sink.h"

#include <utility>

namespace litho {

TimingSink::TimingSink(const MachineLimits& machine, size_t batchLines, size_t waitingBatches)
    : batchLines_(batchLines), planner_(machine, waitingBatches) {}

bool TimingSink::Room() {
  try {
    if (filling_.size() >= batchLines_) planner_.Hand(std::move(filling_));
    // No capacity marks a batch moved away, or the very first call; a recycled one is then taken.
    if (filling_.capacity() == 0) {
      filling_ = planner_.EmptyBatch();
      filling_.reserve(batchLines_);
    }
    return true;
  } catch (...) {
    failure_ = std::current_exception();
    planner_.Stop();
    return false;
  }
}

void TimingSink::Lines(std::span<const GCodeLine> lines) {
  while (!lines.empty() && !failure_ && Room()) {
    // Room has left the batch short of batchLines_, so each turn takes at least one line.
    const size_t n = std::min(lines.size(), batchLines_ - filling_.size());
    filling_.insert(filling_.end(), lines.begin(), lines.begin() + n);
    lines = lines.subspan(n);
  }
}

void TimingSink::Moves(std::span<const Move> moves) {
  while (!moves.empty() && !failure_ && Room()) {
    const size_t n = std::min(moves.size(), batchLines_ - filling_.size());
    // Made where they stay: a line made apart and copied in would be read
    // back in pieces other than those it was written in.
    const size_t at = filling_.size();
    filling_.resize(at + n);
    for (size_t i = 0; i < n; ++i) WriteLineOf(moves[i], filling_[at + i]);
    moves = moves.subspan(n);
  }
}

MachiningTime TimingSink::Finish() {
  if (!failure_) {
    try {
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
