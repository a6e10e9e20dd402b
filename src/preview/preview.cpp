#include "preview/preview.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "base/errors.h"
#include "base/large_array.h"
#include "base/memory_limit.h"
#include "base/numeric_fields.h"
#include "toolpath/brightness.h"
#include "cutter/cutter.h"
#include "cutter/erosion.h"
#include "toolpath/program_plan.h"
#include "gcode/gcode_writer.h"
#include "machine/line_planner.h"
#include "toolpath/generation_run.h"
#include "gcode/program_buffer.h"
#include "toolpath/raster.h"
#include "toolpath/roughing.h"
#include "simulation/simulation.h"
#include "cutter/swept_moves.h"
#include "machine/timing_sink.h"

namespace litho {

namespace {

// Shares of the whole work, for the progress fraction.
constexpr double kProgramShare = 0.5;
constexpr double kSurfaceShare = 0.45;

bool Cancelled(const std::atomic<bool>* cancelled) {
  return cancelled && cancelled->load(std::memory_order_relaxed);
}

void StopIfCancelled(const std::atomic<bool>* cancelled) {
  if (Cancelled(cancelled)) throw PreviewCancelled{};
}

// The lines of the program read ahead of the planner, in batches of
// kBatchLines, of which at most kWaitingBatches wait, and the memory they take.
constexpr size_t kBatchLines = size_t(1) << 16;
constexpr size_t kWaitingBatches = 2;
const uint64_t kBatchMemory = TimingSink::BatchMemory(kBatchLines, kWaitingBatches);

// Nothing to show while the program is built; the progress goes on and a
// cancellation ends the build.
class PreviewFront : public RunFront {
 public:
  PreviewFront(const std::atomic<bool>* cancelled, const std::function<void(double)>& progress)
      : cancelled_(cancelled), progress_(progress) {}
  void ShowStatus(const std::string&) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
  void ReportProgress(uint64_t done, uint64_t total) override {
    StopIfCancelled(cancelled_);
    if (progress_ && total > 0) progress_(kProgramShare * double(done) / double(total));
  }
  const std::atomic<bool>* StopFlag() const override { return cancelled_; }

