#pragma once

#include <algorithm>
#include <exception>
#include <span>
#include <vector>

#include "gcode/gcode_line.h"
#include "machine/line_planner.h"
#include "machine/machining_time.h"
#include "gcode/move_sink.h"

namespace litho {

// The machining time of a program, estimated as its moves are made: each
// line's numbers (no text) go, a batch at a time, to a planner on a thread
// of its own. The estimate is the one EstimateMachiningTime makes of the
// written program, to the bit, since the numbers are those its words state.
class TimingSink : public LineNumbersSink {
 public:
  // Lines per batch handed to the planner, and the batches that may wait:
  // a few megabytes, whatever the size of the program.
  static constexpr size_t kBatchLines = size_t(1) << 12;
  static constexpr size_t kWaitingBatches = 16;

  explicit TimingSink(const MachineLimits& machine, size_t batchLines = kBatchLines,
                      size_t waitingBatches = kWaitingBatches);
  TimingSink(const TimingSink&) = delete;
  TimingSink& operator=(const TimingSink&) = delete;

  // The most memory the batches take: those waiting, the one filling, the
  // one being planned, and as many spares; as many of the moves shaped,
  // which pass between the planner's two threads; the moves read of a
  // batch at most, and the blocks run whose seconds are not yet added.
  static uint64_t BatchMemory(size_t batchLines, size_t waitingBatches) {
    const uint64_t stageBatches = uint64_t(2) * (LinePlanner::kStageBatches + 2);
    return uint64_t(2) * (waitingBatches + 2) * batchLines * sizeof(GCodeLine) +
           stageBatches * batchLines * ShapedMoves::kMoveBytes + uint64_t(batchLines) * MoveDeltas::kMoveBytes +
           uint64_t(BlockSeconds::kRoom) * RunBlocks::kBlockBytes;
  }

  // After the program's last line: waits for the planning of the last
  // lines and gives the estimate. Throws what stopped the estimate (no
  // memory for its lines): a failure of the estimate does not end the
  // build, only the estimate.
  MachiningTime Finish();

  // Each move's line made straight into the batch being filled.
  void Moves(std::span<const Move> moves) override;

 protected:
  void Lines(std::span<const GCodeLine> lines) override;

 private:
  // A batch with room, taken when there is none.
  bool Room();

  const size_t batchLines_;
  std::vector<GCodeLine> filling_;
  std::exception_ptr failure_;
  LinePlanner planner_;  // last: its threads are stopped first
};

}  // namespace litho
