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

// Plans G-code lines for the machining time estimate on a thread of its
// own. Whoever reads a program's lines hands them over in batches; at most
// `waitingBatches` wait for the planner, and planned batches come back as
// spares, so the memory stays a few batches whatever the program's size.
// The planning is the longest part of the estimate, so its thread is given
// nothing else to do.
class LinePlanner {
 public:
  LinePlanner(const MachineLimits& machine, size_t waitingBatches);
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

 private:
  void PlanLines();

  MachiningTimeEstimator estimator_;
  const size_t waitingBatches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<GCodeLine>> waiting_;
  std::vector<std::vector<GCodeLine>> spare_;
  bool finished_ = false, abandoned_ = false;
  std::exception_ptr plannerFailure_;
  std::thread planner_;  // last: started when everything it uses is ready
};

}  // namespace litho
