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

// The program's text as it is built. On the buffer's writer thread, while
// the next block fills, each line of the block is read once and its move
// goes to the simulation (when there is one); the lines read go to the
// planner for the time estimate in batches of at most kBatchLines, a few
// batches behind.
class PreviewSink : public ProgramSink {
 public:
  // The most lines read ahead of the planner in one batch: a batch takes
  // kBatchLines x 48 bytes, however short the lines of a block are.
  static constexpr size_t kBatchLines = size_t(1) << 16;
  static constexpr size_t kWaitingBatches = 2;
  // The most memory the batches take: those waiting, the one filling, the
  // one being planned, and as many spares.
  static constexpr uint64_t kBatchMemory = uint64_t(2) * (kWaitingBatches + 2) * kBatchLines * sizeof(GCodeLine);

  PreviewSink(const MachineLimits& machine, MaterialSimulation* simulation, const std::atomic<bool>* cancelled)
      : cancelled_(cancelled), planner_(machine, kWaitingBatches) {
    if (simulation) reader_.emplace(*simulation);
  }

  void Write(std::string_view bytes) override {
    StopIfCancelled(cancelled_);
    std::vector<GCodeLine> lines = planner_.EmptyBatch();
    lines_.Add(bytes, [this, &lines](std::string_view text) { Read(text, lines); });
    planner_.Hand(std::move(lines));
  }

  MachiningTime Finish() {
    std::vector<GCodeLine> last = planner_.EmptyBatch();
    lines_.Finish([this, &last](std::string_view text) { Read(text, last); });
    planner_.Hand(std::move(last));
    return planner_.Finish();
  }

 private:
  void Read(std::string_view text, std::vector<GCodeLine>& lines) {
    lines.push_back(ReadGCodeLine(text));
    if (reader_) reader_->AddLine(lines.back());
    if (lines.size() >= kBatchLines) {
      StopIfCancelled(cancelled_);
      planner_.Hand(std::move(lines));
      lines = planner_.EmptyBatch();
    }
  }

  std::optional<ProgramMoveReader> reader_;
  const std::atomic<bool>* cancelled_;
  TextLines lines_;
  LinePlanner planner_;  // last: its thread is stopped first
};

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
                  ProgramBuffer::StreamMemory() + PreviewSink::kBatchMemory;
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

// The program planned from the picture, as a run plans it.
struct PlannedProgram {
  BrightnessRaster brightness;
  ProgramPlan plan;
  CutterProfile cutter;  // what the simulation takes: a flat end mill of the tool's diameter unless a cutter is given
};

void PlanPreviewProgram(const JobSettings& job, const PictureRaster& picture, const std::atomic<bool>* cancelled,
                        PlannedProgram& p) {
  StopIfCancelled(cancelled);
  const int maxBrightness = SurveyBrightness(picture, p.brightness);
  if (maxBrightness < 1) throw RunRefusal(kPictureAllBlack);
  StopIfCancelled(cancelled);
  p.plan = PlanProgram(job, p.brightness, maxBrightness);
  if (p.plan.allBlack) throw RunRefusal(kPictureAllBlack);
  StopIfCancelled(cancelled);
  // A program that allows for no cutter is shown as a flat end mill of the
  // tool's diameter cuts it, the basic program's own cutter.
  p.cutter = CutterProfile{CutterKind::Flat, p.plan.params.numbers.toolDiameter * 0.5};
  if (job.toolpath.cutter && p.plan.cutterTrue) {
    p.cutter = OptionsCutter(*job.toolpath.cutter, p.plan.params.numbers.toolDiameter, p.plan.cutterTrue->options);
  }
}

// Builds the planned program in memory, its moves to `simulation` when
// there is one, and estimates its time.
MachiningTime BuildProgram(const JobSettings& job, const PlannedProgram& p, const MachineLimits& machine,
                           MaterialSimulation* simulation, const std::atomic<bool>* cancelled,
                           const std::function<void(double)>& progress) {
  PreviewSink sink(machine, simulation, cancelled);
  ProgramBuffer program(sink);
  GCodeWriter writer(program);
  PreviewFront front(cancelled, progress);
  WriteProgram(job, p.brightness, p.plan, writer, front);
  program.Finish();
  return sink.Finish();
}

