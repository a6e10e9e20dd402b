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
// The estimate runs in four stages, one after the other on each batch: the
// program's state and the moves it makes (MoveReader), the moves' figures
// (MoveShaper), the look-ahead (BlockPlanner) and the seconds of the blocks
// run (BlockSeconds). With cores enough beside the caller and the
// program's writer, two threads run two stages each, the moves' figures
// passing from the first to the second (at most kStageBatches batches of
// them waiting), so that the estimate takes as long as its longer half;
// with fewer, one thread runs all. (A thread for each stage was measured
// slower than two: every batch then passes three times between cores,
// which costs about as much as the stages it spreads.) The estimate is the
// same to the bit either way: every stage takes its batches in order and
// sums its totals in the same order.
class LinePlanner {
 public:
  enum class Threads { ByMachine, One, Two };
  // Batches of shaped moves that may wait between the two threads.
  static constexpr size_t kStageBatches = 4;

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

  // The threads the stages take on a machine of `cores` cores: the caller
  // that makes the lines and the program's writer take two of them.
  static Threads ForCores(unsigned cores);

 private:
  // Batches on their way from one stage to the next: those waiting, and
  // those the next stage is done with, given back for the first to fill.
  template <typename T>
  struct Handoff {
    std::deque<T> waiting;
    std::vector<T> spare;
    size_t room = kStageBatches;
    size_t made = 0;      // batches Pass made new
    bool closed = false;  // nothing more comes
    std::condition_variable filled, emptied;
  };
  template <typename T>
  bool Take(Handoff<T>& h, T& batch);
  template <typename T>
  bool Pass(Handoff<T>& h, T& batch);
  template <typename T>
  T Spare(Handoff<T>& h);
  template <typename T>
  void GiveBack(Handoff<T>& h, T&& batch);
  template <typename T>
  void Close(Handoff<T>& h);
  void Start(void (LinePlanner::*stage)());
  void WakeAll();
  void Fail();
  bool Ending() const { return abandoned_ || failure_; }

  // What each thread runs: the stages of its layout, each batch through all.
  void ReadAndShape();   // one thread: all; two: reading and shaping
  void PlanMoves();      // two: the look-ahead and the seconds

  // Each stage's state, and what the stages share, on cache lines of
  // their own: a stage writes its own on every line or move, and would
  // otherwise take the line from the core of another at every write.
  static constexpr size_t kApart = 128;  // a cache line and the one the core fetches with it
  const Threads threads_;
  alignas(kApart) MoveReader reader_;
  alignas(kApart) MoveShaper shaper_;
  alignas(kApart) BlockSeconds seconds_;
  alignas(kApart) BlockPlanner planner_;
  alignas(kApart) std::mutex mutex_;
  Handoff<std::vector<GCodeLine>> lines_;
  Handoff<ShapedMoves> shaped_;
  bool abandoned_ = false;
  std::exception_ptr failure_;
  // Last: started when everything they use is ready.
  std::vector<std::thread> stages_;
};

}  // namespace litho
