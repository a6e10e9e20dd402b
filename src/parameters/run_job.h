#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "job/job_settings.h"
#include "parameters/job_readers.h"
#include "parameters/option_values.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// A value read from a job's texts, or what its reading threw. The fronts
// read every text once, before the run; a text the run cannot take throws
// only where the run takes its value, so that a run meets its refusals in
// the order it always has (the picture's survey first, nothing written).
template <typename T>
class Reading {
 public:
  Reading() = default;
  template <typename Read>
  static Reading Of(Read&& read) {
    Reading r;
    try {
      r.value_ = read();
    } catch (...) {
      r.failure_ = std::current_exception();
    }
    return r;
  }
  // The value; throws what its reading threw.
  const T& Get() const {
    if (failure_) std::rethrow_exception(failure_);
    return value_;
  }
  bool Failed() const { return failure_ != nullptr; }

 private:
  T value_{};
  std::exception_ptr failure_;
};

// The field texts a program's header copies as they were typed.
struct TypedFields {
  std::string toolDiameter;
  std::string feedrate;
  std::string bottomLeftX;
  std::string bottomLeftY;
  std::string clearance;
  std::string depthAtMaxBrightness;
};

// A job as the engine takes it: every number already read from its text,
// each by its field's own rule (the same numbers the texts always gave),
// and the texts that the program's header copies. Made by the fronts from
// the job as typed; nothing above this layer reads a text.
struct RunJob {
  RunJob();
  // Reads every text of `job` (implicit: a front hands its job over as it
  // stands, and it is read there, at the call).
  RunJob(const JobSettings& job);

  std::string pictureFileName;
  std::string gcodeFileName;
  bool allowRapidTraverse = true;
  bool widthSpecified = true;
  bool inches = false;
  char decimalSeparator = '.';  // for the numbers the comments write

  JobNumbers numbers;  // the nine fields, each with the run's default
  TypedFields typed;
  // The options as typed: the choices the run takes (the cutter, the tone
  // curve, the finish, the spindle, the cut-out) and the texts the header
  // quotes. Their numbers are in `options`.
  ToolpathOptions typedOptions;
  bool usesOptions = false;  // UsesToolpathOptions

  Reading<ToolpathOptionValues> options;  // ReadToolpathOptionValues
  Reading<StripLayout> strip;             // ReadStripLayout
  Reading<double> stockThickness;         // ReadStockThickness
  Reading<PreviewLight> light;            // ReadPreviewLight
  Reading<MachineNumbers> machine;        // ReadMachineNumbers
  // The cut-out's values, an empty diameter standing for CutOutDefaultDiameter.
  Reading<CutOutValues> cutOut;
};

// The job of a calibration strip's run, read: the job as typed, the
// stepover typed (none when empty; refused when not above 0), and, when the
// strip's cells could be read, the job the strip's run takes (see
// calibration_strip.h: the width given, the linear tone curve and no tone
// controls, no stepover for the picture's own size, the cells in the header).
struct StripJob {
  StripJob(const JobSettings& job);

  RunJob job;
  Reading<std::optional<double>> stepover;
  std::optional<RunJob> stripRun;
};

}  // namespace litho