 private:
  const std::atomic<bool>* cancelled_;
  const std::function<void(double)>& progress_;
};

// Rows 0 to rows - 1 in two halves, one on a thread of its own, in bands
// of kBandRows between which `cancelled` is polled: throws PreviewCancelled
// when it became true.
constexpr int kBandRows = 64;

template <typename RowsFn>
void InTwoHalves(int rows, const std::atomic<bool>* cancelled, const RowsFn& fn) {
  auto half = [&](int first, int end) {
    for (int band = first; band < end && !Cancelled(cancelled); band += kBandRows) {
      fn(band, std::min(end, band + kBandRows));
    }
  };
  std::thread lower([&] { half(rows / 2, rows); });
  half(0, rows / 2);
  lower.join();
  StopIfCancelled(cancelled);
}

GreyPicture BacklitPicture(const SimulationGrid& grid, const LargeVector<float>& depths, const PreviewLight& light,
                           const std::atomic<bool>* cancelled) {
  GreyPicture g;
  g.width = grid.columns;
  g.height = grid.rows;
  g.pixels.resize(depths.size());
  const double toMm = light.inches ? kMillimetresPerInch : 1.0;
  const BacklitGreys greys(light);
  InTwoHalves(grid.rows, cancelled, [&](int first, int end) {
    for (size_t i = size_t(first) * grid.columns; i < size_t(end) * grid.columns; ++i) {
      g.pixels[i] = greys.Grey(light.stockMm + double(depths[i]) * toMm);
    }
  });
  return g;
}

// Lambert shading of the surface's normals, the light from the upper left
// (north-west, 45 degrees high) with a little light from everywhere.
GreyPicture ReliefPicture(const SimulationGrid& grid, const LargeVector<float>& depths,
                          const std::atomic<bool>* cancelled) {
  GreyPicture g;
  g.width = grid.columns;
  g.height = grid.rows;
  g.pixels.resize(depths.size());
  const double lx = -0.5, ly = 0.5, lz = std::sqrt(0.5);  // unit vector towards the light, north is +y
  constexpr double kAmbient = 0.15;
  const int w = grid.columns, h = grid.rows;
  auto at = [&](int c, int r) {
    return double(depths[static_cast<size_t>(std::clamp(r, 0, h - 1)) * w + std::clamp(c, 0, w - 1)]);
  };
  InTwoHalves(h, cancelled, [&](int first, int end) {
    for (int r = first; r < end; ++r) {
      for (int c = 0; c < w; ++c) {
        const double gx = (at(c + 1, r) - at(c - 1, r)) / (2 * grid.side);
        const double gy = (at(c, r - 1) - at(c, r + 1)) / (2 * grid.side);  // row r - 1 lies north
        const double lit = (-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1);
        g.pixels[static_cast<size_t>(r) * w + c] = GreyByte(kAmbient + (1 - kAmbient) * std::max(0.0, lit));
      }
    }
  });
  return g;
}

}  // namespace

namespace {

// The memory a compensated pass takes besides the brightness: the intended
// surface, its compensation and the compensation's tables (the flat
// cutter's are no larger than those of the search for a rising profile).
uint64_t CompensationMemory(const ProgramPlan& plan) {
  if (!plan.cutterTrue || !plan.cutterTrue->options.cutter) return 0;
  const BrightnessRaster& b = plan.cutterTrue->Brightness();
  const uint64_t pixels = uint64_t(b.width) * uint64_t(b.height);
  const ToolpathOptionValues& o = plan.cutterTrue->options;
  CutterProfile cutter = OptionsCutter(*o.cutter, plan.params.numbers.toolDiameter, o);
  cutter.radius = std::max(0.0, cutter.radius);
  const CutterFootprint fp(cutter, plan.params.stepPerPixel, std::max(1, b.width), std::max(1, b.height));
  return 2 * LargeArrayFootprint(pixels * sizeof(double)) + RaiseByProfileMemory(b.width, b.height, fp, 2) +
         SweptMoves::MemoryNeeded(b.width, b.height, plan.params.stepPerPixel, cutter);
}

// The roughing program's flat end mill.
CutterProfile RoughingCutter(const ProgramPlan& plan) {
  CutterProfile c;
  c.kind = CutterKind::Flat;
  c.radius = plan.cutterTrue ? plan.cutterTrue->options.roughDiameter * 0.5 : 0;
  return c;
}

// Refuses a preview before its large arrays are taken when they could not
// fit in the memory allowed: the picture, which the caller holds all the
// while, the simulation (none for the time alone), the brightness (held already, and its resampling for a
// stepover), a compensated pass, the program's blocks and the lines read
// ahead of the planner.
uint64_t MemoryNeeded(const PictureRaster& picture, const SimulationGrid* grid, const CutterProfile& cutter,
                      const BrightnessRaster& brightness, const ProgramPlan& plan) {
  uint64_t need = uint64_t(picture.pixels.capacity()) * sizeof(uint32_t) +
                  uint64_t(brightness.values.capacity()) * sizeof(uint16_t) + CompensationMemory(plan) +
                  ProgramBuffer::StreamMemory() + kBatchMemory;
  if (plan.cutterTrue && plan.cutterTrue->options.resampled) {
    need += uint64_t(plan.cutterTrue->resampled.values.capacity()) * sizeof(uint16_t);
  }
  // Passes along Y read the brightness turned as well.
  if (plan.cutterTrue && plan.cutterTrue->options.finish != FinishDirection::X) {
    need += uint64_t(plan.cutterTrue->Brightness().values.size()) * sizeof(uint16_t);
  }
  if (grid) need += MaterialSimulation::MemoryNeeded(*grid, cutter);
  if (grid && plan.cutterTrue && plan.cutterTrue->options.roughing) {
    // The roughing cutter's own simulation, swept move by move, and its
    // rows' drop.
    SimulationGrid swept = *grid;
    swept.exactMoves = true;
    need += MaterialSimulation::MemoryNeeded(swept, RoughingCutter(plan)) +
            uint64_t(plan.params.width) * uint64_t(plan.params.height) * sizeof(double);
  }
  return need;
}

void CheckPreviewMemory(const PictureRaster& picture, const SimulationGrid* grid, const CutterProfile& cutter,
                        const BrightnessRaster& brightness, const ProgramPlan& plan) {
  if (MemoryNeeded(picture, grid, cutter, brightness, plan) > MemoryCeiling() / 4 * 3) throw RunError(kNotEnoughMemory);
}

// The cutter the piece is simulated with: a flat end mill of the tool's
// diameter unless a cutter is given.
CutterProfile SimulatedCutter(const RunJob& job, const ProgramPlan& plan) {
  // A program that allows for no cutter is shown as a flat end mill of the
  // tool's diameter cuts it, the basic program's own cutter.
  if (job.typedOptions.cutter && plan.cutterTrue) {
    return OptionsCutter(*job.typedOptions.cutter, plan.params.numbers.toolDiameter, plan.cutterTrue->options);
  }
  return CutterProfile{CutterKind::Flat, plan.params.numbers.toolDiameter * 0.5};
}

// The simulated piece of a plan: the simulation of its cutter and, with
// roughing, one of its own for the roughing program, cut first by its flat
// end mill on the same samples, its long moves swept where they lie; what
// the two leave is the lower of their surfaces.
struct PieceSimulation {
  PieceSimulation(const ProgramPlan& plan, const CutterProfile& cutter)
      : grid(PreviewGrid(plan.params)), workZ(plan.params.numbers.workZ), finishing(grid, cutter, workZ) {
    if (plan.cutterTrue && plan.cutterTrue->options.roughing) {
      SimulationGrid swept = grid;
      swept.exactMoves = true;
      roughing.emplace(swept, RoughingCutter(plan), workZ);
    }
  }

