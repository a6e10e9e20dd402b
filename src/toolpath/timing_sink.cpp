#include "toolpath/timing_sink.h"

#include <utility>

namespace litho {

TimingSink::TimingSink(ProgramSink& next, const MachineLimits& machine)
    : next_(next), estimator_(machine), planner_([this] { PlanLines(); }) {}

TimingSink::~TimingSink() { StopPlanner(); }

void TimingSink::Write(std::string_view bytes) {
  // The file first: its bytes are on their way to the disk while the lines
  // are read.
  next_.Write(bytes);
  if (readFailure_) return;
  try {
    Read(bytes);
  } catch (...) {
    readFailure_ = std::current_exception();
    StopPlanner();
  }
}

void TimingSink::Read(std::string_view bytes) {
  lines_.Add(bytes, [this](std::string_view text) {
    if (filling_.capacity() == 0) {
      filling_ = EmptyBatch();
      filling_.reserve(kBatchLines);
    }
    filling_.push_back(ReadGCodeLine(text));
    if (filling_.size() == kBatchLines) Hand(filling_);
  });
}

void TimingSink::Hand(std::vector<GCodeLine>& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < kWaitingBatches || plannerFailure_ || abandoned_; });
  if (plannerFailure_) std::rethrow_exception(plannerFailure_);
  if (abandoned_) return;
  waiting_.push_back(std::move(batch));
  batch = std::vector<GCodeLine>();
  changed_.notify_all();
}

std::vector<GCodeLine> TimingSink::EmptyBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return {};
  std::vector<GCodeLine> batch = std::move(spare_.back());
  spare_.pop_back();
  return batch;
}

void TimingSink::PlanLines() {
  try {
    for (;;) {
      std::vector<GCodeLine> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || finished_ || abandoned_; });
        if (abandoned_ || waiting_.empty()) return;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
      }
      for (const GCodeLine& line : batch) estimator_.AddLine(line);
      batch.clear();
      std::lock_guard<std::mutex> lock(mutex_);
      spare_.push_back(std::move(batch));
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    plannerFailure_ = std::current_exception();
    changed_.notify_all();
  }
}

void TimingSink::StopPlanner() {
  if (!planner_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  planner_.join();
}

MachiningTime TimingSink::Finish() {
  if (!readFailure_) {
    try {
      lines_.Finish([this](std::string_view text) {
        if (filling_.capacity() == 0) filling_ = EmptyBatch();
        filling_.push_back(ReadGCodeLine(text));
      });
      if (!filling_.empty()) Hand(filling_);
    } catch (...) {
      readFailure_ = std::current_exception();
    }
  }
  if (readFailure_) {
    StopPlanner();
    std::rethrow_exception(readFailure_);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  planner_.join();
  if (plannerFailure_) std::rethrow_exception(plannerFailure_);
  return estimator_.Finish();
}

}  // namespace litho
