#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/large_array.h"
#include "parameters/run_job.h"
#include "picture/picture_raster.h"
#include "machine/machining_time.h"
#include "simulation/backlight.h"
#include "parameters/option_values.h"
#include "toolpath/piece_plan.h"
#include "simulation/simulation.h"
#include "toolpath/generation_run.h"

namespace litho {

// What a machinist sees before cutting: the finished piece simulated from
// the program's own moves, and how long the machine takes.
struct PreviewResult {
  GreyPicture backlit;  // the light through the piece, sRGB grey
  GreyPicture relief;   // the surface lit from the upper left
  MachiningTime time;   // lines, passes, cutting length and the estimate
  SimulationGrid grid;  // where the pictures' pixels lie: one per sample
  // With roughing: each program's estimate, `time` being both together.
  bool roughing = false;
  MachiningTime roughingTime;
  MachiningTime finishingTime;
  // The simulated piece itself, for an export: the depth below workZ of
  // every sample of the grid, rows from the top.
  LargeVector<float> depths;
  double workZ = 0;
};

// The preview's time line: MachiningTimeText, or with roughing
// RoughingAndFinishingTimeText of both programs.
std::string PreviewTimeText(const PreviewResult& result, char decimalSeparator);

// Builds the job's program in memory (no file is written) exactly as a
// run would, simulates the material the cutter leaves and estimates the
// machining time for `machine`. With roughing, the roughing program is
// built too and cut first, with its flat end mill, then the finishing
// program with its cutter: the piece is what both leave, the time both
// programs' (PreviewResult::roughingTime, finishingTime). Refusals and arithmetic errors of the run
// are thrown as the run throws them (RunRefusal, FloatingPointError); an
// all-black picture throws RunRefusal with the run's all-black text, and a
// simulation too large for the memory allowed (or memory running out)
// RunError with the run's "Not enough memory" text.
// `cancelled` is polled often: once it is true, PreviewCancelled is thrown
// within a band of rows, a batch of lines or a block of the program (well
// under a tenth of a second of work), and every large array is given back
// as the exception leaves. `progress` (may be empty) gets a fraction from 0
// to 1. The simulation's grid is PreviewGrid's: no finer than a
// kMaxCutterSamples-th of the cutter and at most kMaxSimulationSamples
// along the longer side, so a preview takes at most a few hundred
// megabytes besides the picture, however small the steps.
PreviewResult ComputePreview(const RunJob& job, const PictureRaster& picture, const MachineLimits& machine,
                             const std::atomic<bool>* cancelled = nullptr,
                             const std::function<void(double)>& progress = {});

// The most memory ComputePreview takes for the job and the picture, the
// picture itself included (its caller holds it all the while): what
// ComputePreview checks against the memory allowed before it takes its
// large arrays. For a caller that would rather know before other work (a
// command line that writes the program first). Surveys and plans as
// ComputePreview does, and throws its refusals.
uint64_t PreviewMemoryNeeded(const RunJob& job, const PictureRaster& picture);

// A preview made from the moves of a run (RunOptions::watcher) that writes
// the job's program: the program is built once, for its file, its time and
// its simulation together. The piece and the pictures are those
// ComputePreview makes.
class RunPreview : public RunWatcher {
 public:
  // `picture` is the run's, held by the caller all the while.
  RunPreview(const RunJob& job, const PictureRaster& picture);
  ~RunPreview() override;

  void Planned(const ProgramPlan& plan, const BrightnessRaster& brightness) override;
  MoveSink* RoughingSink() override;
  MoveSink* ProgramSink() override;

  // After the run wrote its program: the pictures, the piece and the
  // run's times. Throws RunError with the run's "Not enough memory" text
  // when the simulation would not have fit beside the run.
  PreviewResult Result(const TimedRun& run);

 private:
  struct Simulated;
  const RunJob job_;  // its own copy: a front may hand over a job read for the call
  const PictureRaster& picture_;
  std::unique_ptr<Simulated> simulated_;
  bool tooLarge_ = false;
};

// The machining time alone, for a preview whose pictures stand: when only
// `machine` changed (rapid rate, acceleration, junction deviation, steps
// per mm, planner blocks: nothing the piece depends on), the preview's time
// is this and its pictures and grid are those already shown. The program
// is built in memory and planned exactly as ComputePreview does it, with
// no simulation: about half of ComputePreview's time and none of the
// simulation's memory. Refusals, errors, `cancelled` and `progress` (0 to
// 1 over this work alone) as ComputePreview.
MachiningTime ComputePreviewTime(const RunJob& job, const PictureRaster& picture, const MachineLimits& machine,
                                 const std::atomic<bool>* cancelled = nullptr,
                                 const std::function<void(double)>& progress = {});

}  // namespace litho