  // The depths the programs leave, the pictures of them, and the piece.
  void Pictures(const PreviewLight& light, PreviewResult& result, const std::atomic<bool>* cancelled,
                const std::function<void(double)>& progress) {
    LargeVector<float> depths = finishing.Depths(2, cancelled, progress);
    StopIfCancelled(cancelled);
    if (roughing) {
      const LargeVector<float> roughed = roughing->Depths(2, cancelled);
      roughing.reset();
      for (size_t i = 0; i < depths.size(); ++i) depths[i] = std::min(depths[i], roughed[i]);
      StopIfCancelled(cancelled);
    }
    result.grid = grid;
    result.workZ = workZ;
    result.backlit = BacklitPicture(grid, depths, light, cancelled);
    result.relief = ReliefPicture(grid, depths, cancelled);
    result.depths = std::move(depths);
  }

  SimulationGrid grid;
  double workZ;
  MaterialSimulation finishing;
  std::optional<MaterialSimulation> roughing;
};

// The program planned from the picture, as a run plans it.
struct PlannedProgram {
  BrightnessRaster brightness;
  ProgramPlan plan;
  CutterProfile cutter;  // what the simulation takes: a flat end mill of the tool's diameter unless a cutter is given
};

void PlanPreviewProgram(const RunJob& job, const PictureRaster& picture, const std::atomic<bool>* cancelled,
                        PlannedProgram& p) {
  StopIfCancelled(cancelled);
  const int maxBrightness = SurveyBrightness(picture, p.brightness);
  if (maxBrightness < 1) throw RunRefusal(kPictureAllBlack);
  StopIfCancelled(cancelled);
  p.plan = PlanProgram(job, p.brightness, maxBrightness);
  if (p.plan.allBlack) throw RunRefusal(kPictureAllBlack);
  StopIfCancelled(cancelled);
  p.cutter = SimulatedCutter(job, p.plan);
}

// Makes the moves of a program (no text): `write` hands them to a sink,
// which feeds `simulation` when there is one and the estimate of the time.
template <typename WriteFn>
MachiningTime BuildMoves(const MachineLimits& machine, MaterialSimulation* simulation, const WriteFn& write) {
  TimingSink timing(machine, kBatchLines, kWaitingBatches);
  std::optional<SimulationSink> simulated;
  std::vector<MoveSink*> sinks;
  if (simulation) sinks.push_back(&simulated.emplace(*simulation));
  sinks.push_back(&timing);
  TeeSink tee(std::move(sinks));
  write(tee);
  return timing.Finish();
}

// The planned program's moves, to `simulation` when there is one, and its
// time.
MachiningTime BuildProgram(const RunJob& job, const PlannedProgram& p, const MachineLimits& machine,
                           MaterialSimulation* simulation, const std::atomic<bool>* cancelled,
                           const std::function<void(double)>& progress) {
  PreviewFront front(cancelled, progress);
  return BuildMoves(machine, simulation, [&](MoveSink& sink) { WriteProgram(job, p.brightness, p.plan, sink, front); });
}

// The moves of the roughing program of the plan, to `simulation` when
// there is one, and its time.
MachiningTime BuildRoughingProgram(const RunJob& job, const PlannedProgram& p, const MachineLimits& machine,
                                   MaterialSimulation* simulation, const std::atomic<bool>* cancelled,
                                   const std::function<void(double)>& progress) {
  PreviewFront front(cancelled, progress);
  return BuildMoves(machine, simulation, [&](MoveSink& sink) {
    WriteRoughingProgram(job, p.plan.params, p.plan.cutterTrue->options, p.plan.cutterTrue->Brightness(), sink, front);
  });
}

bool Roughing(const PlannedProgram& p) { return p.plan.cutterTrue && p.plan.cutterTrue->options.roughing; }

// The share of the progress the roughing program takes, before the
// finishing program's.
constexpr double kRoughingShare = 0.1;

PreviewResult Preview(const RunJob& job, const PictureRaster& picture, const MachineLimits& machine,
                      const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  PlannedProgram p;
  PlanPreviewProgram(job, picture, cancelled, p);
  const PreviewLight light = job.light.Get();
  const SimulationGrid grid = PreviewGrid(p.plan.params);
  CheckPreviewMemory(picture, &grid, p.cutter, p.brightness, p.plan);
  StopIfCancelled(cancelled);
  PieceSimulation piece(p.plan, p.cutter);

  PreviewResult result;
  std::function<void(double)> finishingProgress = progress;
  if (Roughing(p)) {
    std::function<void(double)> roughingProgress;
    if (progress) {
      roughingProgress = [&](double f) { progress(kRoughingShare * f); };
      finishingProgress = [&](double f) { progress(kRoughingShare * kProgramShare + (1 - kRoughingShare * kProgramShare) * f); };
    }
    result.roughing = true;
    result.roughingTime = BuildRoughingProgram(job, p, machine, &*piece.roughing, cancelled, roughingProgress);
  }
  result.time = BuildProgram(job, p, machine, &piece.finishing, cancelled, finishingProgress);
  if (result.roughing) {
    result.finishingTime = result.time;
    result.time = AddedMachiningTimes(result.roughingTime, result.finishingTime);
  }
  p = PlannedProgram();
  StopIfCancelled(cancelled);

  std::function<void(double)> surfaceProgress;
  if (finishingProgress) surfaceProgress = [&](double f) { finishingProgress(kProgramShare + kSurfaceShare * f); };
  piece.Pictures(light, result, cancelled, surfaceProgress);
  if (progress) progress(1);
  return result;
}

MachiningTime TimeOnly(const RunJob& job, const PictureRaster& picture, const MachineLimits& machine,
                       const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  PlannedProgram p;
  PlanPreviewProgram(job, picture, cancelled, p);
  CheckPreviewMemory(picture, nullptr, p.cutter, p.brightness, p.plan);
  std::function<void(double)> programProgress;
  if (progress) programProgress = [&](double f) { progress(f / kProgramShare); };
  MachiningTime time = BuildProgram(job, p, machine, nullptr, cancelled, programProgress);
  if (Roughing(p)) time = AddedMachiningTimes(BuildRoughingProgram(job, p, machine, nullptr, cancelled, {}), time);
  if (progress) progress(1);
  return time;
}

}  // namespace

PreviewResult ComputePreview(const RunJob& job, const PictureRaster& picture, const MachineLimits& machine,
                             const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  try {
    return Preview(job, picture, machine, cancelled, progress);
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

uint64_t PreviewMemoryNeeded(const RunJob& job, const PictureRaster& picture) {
  try {
    PlannedProgram p;
    PlanPreviewProgram(job, picture, nullptr, p);
    const SimulationGrid grid = PreviewGrid(p.plan.params);
    return MemoryNeeded(picture, &grid, p.cutter, p.brightness, p.plan);
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

MachiningTime ComputePreviewTime(const RunJob& job, const PictureRaster& picture, const MachineLimits& machine,
                                 const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  try {
    return TimeOnly(job, picture, machine, cancelled, progress);
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

// The simulations fed by the run, and their sinks.
struct RunPreview::Simulated {
  Simulated(const ProgramPlan& plan, const CutterProfile& cutter) : piece(plan, cutter), finishing(piece.finishing) {
    if (piece.roughing) roughing.emplace(*piece.roughing);
  }
  PieceSimulation piece;
  SimulationSink finishing;
  std::optional<SimulationSink> roughing;
};

RunPreview::RunPreview(const RunJob& job, const PictureRaster& picture) : job_(job), picture_(picture) {}

RunPreview::~RunPreview() = default;

void RunPreview::Planned(const ProgramPlan& plan, const BrightnessRaster& brightness) {
  const CutterProfile cutter = SimulatedCutter(job_, plan);
  const SimulationGrid grid = PreviewGrid(plan.params);
  // Too large a simulation leaves the run alone: the program is written,
  // and the preview says why it is not made.
  try {
    tooLarge_ = MemoryNeeded(picture_, &grid, cutter, brightness, plan) > MemoryCeiling() / 4 * 3;
    if (!tooLarge_) simulated_ = std::make_unique<Simulated>(plan, cutter);
  } catch (const std::bad_alloc&) {
    tooLarge_ = true;
  }
}

MoveSink* RunPreview::RoughingSink() { return simulated_ && simulated_->roughing ? &*simulated_->roughing : nullptr; }

MoveSink* RunPreview::ProgramSink() { return simulated_ ? &simulated_->finishing : nullptr; }

PreviewResult RunPreview::Result(const TimedRun& run) {
  try {
    if (tooLarge_ || !simulated_) throw RunError(kNotEnoughMemory);
    PreviewResult result;
    if (run.time) result.time = *run.time;
    if (run.roughingTime) {
      result.roughing = true;
      result.roughingTime = *run.roughingTime;
      result.finishingTime = result.time;
      result.time = AddedMachiningTimes(result.roughingTime, result.finishingTime);
    }
    simulated_->piece.Pictures(job_.light.Get(), result, nullptr, {});
    simulated_.reset();
    return result;
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

std::string PreviewTimeText(const PreviewResult& result, char decimalSeparator) {
  return result.roughing ? RoughingAndFinishingTimeText(result.roughingTime, result.finishingTime, decimalSeparator)
                         : MachiningTimeText(result.time, decimalSeparator);
}

}  // namespace litho
