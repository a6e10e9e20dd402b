#include "machine/line_planner.h"

#include <algorithm>
#include <span>
#include <utility>

namespace litho {

LinePlanner::Threads LinePlanner::ForCores(unsigned cores) {
  // Four threads are not chosen: a batch's moves passing from one core to
  // the next costs about as much as the stage it takes off the others, so
  // on the machines measured they were slower than two.
  if (cores >= 4) return Threads::Two;
  return Threads::One;
}

LinePlanner::LinePlanner(const MachineLimits& machine, size_t waitingBatches, Threads threads)
    : threads_(threads == Threads::ByMachine ? ForCores(std::thread::hardware_concurrency()) : threads),
      waitingBatches_(waitingBatches),
      reader_(machine),
      shaper_(machine),
      planner_(machine, threads_ == Threads::Four ? kStageMoves : BlockSeconds::kRoom,
               [this](RunBlocks& run) { RanBlocks(run); }) {
  lines_.room = waitingBatches_;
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
      case Threads::Four:
        Start(&LinePlanner::ReadLines);
        Start(&LinePlanner::ShapeMoves);
        Start(&LinePlanner::PlanMoves);
        Start(&LinePlanner::TimeBlocks);
        break;
    }
  } catch (...) {
    Stop();
    throw;
  }
}

LinePlanner::~LinePlanner() { Stop(); }

void LinePlanner::Start(void (LinePlanner::*stage)()) {
  stages_.reserve(4);
  stages_.emplace_back([this, stage] { (this->*stage)(); });
}

void LinePlanner::WakeAll() {
  for (std::condition_variable* c : {&lines_.filled, &lines_.emptied, &deltas_.filled, &deltas_.emptied,
                                     &shaped_.filled, &shaped_.emptied, &run_.filled, &run_.emptied}) {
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
  // The one given back longest ago, as EmptyBatch.
  if (h.spare.empty() || h.made < h.room + 2) {
    ++h.made;
    batch = T();
  } else {
    batch = std::move(h.spare.front());
    h.spare.erase(h.spare.begin());
  }
  return true;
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

// The batch given back longest ago, once as many batches go round as may
// wait: the caller writes the batch from end to end, and the lines of one
// planned just now would still be in the planner's core, each to be taken
// from there at its first write; by then those of the oldest are back in
// the cache the cores share.
std::vector<GCodeLine> LinePlanner::EmptyBatch() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (lines_.spare.empty() || madeBatches_ < waitingBatches_ + 2) {
    ++madeBatches_;
    return {};
  }
  std::vector<GCodeLine> batch = std::move(lines_.spare.front());
  lines_.spare.erase(lines_.spare.begin());
  return batch;
}

void LinePlanner::Hand(std::vector<GCodeLine>&& batch) {
  if (batch.empty()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  lines_.emptied.wait(lock, [this] { return lines_.waiting.size() < waitingBatches_ || Ending(); });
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

// The blocks the look-ahead has run: their seconds at once, or with four
// threads, to the stage that works them out.
void LinePlanner::RanBlocks(RunBlocks& run) {
  if (threads_ != Threads::Four) {
    seconds_.Add(run);
    run.clear();
    return;
  }
  if (!Pass(run_, run)) throw Ended{};
  run.Reserve(kStageMoves);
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

// The first stage of four: the lines read into batches of at most
// kStageMoves moves.
void LinePlanner::ReadLines() {
  try {
    std::vector<GCodeLine> lines;
    MoveDeltas deltas;
    while (Take(lines_, lines)) {
      for (std::span<const GCodeLine> rest(lines); !rest.empty();) {
        const size_t n = std::min(rest.size(), kStageMoves);
        deltas.clear();
        reader_.Read(rest.first(n), deltas);
        rest = rest.subspan(n);
        if (deltas.count == 0 && deltas.runOutAfter.empty()) continue;
        if (!Pass(deltas_, deltas)) {
          Close(deltas_);
          return;
        }
      }
      GiveBack(lines_, std::move(lines));
    }
  } catch (...) {
    Fail();
  }
  Close(deltas_);
}

void LinePlanner::ShapeMoves() {
  try {
    MoveDeltas deltas;
    ShapedMoves moves;
    while (Take(deltas_, deltas)) {
      moves.clear();
      shaper_.Shape(deltas, moves);
      GiveBack(deltas_, std::move(deltas));
      if (!Pass(shaped_, moves)) break;
    }
  } catch (...) {
    Fail();
  }
  Close(shaped_);
}

// The look-ahead, with two threads or four; the last moves run out once
// every batch is planned.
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
  } catch (const Ended&) {
  } catch (...) {
    Fail();
  }
  Close(run_);
}

// The last stage of four.
void LinePlanner::TimeBlocks() {
  try {
    RunBlocks run;
    while (Take(run_, run)) {
      seconds_.Add(run);
      GiveBack(run_, std::move(run));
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
