#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "gcode/gcode_line.h"
#include "machine/machining_time.h"

namespace litho {

// Plans G-code lines for the machining time estimate on threads of its
// own. Whoever reads a program's lines hands them over in batches; at most
// `waitingBatches` wait for the planner, and planned batches come back as
// spares, so the memory stays a few batches whatever the program's size.
//
// The estimate's two halves run one after the other on each batch: the
// moves' figures (MoveShaper), then the look-ahead (BlockPlanner). With
// cores enough for both beside the caller and the program's writer, each
// half has a thread of its own and a batch's moves pass from the first to
// the second (at most kShapedBatches of them waiting), so that the
// estimate takes as long as its longer half; with fewer, one thread runs
// both. The estimate is the same to the bit either way.
class LinePlanner {
 public:
  enum class Threads { ByMachine, One, Two };
  static constexpr size_t kShapedBatches = 4;

  LinePlanner(const MachineLimits& machine, size_t waitingBatches, Threads threads = Threads::ByMachine);
  ~LinePlanner();
  LinePlanner(const LinePlanner&) = delete;
  LinePlanner& operator=(const LinePlanner&) = delete;

  // An empty batch, a planned one given back when there is one.
  std::vector<GCodeLine> EmptyBatch();
  // Gives a batch to the planner once there is room for it (nothing when it
  // is empty, or once Stop was called). Throws what stopped the planner.
  void Hand(std::vector<GCodeLine>&& batch);
  // After the last batch: waits for the planning and gives the estimate.
  // Throws what stopped the planner.
  MachiningTime Finish();
  // Ends the planning with what is left unplanned; no estimate follows.
  void Stop();

  // Whether the halves run on threads of their own on this machine.
  static bool TwoThreads();

 private:
  void ShapeLines();
  void PlanMoves();
  void Fail();
  bool Ending() const { return abandoned_ || failure_; }

  MoveShaper shaper_;
  BlockPlanner planner_;
  const size_t waitingBatches_;
  const bool twoThreads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<GCodeLine>> waiting_;
  std::vector<std::vector<GCodeLine>> spare_;
  std::deque<ShapedMoves> shaped_;      // shaped, waiting for the look-ahead
  std::vector<ShapedMoves> spareShaped_;
  bool finished_ = false, shapingDone_ = false, abandoned_ = false;
  std::exception_ptr failure_;
  // Last: started when everything they use is ready.
  std::thread shaping_;
  std::thread planning_;  // with two threads
};

}  // namespace litho
