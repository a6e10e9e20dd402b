#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "job/job_settings.h"
#include "picture/picture_raster.h"
#include "toolpath/machining_time.h"

namespace litho {

// An 8-bit grey picture, rows from the top (north up).
struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height
};

// What a machinist sees before cutting: the finished piece simulated from
// the program's own moves, and how long the machine takes.
struct PreviewResult {
  GreyPicture backlit;  // the light through the piece, sRGB grey
  GreyPicture relief;   // the surface lit from the upper left
  MachiningTime time;   // lines, passes, cutting length and the estimate
};

// Thrown when `cancelled` became true during ComputePreview.
struct PreviewCancelled {};

// Builds the job's program in memory (no file is written) exactly as a
// run would, simulates the material the cutter leaves and estimates the
// machining time for `machine`. Refusals and arithmetic errors of the run
// are thrown as the run throws them (RunRefusal, FloatingPointError); an
// all-black picture throws RunRefusal with the run's all-black text.
// `cancelled` is polled often; `progress` (may be empty) gets a fraction
// from 0 to 1.
PreviewResult ComputePreview(const JobSettings& job, const PictureRaster& picture, const MachineLimits& machine,
                             const std::atomic<bool>* cancelled = nullptr,
                             const std::function<void(double)>& progress = {});

}  // namespace litho
