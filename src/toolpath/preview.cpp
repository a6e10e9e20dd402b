#include "toolpath/preview.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "base/errors.h"
#include "base/memory_limit.h"
#include "base/numeric_fields.h"
#include "toolpath/brightness.h"
#include "toolpath/program_plan.h"
#include "toolpath/gcode_writer.h"
#include "toolpath/generation_run.h"
#include "toolpath/program_buffer.h"
#include "toolpath/raster.h"
#include "toolpath/simulation.h"

namespace litho {

namespace {

// Shares of the whole work, for the progress fraction.
constexpr double kProgramShare = 0.5;
constexpr double kSurfaceShare = 0.45;

void StopIfCancelled(const std::atomic<bool>* cancelled) {
  if (cancelled && cancelled->load(std::memory_order_relaxed)) throw PreviewCancelled{};
}

// The program's text as it is built. On the buffer's writer thread, while
// the next block fills, each line of the block is read once and its move
// goes to the simulation; a thread of its own plans the lines read for the
// time estimate, a block or two behind. The planning is the longest part,
// so it is given nothing else to do.
class PreviewSink : public ProgramSink {
 public:
  PreviewSink(const MachineLimits& machine, MaterialSimulation& simulation, const std::atomic<bool>* cancelled)
      : estimator_(machine), reader_(simulation), cancelled_(cancelled), planner_([this] { PlanLines(); }) {}

  ~PreviewSink() override { StopPlanner(); }

  void Write(std::string_view bytes) override {
    StopIfCancelled(cancelled_);
    std::vector<GCodeLine> lines = EmptyBatch();
    lines_.Add(bytes, [this, &lines](std::string_view text) {
      lines.push_back(ReadGCodeLine(text));
      reader_.AddLine(lines.back());
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kWaitingBatches || plannerFailure_; });
    if (plannerFailure_) std::rethrow_exception(plannerFailure_);
    waiting_.push_back(std::move(lines));
    changed_.notify_all();
  }

  MachiningTime Finish() {
    std::vector<GCodeLine> last;
    lines_.Finish([this, &last](std::string_view text) {
      last.push_back(ReadGCodeLine(text));
      reader_.AddLine(last.back());
    });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!last.empty()) waiting_.push_back(std::move(last));
      finished_ = true;
      changed_.notify_all();
    }
    planner_.join();
    if (plannerFailure_) std::rethrow_exception(plannerFailure_);
    return estimator_.Finish();
  }

 private:
  static constexpr size_t kWaitingBatches = 2;

  std::vector<GCodeLine> EmptyBatch() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<GCodeLine> batch = std::move(spare_.back());
    spare_.pop_back();
    return batch;
  }

  void PlanLines() {
    try {
      for (;;) {
        std::vector<GCodeLine> batch;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return !waiting_.empty() || finished_ || abandoned_; });
          if (abandoned_ || waiting_.empty()) return;
          batch = std::move(waiting_.front());
          waiting_.pop_front();
          changed_.notify_all();
        }
        for (const GCodeLine& line : batch) estimator_.AddLine(line);
        batch.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(batch));
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      plannerFailure_ = std::current_exception();
      changed_.notify_all();
    }
  }

  void StopPlanner() {
    if (!planner_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
      changed_.notify_all();
    }
    planner_.join();
  }

  MachiningTimeEstimator estimator_;
  ProgramMoveReader reader_;
  const std::atomic<bool>* cancelled_;
  TextLines lines_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<GCodeLine>> waiting_;
  std::vector<std::vector<GCodeLine>> spare_;
  bool finished_ = false, abandoned_ = false;
  std::exception_ptr plannerFailure_;
  std::thread planner_;  // last: started when everything it uses is ready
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

 private:
  const std::atomic<bool>* cancelled_;
  const std::function<void(double)>& progress_;
};

// Rows 0 to rows - 1 in two halves, one on a thread of its own.
template <typename RowsFn>
void InTwoHalves(int rows, const RowsFn& fn) {
  std::thread lower([&] { fn(rows / 2, rows); });
  fn(0, rows / 2);
  lower.join();
}

uint8_t GreyByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

GreyPicture BacklitPicture(const SimulationGrid& grid, const LargeVector<float>& depths, const PreviewLight& light) {
  GreyPicture g;
  g.width = grid.columns;
  g.height = grid.rows;
  g.pixels.resize(depths.size());
  const double toMm = light.inches ? kMillimetresPerInch : 1.0;
  const BacklitGreys greys(light);
  InTwoHalves(grid.rows, [&](int first, int end) {
    for (size_t i = size_t(first) * grid.columns; i < size_t(end) * grid.columns; ++i) {
      g.pixels[i] = greys.Grey(light.stockMm + double(depths[i]) * toMm);
    }
  });
  return g;
}

