#pragma once

// The transmittance of the stock, fitted from the light through the cells of
// the calibration strip: a backlit photo of the strip (PNG or JPEG, cropped
// to the strip, the thickest cell at the left) or a light meter's readings.

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "parameters/run_job.h"
#include "picture/picture_raster.h"

namespace litho {

// A photo or readings that cannot be fitted; the text names the problem.
class LightFitError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The light measured through one thickness (millimetres), in any linear
// unit.
struct LightSample {
  double thickness = 0;
  double light = 0;
  // Where in the photo, from -1 (its left end) to 1 (its right end); not a
  // number for a meter's reading.
  double position = std::numeric_limits<double>::quiet_NaN();
};

// The light through a stock of t mm, modelled as scale x T1^t + stray
// (stray: light that reaches the camera without passing the stock, never
// negative), times 1 - vignetting x position^2 for a photo's cells.
struct LightFit {
  double transmittance = 0;  // T1, of 1 mm
  double scale = 0;
  double stray = 0;
  double residual = 0;  // root mean square of (measured - model) / measured
  double strayShare = 0;  // the stray light over the model's light through the thinnest
  double vignetting = 0;  // the photo's fall of light at its ends (0 to 0.4), fitted with 5 readings or more, up to 0.2
};

// Linear light of an 8-bit sRGB sample (0 to 1).
double LinearFromSrgb(int sample);

// The light of each of `cells` cells of a photo cropped to the strip, left
// to right: the luminance in linear light (Rec. 709 weights of the sRGB
// channels made linear) of the middle half of each cell, across and along,
// averaged without its darkest and brightest quarters so that dust, a
// scratch or a glint does not move it. Throws LightFitError when the photo
// is too small, a cell is saturated (more than 2 % of its middle at 255 in a
// channel) or too dark to measure (its light below 0.3 %, or more than 2 %
// of its middle black).
std::vector<double> MeasureCells(const PictureRaster& photo, int cells);

// Fits T1, the scale and the stray light (up to 5 % of the brightest
// reading: more cannot be told from a lower T1), and with 5 samples or more
// that all have their place in a photo the vignetting too, by least squares
// of the relative errors. Throws LightFitError for fewer than 3 samples, a
// light not above 0, two samples of one thickness, or a meter's light that
// does not fall as the thickness grows (the text names the first pair that
// does not).
LightFit FitTransmittance(std::vector<LightSample> samples);

// Reads lines "thickness,brightness" (thickness in the job's units, inches
// with `inches`, brightness in any linear unit; blank lines, lines starting
// with '#' and a first line that is not numbers are passed over). Throws
// LightFitError naming the line that is not read.
std::vector<LightSample> ReadLightCsv(const std::string& fileName, bool inches);

// The fit of a photo (.png, .jpg, .jpeg: MeasureCells with the strip's
// cells, thicknesses from ReadStripLayout) or a CSV (.csv) named
// `fileName`, with the strip's numbers from `job`. A photo's cells must get
// brighter from left to right: each may fall short of its left neighbour
// by 3 % (what vignetting takes at the photo's ends), no more, and a photo
// whose every cell is darker than the one before is said to be turned
// round. Throws LightFitError,
// ToolpathOptionRefusal (the strip's numbers) and PictureLoadError.
LightFit FitLightFromFile(const std::string& fileName, const RunJob& job);

// The transmittance as the report and the option give it: 3 decimals,
// trailing zeros dropped, a point.
std::string TransmittanceText(double transmittance);

// The lines the command line prints: "Transmittance = 0.47 per mm", the
// residual, the stray light, the contrast the stock can show (T1^-D : 1 for
// the depth at max brightness D of `job`) and the option to use.
std::string LightFitReport(const LightFit& fit, const RunJob& job);

}  // namespace litho
