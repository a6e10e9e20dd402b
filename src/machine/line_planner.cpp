#include "machine/line_planner.h"

#include <utility>

namespace litho {

LinePlanner::Threads LinePlanner::ForCores(unsigned cores) {
  if (cores >= 4) return Threads::Two;
  return Threads::One;
}

LinePlanner::LinePlanner(const MachineLimits& machine, size_t waitingBatches, Threads threads)
    : threads_(threads == Threads::ByMachine ? ForCores(std::thread::hardware_concurrency()) : threads),
      reader_(machine),
      shaper_(machine),
      planner_(machine, BlockSeconds::kRoom, [this](RunBlocks& run) {
        seconds_.Add(run);
        run.clear();
      }) {
  lines_.room = waitingBatches;
  try {
    switch (threads_) {
      case Threads::ByMachine:
      case Threads::One:
        Start(&LinePlanner::ReadAndShape);
        break;
      case Threads::Two:
        Start(&LinePlanner::ReadAndShape);
        Start(&LinePlanner::PlanMoves);
        break;
    }
  } catch (...) {
    Stop();
    throw;
  }
}

LinePlanner::~LinePlanner() { Stop(); }

void LinePlanner::Start(void (LinePlanner::*stage)()) {
  stages_.reserve(2);
  stages_.emplace_back([this, stage] { (this->*stage)(); });
}

void LinePlanner::WakeAll() {
  for (std::condition_variable* c : {&lines_.filled, &lines_.emptied, &shaped_.filled, &shaped_.emptied}) {
    c->notify_all();
  }
}

// The next batch in order, once there is one: false when no more come or
// the planner ends.
template <typename T>
bool LinePlanner::Take(Handoff<T>& h, T& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  h.filled.wait(lock, [&] { return !h.waiting.empty() || h.closed || Ending(); });
  if (Ending() || h.waiting.empty()) return false;
  batch = std::move(h.waiting.front());
  h.waiting.pop_front();
  h.emptied.notify_all();
  return true;
}

// The batch to the next stage once there is room for it, and in its place
// a spare one (or an empty one): false when the planner ends.
template <typename T>
bool LinePlanner::Pass(Handoff<T>& h, T& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  h.emptied.wait(lock, [&] { return h.waiting.size() < h.room || Ending(); });
  if (Ending()) return false;
  h.waiting.push_back(std::move(batch));
  h.filled.notify_all();
  batch = Spare(h);
  return true;
}

// The batch given back longest ago, once as many batches go round as may
// wait (a new one until then), with the lock held: the stage before writes
// the batch from end to end, and the lines or moves of one taken just now
// would still be in the next stage's core, each to be taken from there at
// its first write; by then those of the oldest are back in the cache the
// cores share.
template <typename T>
T LinePlanner::Spare(Handoff<T>& h) {
  if (h.spare.empty() || h.made < h.room + 2) {
    ++h.made;
    return T();
  }
  T batch = std::move(h.spare.front());
  h.spare.erase(h.spare.begin());
  return batch;
}

template <typename T>
void LinePlanner::GiveBack(Handoff<T>& h, T&& batch) {
  batch.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  h.spare.push_back(std::move(batch));
}

template <typename T>
void LinePlanner::Close(Handoff<T>& h) {
  std::lock_guard<std::mutex> lock(mutex_);
  h.closed = true;
  h.filled.notify_all();
}

std::vector<GCodeLine> LinePlanner::EmptyBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Spare(lines_);
}

void LinePlanner::Hand(std::vector<GCodeLine>&& batch) {
  if (batch.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  lines_.emptied.wait(lock, [this] { return lines_.waiting.size() < lines_.room || Ending(); });
  if (failure_) std::rethrow_exception(failure_);
  if (abandoned_) return;
  lines_.waiting.push_back(std::move(batch));
  batch = std::vector<GCodeLine>();
  lines_.filled.notify_all();
}

void LinePlanner::Fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) failure_ = std::current_exception();
  WakeAll();
}

// The first two stages, a batch at a time; with one thread, all four.
void LinePlanner::ReadAndShape() {
  const bool alone = threads_ == Threads::One;
  try {
    std::vector<GCodeLine> lines;
    MoveDeltas deltas;
    ShapedMoves moves;
    while (Take(lines_, lines)) {
      moves.clear();
      ShapeLines(lines, reader_, shaper_, deltas, moves);
      GiveBack(lines_, std::move(lines));
      if (alone) {
        planner_.Plan(moves);
      } else if (!Pass(shaped_, moves)) {
        break;
      }
    }
    if (alone) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!Ending()) {
        lock.unlock();
        planner_.Finish();
      }
    }
  } catch (...) {
    Fail();
  }
  Close(shaped_);
}

// The look-ahead and the seconds, with two threads; the last moves run out
// once every batch is planned.
void LinePlanner::PlanMoves() {
  try {
    ShapedMoves moves;
    while (Take(shaped_, moves)) {
      planner_.Plan(moves);
      GiveBack(shaped_, std::move(moves));
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Ending()) {
      lock.unlock();
      planner_.Finish();
    }
  } catch (...) {
    Fail();
  }
}

MachiningTime LinePlanner::Finish() {
  Close(lines_);
  for (std::thread& t : stages_) t.join();
  stages_.clear();
  if (failure_) std::rethrow_exception(failure_);
  if (abandoned_) return {};
  MachiningTime t;
  reader_.AddTotals(t);
  shaper_.AddTotals(t);
  t.seconds = seconds_.Value();
  return t;
}

void LinePlanner::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    WakeAll();
  }
  for (std::thread& t : stages_) {
    if (t.joinable()) t.join();
  }
  stages_.clear();
}

}  // namespace litho