// Lambert shading of the surface's normals, the light from the upper left
// (north-west, 45 degrees high) with a little light from everywhere.
GreyPicture ReliefPicture(const SimulationGrid& grid, const LargeVector<float>& depths) {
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
  InTwoHalves(h, [&](int first, int end) {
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

PreviewLight ReadPreviewLight(const JobSettings& job) {
  const char sep = job.decimalSeparator;
  PreviewLight light;
  light.inches = job.inches;
  const double toMm = job.inches ? kMillimetresPerInch : 1.0;
  const double depth = std::fabs(TextToFloatOrDefault(job.depthAtMaxBrightness, 2.5, sep));
  light.depthMm = depth * toMm;
  double transmittance = 0;
  const std::string& t = job.toolpath.transmittance;
  if (!(StrictTextToFloat(t, sep, transmittance) || (sep != '.' && StrictTextToFloat(t, '.', transmittance))) ||
      !(transmittance > 0 && transmittance < 1)) {
    throw ToolpathOptionRefusal(kTransmittanceRefused);
  }
  light.transmittance = transmittance;
  double stock = 0;
  const std::string& s = job.toolpath.stockThickness;
  if (s.empty()) {
    light.stockMm = light.depthMm + 0.8;
  } else if (!(StrictTextToFloat(s, sep, stock) || (sep != '.' && StrictTextToFloat(s, '.', stock))) ||
             !(stock > depth)) {
    throw ToolpathOptionRefusal(kStockThicknessRefused);
  } else {
    light.stockMm = stock * toMm;
  }
  return light;
}

double RelativeLight(const PreviewLight& light, double thicknessMm) {
  return std::min(1.0, std::pow(light.transmittance, thicknessMm - (light.stockMm - light.depthMm)));
}

uint8_t BacklitGrey(const PreviewLight& light, double thicknessMm) {
  return GreyByte(SrgbEncode(RelativeLight(light, thicknessMm)));
}

// The grey falls as the thickness grows (the transmittance is below 1), one
// step at each of 255 thicknesses: the grey is at least k up to edges_[255 - k],
// where the light encodes to k - 1/2. The edges come from the inverse of
// the formula; a thickness within a hair of one is worked out in full, so
// rounding in the inverse never changes a grey.
BacklitGreys::BacklitGreys(const PreviewLight& light) : light_(light) {
  const double thinnest = light.stockMm - light.depthMm;
  const double perMm = std::log(light.transmittance);
  for (int k = 255; k >= 1; --k) {
    const double encoded = (k - 0.5) / 255;
    const double linear = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
    edges_[255 - k] = thinnest + std::log(linear) / perMm;
  }
}

uint8_t BacklitGreys::Grey(double thicknessMm) const {
  // The number of edges at or beyond the thickness is its grey.
  const double* past = std::lower_bound(edges_, edges_ + 255, thicknessMm);
  const double nearest = std::min(past < edges_ + 255 ? *past - thicknessMm : std::numeric_limits<double>::infinity(),
                                  past > edges_ ? thicknessMm - past[-1] : std::numeric_limits<double>::infinity());
  if (!(nearest > kEdgeMargin * std::max(1.0, std::fabs(thicknessMm)))) return BacklitGrey(light_, thicknessMm);
  return static_cast<uint8_t>(edges_ + 255 - past);
}

double SrgbEncode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

namespace {

// Refuses a preview before its large arrays are taken when they could not
// fit in the memory allowed: besides the simulation, the brightness (held
// already), a compensated pass and its result, and the program's blocks.
void CheckPreviewMemory(const SimulationGrid& grid, const CutterProfile& cutter, const BrightnessRaster& brightness,
                        bool compensated) {
  const uint64_t pixels = uint64_t(brightness.width) * uint64_t(brightness.height);
  const uint64_t need = MaterialSimulation::MemoryNeeded(grid, cutter) + pixels * (compensated ? 18 : 2) +
                        ProgramBuffer::StreamMemory();
  if (need > MemoryCeiling() / 4 * 3) throw RunError(kNotEnoughMemory);
}

PreviewResult Preview(const JobSettings& job, const PictureRaster& picture, const MachineLimits& machine,
                      const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
  StopIfCancelled(cancelled);
  BrightnessRaster brightness;
  const int maxBrightness = SurveyBrightness(picture, brightness);
  if (maxBrightness < 1) throw RunRefusal(kPictureAllBlack);
  const ProgramPlan plan = PlanProgram(job, brightness, maxBrightness);
  if (plan.allBlack) throw RunRefusal(kPictureAllBlack);
  const ToolpathParameters& params = plan.params;
  const PreviewLight light = ReadPreviewLight(job);
  StopIfCancelled(cancelled);

  // With no cutter given, the preview takes a flat end mill of the tool's
  // diameter.
  CutterProfile cutter;
  cutter.kind = job.toolpath.cutter == CutterKind::None ? CutterKind::Flat : job.toolpath.cutter;
  cutter.radius = params.numbers.toolDiameter * 0.5;
  if (plan.cutterTrue) cutter.veeAngle = plan.cutterTrue->options.veeAngle;
  const SimulationGrid grid = PreviewGrid(params);
  CheckPreviewMemory(grid, cutter, brightness, plan.cutterTrue && plan.cutterTrue->options.cutter != CutterKind::None);
  MaterialSimulation simulation(grid, cutter, params.numbers.workZ);

  PreviewResult result;
  result.grid = grid;
  {
    PreviewSink sink(machine, simulation, cancelled);
    ProgramBuffer program(sink);
    GCodeWriter writer(program);
    PreviewFront front(cancelled, progress);
    WriteProgram(job, brightness, plan, writer, front);
    program.Finish();
    result.time = sink.Finish();
  }
  brightness = BrightnessRaster();
  StopIfCancelled(cancelled);

  std::function<void(double)> surfaceProgress;
  if (progress) surfaceProgress = [&](double f) { progress(kProgramShare + kSurfaceShare * f); };
  const LargeVector<float> depths = simulation.Depths(2, cancelled, surfaceProgress);
  StopIfCancelled(cancelled);
  result.backlit = BacklitPicture(grid, depths, light);
  StopIfCancelled(cancelled);
  result.relief = ReliefPicture(grid, depths);
  if (progress) progress(1);
  return result;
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

}  // namespace litho
