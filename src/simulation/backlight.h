#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "parameters/job_readers.h"

namespace litho {

// An 8-bit grey picture, rows from the top (north up).
struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height
};

// The 8-bit grey of a value from 0 to 1 (kept within them): x 255, rounded.
// Inline: the preview's pictures take one for each of millions of samples.
inline uint8_t GreyByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// How the finished piece passes light: PreviewLight (parameters/job_readers.h).

// The light through a thickness, relative to that through the thinnest
// place the program cuts (stock less the depth at max brightness):
// T1 ^ (t - (S - D)), at most 1.
double RelativeLight(const PreviewLight& light, double thicknessMm);

// A linear light from 0 to 1 in the sRGB transfer curve.
double SrgbEncode(double linear);

// The 8-bit grey of the light through a thickness: RelativeLight in the
// sRGB curve, rounded.
uint8_t BacklitGrey(const PreviewLight& light, double thicknessMm);

// BacklitGrey for millions of thicknesses: the same bytes, found among the
// thicknesses where the grey changes instead of by two powers each.
class BacklitGreys {
 public:
  explicit BacklitGreys(const PreviewLight& light);
  uint8_t Grey(double thicknessMm) const;

 private:
  // Thicknesses this close (relative, at least 1 mm) to an edge are worked
  // out in full: far more than the inverse's rounding.
  static constexpr double kEdgeMargin = 1e-9;
  PreviewLight light_;
  double edges_[255];  // ascending
};

// Inline, as the backlit picture takes one for each of millions of samples.
inline uint8_t BacklitGreys::Grey(double thicknessMm) const {
  // The number of edges at or beyond the thickness is its grey.
  const double* past = std::lower_bound(edges_, edges_ + 255, thicknessMm);
  const double nearest = std::min(past < edges_ + 255 ? *past - thicknessMm : std::numeric_limits<double>::infinity(),
                                  past > edges_ ? thicknessMm - past[-1] : std::numeric_limits<double>::infinity());
  if (!(nearest > kEdgeMargin * std::max(1.0, std::fabs(thicknessMm)))) return BacklitGrey(light_, thicknessMm);
  return static_cast<uint8_t>(edges_ + 255 - past);
}

}  // namespace litho
