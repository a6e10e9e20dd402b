#pragma once

#include <optional>
#include <string>

#include "job/job_settings.h"
#include "job/setting_refusals.h"
#include "parameters/toolpath_parameters.h"

namespace litho {

// Readers of a job's texts besides the toolpath's numbers and options: the
// light through the piece, the stock, the machine, the cut-out. Each reads
// its texts in the job's decimal separator or with a point and throws
// ToolpathOptionRefusal with the run's text for one it cannot take. The
// fronts call them through RunJob (run_job.h); no layer above reads a text.

// A number typed in the job's separator, or with a point (the defaults'
// texts are typed with one): StrictTextToFloat. False when the text is not a
// number.
bool ReadTypedNumber(const std::string& text, char separator, double& value);

// How the finished piece passes light, in millimetres whatever the job's
// units.
struct PreviewLight {
  double stockMm = 0;         // the stock's thickness
  double depthMm = 0;         // the depth at max brightness
  double transmittance = 0.5; // the light that 1 mm of the stock passes
  bool inches = false;        // the job's lengths are inches
};

// The stock thickness (default: the depth at max brightness + 0.8 mm) and
// the transmittance of the job's options, read whatever the tone curve.
PreviewLight ReadPreviewLight(const JobSettings& job);

// The stock's thickness in the job's units: the typed --stock-thickness,
// which must be above the depth at max brightness, or that depth + 0.8 mm.
// Throws ToolpathOptionRefusal (kStockThicknessRefused).
double ReadStockThickness(const JobSettings& job);

// Reads the machine's rapid rate or acceleration as typed in the preview
// window, the settings file or on the command line: a plain positive number
// (StrictTextToFloat) in `separator` or with a point, in inches per minute
// or per second squared when `inches`, else in millimetres. Sets
// `millimetres` to the value in millimetres and returns true; returns false,
// leaving `millimetres` alone, for any other text (the empty one included)
// and for a value beyond a double once in millimetres.
bool ReadMachineValue(const std::string& text, char separator, bool inches, double& millimetres);


// The machine's values as typed, read: the rapid rate (mm/min) and the
// acceleration (mm/s^2), none for an empty text, and the GRBL settings
// file's name (empty: none), which the machine's layer reads.
struct MachineNumbers {
  std::optional<double> rapidRate;
  std::optional<double> acceleration;
  std::string grblSettings;
};
// job.toolpath's rapid rate and acceleration read with ReadMachineValue in
// the job's units. Throws ToolpathOptionRefusal with the texts above.
MachineNumbers ReadMachineNumbers(const JobSettings& job);

// The cut-out's texts as numbers, in the job's units.
struct CutOutValues {
  double frame = 0;      // added to the piece's area on every side
  int tabs = 0;          // evenly spaced along the outline
  double tabWidth = 0;   // of each tab, along the outline
  double tabHeight = 0;  // above the stock's bottom
  double diameter = 0;   // of the flat cutter
};


// The cutter the cut-out takes when no diameter is typed: the roughing
// cutter's when the job roughs with one, else the tool's (`toolDiameter`,
// the field as the run reads it, or `p`'s). Throws ToolpathOptionRefusal
// for a roughing diameter that is no number.
double CutOutDefaultDiameter(const JobSettings& job, double toolDiameter);
double CutOutDefaultDiameter(const JobSettings& job, const ToolpathParameters& p);

// Reads the cut-out's texts of job.toolpath; `defaultDiameter` stands for
// an empty diameter. Throws ToolpathOptionRefusal.
CutOutValues ReadCutOutValues(const JobSettings& job, double defaultDiameter);

}  // namespace litho
