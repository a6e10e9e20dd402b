#include "toolpath/generation_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <new>
#include <optional>

#include "base/memory_limit.h"
#include "job/roughing_file.h"
#include "toolpath/brightness.h"
#include "toolpath/program_plan.h"
#include "gcode/gcode_writer.h"
#include "gcode/output_file.h"
#include "gcode/program_buffer.h"
#include "toolpath/roughing.h"
#include "machine/timing_sink.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

namespace {

// Pixels measured between two hand-backs of the picture's memory.
constexpr size_t kSurveyBand = size_t(1) << 18;
// What the brightness may run ahead of the picture given back: a band and
// a huge page.
constexpr uint64_t kSurveyAhead = uint64_t(4) << 20;

// The most memory the run takes besides the program's blocks, when it keeps
// the picture or gives it back as it goes.
uint64_t PictureMemory(const PictureRaster& picture, bool givenBack) {
  if (picture.Empty()) return 0;
  const uint64_t pixels = uint64_t(picture.width) * uint64_t(picture.height);
  const uint64_t pictureBytes = pixels * sizeof(uint32_t);
  const uint64_t brightnessBytes = pixels * sizeof(uint16_t);
  return givenBack ? pictureBytes + kSurveyAhead : pictureBytes + brightnessBytes;
}

// Refuses the run before the brightness is allocated when it could not
// finish within the memory allowed: better a clear message than the kernel
// ending the program.
void CheckMemory(const PictureRaster& picture, bool givenBack, const RunOptions& options) {
  const uint64_t limit = options.memoryLimit ? options.memoryLimit : MemoryCeiling() / 4 * 3;
  const uint64_t need =
      PictureMemory(picture, givenBack) + ProgramBuffer::StreamMemory(options.blockBytes ? options.blockBytes
                                                                                         : ProgramBuffer::kBlockBytes);
  if (need > limit) throw RunError(kNotEnoughMemory);
}

// SurveyBrightness for a picture that is no longer needed: each band of
// pixels measured gives its whole pages back to the system at once, and the
// picture is empty afterwards.
int SurveyAndRelease(PictureRaster& picture, BrightnessRaster& out) {
  out.width = picture.width;
  out.height = picture.height;
  const size_t count = picture.Empty() ? 0 : static_cast<size_t>(picture.width) * picture.height;
  out.values.clear();
  out.values.reserve(count);  // untouched until filled, so not yet taken from the system
  const uint32_t* in = picture.pixels.data();
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Huge pages for the brightness: a handful of page faults instead of one
  // for every few thousand pixels.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(out.values.data()) + page - 1) / page * page;
  const uintptr_t last = reinterpret_cast<uintptr_t>(out.values.data() + count) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  uintptr_t givenBack = (reinterpret_cast<uintptr_t>(in) + page - 1) / page * page;
  int maxBrightness = 0;
  for (size_t start = 0; start < count; start += kSurveyBand) {
    const size_t n = std::min(kSurveyBand, count - start);
    out.values.resize(start + n);
    uint16_t* values = out.values.data() + start;
    for (size_t i = 0; i < n; ++i) {
      const int b = PixelBrightness(in[start + i]);
      values[i] = static_cast<uint16_t>(b);
      maxBrightness = std::max(maxBrightness, b);
    }
    // The pages read to their end hold nothing more that the run needs.
    const uintptr_t readTo = reinterpret_cast<uintptr_t>(in + start + n) / page * page;
    if (readTo > givenBack) {
      ::madvise(reinterpret_cast<void*>(givenBack), readTo - givenBack, MADV_DONTNEED);
      givenBack = readTo;
    }
  }
  picture = PictureRaster();
  return maxBrightness;
}

// The program's text, and its moves to the estimate and to another use
// when there are.
TeeSink Sinks(GCodeWriter& writer, TimingSink* timing, MoveSink* other) {
  std::vector<MoveSink*> sinks = {&writer};
  if (timing) sinks.push_back(timing);
  if (other) sinks.push_back(other);
  return TeeSink(std::move(sinks));
}

// `timed`, when given, also receives the estimate of the program on
// `machine`.
int64_t Run(const RunJob& job, const PictureRaster& picture, PictureRaster* givenBack, RunFront& front,
            const RunOptions& options, const MachineLimits* machine = nullptr, TimedRun* timed = nullptr) {
  try {
    front.ShowStatus("Checking max brightness values");
    CheckMemory(picture, givenBack != nullptr, options);
    BrightnessRaster brightness;
    const int maxBrightness = givenBack ? SurveyAndRelease(*givenBack, brightness) : SurveyBrightness(picture, brightness);

    int64_t linesSaved = 0;
    std::optional<OutputFile> file;
    std::optional<OutputFile> roughingFile;  // with roughing: the program run first
    std::optional<TimingSink> timing;  // beside the program's text: stopped after the program's writer
    std::optional<ProgramBuffer> program;
    if (maxBrightness < 1) {
      front.ShowMessage("Picture is all black.\n\nLithophane aborted", kErrorCaption);
    } else {
      front.ShowStatus("Writing toolpath");
      ProgramPlan plan;
      try {
        plan = PlanProgram(job, brightness, maxBrightness);
      } catch (const RunRefusal& refusal) {
        front.ShowMessage(refusal.what(), kWarningCaption);
        front.ShowStatus(kConversionAborted);
        return 0;
      }
      if (plan.allBlack) {
        // A stepover's averages can darken a picture of a few faint pixels
        // to black.
        front.ShowMessage("Picture is all black.\n\nLithophane aborted", kErrorCaption);
      } else {
        const bool roughing = plan.cutterTrue && plan.cutterTrue->options.roughing;
        const std::string roughingName = roughing ? RoughingFileName(job.gcodeFileName) : std::string();
        if (roughing && FileExists(roughingName)) {
          // Refused like the output's name before the run; here for a file
          // that appeared since.
          front.ShowMessage(kRoughingWouldOverwrite, kWarningCaption);
          front.ShowStatus(kConversionAborted);
          return 0;
        }
        if (options.watcher) options.watcher->Planned(plan, brightness);
        try {
          file.emplace(job.gcodeFileName);
          if (roughing) roughingFile.emplace(roughingName);
        } catch (const RunError&) {
          // Not a line is built for a file that cannot be made; the run ends
          // where a file is made.
          front.ShowStatus("Saving File");
          throw;
        }
        if (roughing) {
          // The roughing program first, whole, into its own temporary file.
          front.ShowStatus("Writing roughing toolpath");
          std::optional<TimingSink> roughingTiming;
          ProgramBuffer roughingProgram(*roughingFile,
                                        options.blockBytes ? options.blockBytes : ProgramBuffer::kBlockBytes);
          GCodeWriter roughingWriter(roughingProgram);
          if (timed) roughingTiming.emplace(*machine);
          TeeSink roughingSinks = Sinks(roughingWriter, roughingTiming ? &*roughingTiming : nullptr,
                                        options.watcher ? options.watcher->RoughingSink() : nullptr);
          WriteRoughingProgram(job, plan.params, plan.cutterTrue->options, plan.cutterTrue->Brightness(),
                               roughingSinks, front);
          linesSaved += static_cast<int64_t>(roughingProgram.Lines());
          roughingProgram.Finish();
          if (roughingTiming) {
            try {
              timed->roughingTime = roughingTiming->Finish();
            } catch (const std::bad_alloc&) {
              timed->noTime = kNotEnoughMemory;
            } catch (const std::exception& e) {
              timed->noTime = e.what();
            }
          }
          front.ShowStatus("Writing toolpath");
        }
        program.emplace(*file, options.blockBytes ? options.blockBytes : ProgramBuffer::kBlockBytes);
        GCodeWriter writer(*program);
        if (timed) timing.emplace(*machine);
        TeeSink sinks = Sinks(writer, timing ? &*timing : nullptr,
                              options.watcher ? options.watcher->ProgramSink() : nullptr);
        WriteProgram(job, brightness, plan, sinks, front);

        linesSaved += static_cast<int64_t>(program->Lines());
        front.ShowStatus("Saving File");
        program->Finish();
        // Both programs are whole in their temporary files. The roughing
        // program goes in place first: should the run end between the two,
        // what is left is the program that leaves stock, never the one that
        // cuts the whole depth in one pass. When the finishing program then
        // cannot be placed, the roughing program just placed is taken away
        // again, so that neither is left.
        if (roughingFile) roughingFile->Save();
        try {
          file->Save();
        } catch (...) {
          if (roughingFile) std::remove(roughingName.c_str());
          throw;
        }
        // The planning of the last lines overlapped the file's flush.
        if (timing) {
          try {
            timed->time = timing->Finish();
            if (roughing && !timed->roughingTime) timed->time.reset();
          } catch (const std::bad_alloc&) {
            timed->noTime = kNotEnoughMemory;
          } catch (const std::exception& e) {
            timed->noTime = e.what();
          }
          timing.reset();
        }
      }
    }
    front.ShowStatus("Clearing Memory");
    program.reset();
    brightness = BrightnessRaster();
    front.ShowStatus(FinishedText(linesSaved));
    return linesSaved;
  } catch (const std::bad_alloc&) {
    throw RunError(kNotEnoughMemory);
  }
}

TimedRun TimedRunOf(const RunJob& job, const PictureRaster& picture, PictureRaster* givenBack, RunFront& front,
                    const MachineLimits& machine, const RunOptions& options) {
  TimedRun timed;
  timed.lines = Run(job, picture, givenBack, front, options, &machine, &timed);
  return timed;
}

}  // namespace

std::string FinishedText(int64_t linesSaved) {
  return "Finished, " + std::to_string(linesSaved) + " Lines of G Code saved.";
}

int64_t GenerateToolpath(const RunJob& job, const PictureRaster& picture, RunFront& front,
                         const RunOptions& options) {
  return Run(job, picture, nullptr, front, options);
}

int64_t GenerateToolpath(const RunJob& job, PictureRaster&& picture, RunFront& front,
                         const RunOptions& options) {
  return Run(job, picture, &picture, front, options);
}

TimedRun GenerateTimedToolpath(const RunJob& job, const PictureRaster& picture, RunFront& front,
                               const MachineLimits& machine, const RunOptions& options) {
  return TimedRunOf(job, picture, nullptr, front, machine, options);
}

TimedRun GenerateTimedToolpath(const RunJob& job, PictureRaster&& picture, RunFront& front,
                               const MachineLimits& machine, const RunOptions& options) {
  return TimedRunOf(job, picture, &picture, front, machine, options);
}

}  // namespace litho