// Builds the roughing program of the plan in memory, its moves to
// `simulation` when there is one, and estimates its time.
MachiningTime BuildRoughingProgram(const JobSettings& job, const PlannedProgram& p, const MachineLimits& machine,
                                   MaterialSimulation* simulation, const std::atomic<bool>* cancelled,
                                   const std::function<void(double)>& progress) {
  PreviewSink sink(machine, simulation, cancelled);
  ProgramBuffer program(sink);
  GCodeWriter writer(program);
  PreviewFront front(cancelled, progress);
  WriteRoughingProgram(job, p.plan.params, p.plan.cutterTrue->options, p.plan.cutterTrue->Brightness(), writer,
                       front);
  program.Finish();
  return sink.Finish();
}

bool Roughing(const PlannedProgram& p) { return p.plan.cutterTrue && p.plan.cutterTrue->options.roughing; }

// The share of the progress the roughing program takes, before the
// finishing program's.
constexpr double kRoughingShare = 0.1;

PreviewResult Preview(const JobSettings& job, const PictureRaster& picture, const MachineLimits& machine,
                      const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  PlannedProgram p;
  PlanPreviewProgram(job, picture, cancelled, p);
  const PreviewLight light = ReadPreviewLight(job);
  const SimulationGrid grid = PreviewGrid(p.plan.params);
  CheckPreviewMemory(picture, &grid, p.cutter, p.brightness, p.plan);
  StopIfCancelled(cancelled);
  MaterialSimulation simulation(grid, p.cutter, p.plan.params.numbers.workZ);

  PreviewResult result;
  result.grid = grid;
  result.workZ = p.plan.params.numbers.workZ;
  // With roughing, its program is cut first by its flat end mill, in a
  // simulation of its own on the same samples; what the two leave is the
  // lower of their surfaces. Its long moves are swept where they lie.
  std::optional<MaterialSimulation> roughing;
  std::function<void(double)> finishingProgress = progress;
  if (Roughing(p)) {
    SimulationGrid swept = grid;
    swept.exactMoves = true;
    roughing.emplace(swept, RoughingCutter(p.plan), p.plan.params.numbers.workZ);
    std::function<void(double)> roughingProgress;
    if (progress) {
      roughingProgress = [&](double f) { progress(kRoughingShare * f); };
      finishingProgress = [&](double f) { progress(kRoughingShare * kProgramShare + (1 - kRoughingShare * kProgramShare) * f); };
    }
    result.roughing = true;
    result.roughingTime = BuildRoughingProgram(job, p, machine, &*roughing, cancelled, roughingProgress);
  }
  result.time = BuildProgram(job, p, machine, &simulation, cancelled, finishingProgress);
  if (result.roughing) {
    result.finishingTime = result.time;
    result.time = AddedMachiningTimes(result.roughingTime, result.finishingTime);
  }
  p = PlannedProgram();
  StopIfCancelled(cancelled);

  std::function<void(double)> surfaceProgress;
  if (finishingProgress) surfaceProgress = [&](double f) { finishingProgress(kProgramShare + kSurfaceShare * f); };
  LargeVector<float> depths = simulation.Depths(2, cancelled, surfaceProgress);
  StopIfCancelled(cancelled);
  if (roughing) {
    const LargeVector<float> roughed = roughing->Depths(2, cancelled);
    roughing.reset();
    for (size_t i = 0; i < depths.size(); ++i) depths[i] = std::min(depths[i], roughed[i]);
    StopIfCancelled(cancelled);
  }
  result.backlit = BacklitPicture(grid, depths, light, cancelled);
  result.relief = ReliefPicture(grid, depths, cancelled);
  result.depths = std::move(depths);
  if (progress) progress(1);
  return result;
}

MachiningTime TimeOnly(const JobSettings& job, const PictureRaster& picture, const MachineLimits& machine,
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

PreviewResult ComputePreview(const JobSettings& job, const PictureRaster& picture, const MachineLimits& machine,
                             const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  try {
    return Preview(job, picture, machine, cancelled, progress);
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

uint64_t PreviewMemoryNeeded(const JobSettings& job, const PictureRaster& picture) {
  try {
    PlannedProgram p;
    PlanPreviewProgram(job, picture, nullptr, p);
    const SimulationGrid grid = PreviewGrid(p.plan.params);
    return MemoryNeeded(picture, &grid, p.cutter, p.brightness, p.plan);
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

MachiningTime ComputePreviewTime(const JobSettings& job, const PictureRaster& picture, const MachineLimits& machine,
                                 const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  try {
    return TimeOnly(job, picture, machine, cancelled, progress);
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

std::string PreviewTimeText(const PreviewResult& result, char decimalSeparator) {
  return result.roughing ? RoughingAndFinishingTimeText(result.roughingTime, result.finishingTime, decimalSeparator)
                         : MachiningTimeText(result.time, decimalSeparator);
}

}  // namespace litho
