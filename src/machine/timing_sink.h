#pragma once

#include <exception>
#include <string_view>
#include <vector>

#include "gcode/gcode_line.h"
#include "machine/line_planner.h"
#include "machine/machining_time.h"
#include "gcode/program_buffer.h"
#include "gcode/text_lines.h"

namespace litho {

// A program on its way to another sink (its file), timed on the way, so
// that its machining time is known when the file is written without reading
// it back. Each piece goes on to the next sink first; then, on the same
// thread (the program buffer's writer), its lines are read once, and a
// thread of its own plans them for the estimate. The estimate is the one
// EstimateMachiningTime makes of the same bytes, to the bit.
class TimingSink : public ProgramSink {
 public:
  TimingSink(ProgramSink& next, const MachineLimits& machine);
  TimingSink(const TimingSink&) = delete;
  TimingSink& operator=(const TimingSink&) = delete;

  // A failure of the next sink ends the build; a failure of the estimate
  // (no memory for its lines) only ends the estimate: Finish throws it.
  void Write(std::string_view bytes) override;

  // Once the program buffer has finished (every byte has been written):
  // waits for the planning of the last lines and gives the estimate. Throws
  // what stopped the estimate.
  MachiningTime Finish();

 private:
  // Lines read per batch handed to the planner, and the batches that may
  // wait: a few megabytes, whatever the size of the program.
  static constexpr size_t kBatchLines = size_t(1) << 12;
  static constexpr size_t kWaitingBatches = 16;

  void Read(std::string_view bytes);

  ProgramSink& next_;
  TextLines lines_;
  std::vector<GCodeLine> filling_;
  std::exception_ptr readFailure_;  // the writer thread's own
  LinePlanner planner_;
};

}  // namespace litho
