#include "machine/line_planner.h"

#include <utility>

namespace litho {

LinePlanner::LinePlanner(const MachineLimits& machine, size_t waitingBatches)
    : estimator_(machine), waitingBatches_(waitingBatches), planner_([this] { PlanLines(); }) {}

LinePlanner::~LinePlanner() { Stop(); }

std::vector<GCodeLine> LinePlanner::EmptyBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.empty()) return {};
  std::vector<GCodeLine> batch = std::move(spare_.back());
  spare_.pop_back();
  return batch;
}

void LinePlanner::Hand(std::vector<GCodeLine>&& batch) {
  if (batch.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return waiting_.size() < waitingBatches_ || plannerFailure_ || abandoned_; });
  if (plannerFailure_) std::rethrow_exception(plannerFailure_);
  if (abandoned_) return;
  waiting_.push_back(std::move(batch));
  batch = std::vector<GCodeLine>();
  changed_.notify_all();
}

void LinePlanner::PlanLines() {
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
      estimator_.AddLines(batch);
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

MachiningTime LinePlanner::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  planner_.join();
  if (plannerFailure_) std::rethrow_exception(plannerFailure_);
  return estimator_.Finish();
}

void LinePlanner::Stop() {
  if (!planner_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  planner_.join();
}

}  // namespace litho
