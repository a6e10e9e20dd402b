#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/errors.h"
#include "picture/picture_raster.h"
#include "parameters/run_job.h"
#include "machine/machining_time.h"
#include "toolpath/run_front.h"

namespace litho {

struct BrightnessRaster;
class MoveSink;
struct ProgramPlan;

// Another use of the moves a run makes, beside its file (the simulation of
// the finished piece, for one), so that the program is built once.
class RunWatcher {
 public:
  virtual ~RunWatcher() = default;
  // Once the program is planned, before its first line.
  virtual void Planned(const ProgramPlan& plan, const BrightnessRaster& brightness) = 0;
  // Where the roughing program's lines and the program's lines go besides
  // their files (null: nowhere else).
  virtual MoveSink* RoughingSink() = 0;
  virtual MoveSink* ProgramSink() = 0;
};

struct RunOptions {
  // The most memory the run's picture, brightness and output blocks may
  // take; 0 picks three quarters of the memory the system allows the
  // program (MemoryCeiling).
  uint64_t memoryLimit = 0;
  // The size of the blocks in which the program goes to the file; 0 picks
  // ProgramBuffer::kBlockBytes.
  size_t blockBytes = 0;
  // Given: told of the plan, and fed every line of the programs written.
  RunWatcher* watcher = nullptr;
};

// The run after its checks and after the caller has locked its controls:
// surveys the brightness, reads the settings, builds the program and streams
// it into a new file under job.gcodeFileName as it is built, reporting each
// phase through `front`. Returns the number of lines saved (0 for an
// all-black picture or refused settings, RunRefusal). Throws
// FloatingPointError or RunError; no output file and no temporary file is
// left behind when it throws. With roughing, the roughing program is
// written too, under RoughingFileName(job.gcodeFileName), and the lines
// saved are those of both; both files or neither are left.
int64_t GenerateToolpath(const RunJob& job, const PictureRaster& picture, RunFront& front,
                         const RunOptions& options = {});

// The same run for a caller that has no more use for the picture: its
// memory is given back while the brightness is measured, so the picture and
// its brightness are never held whole at the same time.
int64_t GenerateToolpath(const RunJob& job, PictureRaster&& picture, RunFront& front,
                         const RunOptions& options = {});

// A run that also estimates the machining time of the program it writes.
struct TimedRun {
  int64_t lines = 0;                  // as GenerateToolpath returns
  std::optional<MachiningTime> time;  // when a program was written and its estimate did not fail
  std::string noTime;                 // why not, when a program was written without it
  // With roughing, the roughing program's estimate (`time` is then the
  // finishing program's; both or neither are given).
  std::optional<MachiningTime> roughingTime;
};

// GenerateToolpath, with the machining time of the program on `machine`
// estimated while the file is written: the numbers of each line, as it is
// made, are planned on a thread of their own (TimingSink), the estimate
// EstimateMachiningTimeOfFile makes of the file, to the bit.
TimedRun GenerateTimedToolpath(const RunJob& job, const PictureRaster& picture, RunFront& front,
                               const MachineLimits& machine, const RunOptions& options = {});
TimedRun GenerateTimedToolpath(const RunJob& job, PictureRaster&& picture, RunFront& front,
                               const MachineLimits& machine, const RunOptions& options = {});

// The final status text, "Finished, N Lines of G Code saved.".
std::string FinishedText(int64_t linesSaved);

// The run's message when the picture and its brightness would not fit in
// the memory the system allows.
inline constexpr const char* kNotEnoughMemory = "Not enough memory for a picture of this size";

}  // namespace litho
