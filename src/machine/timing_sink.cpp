#include "machine/timing_sink.h"

#include <utility>

namespace litho {

TimingSink::TimingSink(ProgramSink& next, const MachineLimits& machine)
    : next_(next), planner_(machine, kWaitingBatches) {}

void TimingSink::Write(std::string_view bytes) {
  // The file first: its bytes are on their way to the disk while the lines
  // are read.
  next_.Write(bytes);
  if (readFailure_) return;
  try {
    Read(bytes);
  } catch (...) {
    readFailure_ = std::current_exception();
    planner_.Stop();
  }
}

void TimingSink::Read(std::string_view bytes) {
  lines_.Add(bytes, [this](std::string_view text) {
    if (filling_.capacity() == 0) {
      filling_ = planner_.EmptyBatch();
      filling_.reserve(kBatchLines);
    }
    filling_.push_back(ReadGCodeLine(text));
    if (filling_.size() == kBatchLines) planner_.Hand(std::move(filling_));
  });
}

MachiningTime TimingSink::Finish() {
  if (!readFailure_) {
    try {
      lines_.Finish([this](std::string_view text) {
        if (filling_.capacity() == 0) filling_ = planner_.EmptyBatch();
        filling_.push_back(ReadGCodeLine(text));
      });
      planner_.Hand(std::move(filling_));
    } catch (...) {
      readFailure_ = std::current_exception();
    }
  }
  if (readFailure_) {
    planner_.Stop();
    std::rethrow_exception(readFailure_);
  }
  return planner_.Finish();
}

}  // namespace litho
