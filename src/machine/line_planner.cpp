#include "machine/line_planner.h"

#include <utility>

namespace litho {

bool LinePlanner::TwoThreads() {
  // The caller that makes the lines, the program's writer, and the two halves.
  return std::thread::hardware_concurrency() >= 4;
}

LinePlanner::LinePlanner(const MachineLimits& machine, size_t waitingBatches, Threads threads)
    : shaper_(machine),
      planner_(machine),
      waitingBatches_(waitingBatches),
      twoThreads_(threads == Threads::Two || (threads == Threads::ByMachine && TwoThreads())),
      shaping_([this] { ShapeLines(); }) {
  if (twoThreads_) {
    try {
      planning_ = std::thread([this] { PlanMoves(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
}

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
  changed_.wait(lock, [this] { return waiting_.size() < waitingBatches_ || Ending(); });
  if (failure_) std::rethrow_exception(failure_);
  if (abandoned_) return;
  waiting_.push_back(std::move(batch));
  batch = std::vector<GCodeLine>();
  changed_.notify_all();
}

void LinePlanner::Fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) failure_ = std::current_exception();
  changed_.notify_all();
}

// The first half, batch by batch; with one thread, the second half too.
void LinePlanner::ShapeLines() {
  try {
    ShapedMoves moves;
    for (;;) {
      std::vector<GCodeLine> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_.empty() || finished_ || Ending(); });
        if (Ending() || waiting_.empty()) break;
        batch = std::move(waiting_.front());
        waiting_.pop_front();
        if (twoThreads_ && !spareShaped_.empty()) {
          moves = std::move(spareShaped_.back());
          spareShaped_.pop_back();
        }
        changed_.notify_all();
      }
      moves.clear();
      moves.Reserve(batch.size());
      shaper_.AddLines(batch, moves);
      batch.clear();
      if (!twoThreads_) planner_.Plan(moves);
      std::unique_lock<std::mutex> lock(mutex_);
      spare_.push_back(std::move(batch));
      if (twoThreads_) {
        changed_.wait(lock, [this] { return shaped_.size() < kShapedBatches || Ending(); });
        if (Ending()) break;
        shaped_.push_back(std::move(moves));
        moves = ShapedMoves();
        changed_.notify_all();
      }
    }
  } catch (...) {
    Fail();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  shapingDone_ = true;
  changed_.notify_all();
}

// The second half, with two threads.
void LinePlanner::PlanMoves() {
  try {
    for (;;) {
      ShapedMoves moves;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !shaped_.empty() || shapingDone_ || Ending(); });
        if (Ending() || shaped_.empty()) return;
        moves = std::move(shaped_.front());
        shaped_.pop_front();
        changed_.notify_all();
      }
      planner_.Plan(moves);
      std::lock_guard<std::mutex> lock(mutex_);
      spareShaped_.push_back(std::move(moves));
    }
  } catch (...) {
    Fail();
  }
}

MachiningTime LinePlanner::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  shaping_.join();
  if (planning_.joinable()) planning_.join();
  if (failure_) std::rethrow_exception(failure_);
  MachiningTime t = shaper_.Totals();
  t.seconds = planner_.Finish();
  return t;
}

void LinePlanner::Stop() {
  if (!shaping_.joinable() && !planning_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }
  if (shaping_.joinable()) shaping_.join();
  if (planning_.joinable()) planning_.join();
}

}  // namespace litho
