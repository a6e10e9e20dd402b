#include "simulation/backlight.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "parameters/option_values.h"

namespace litho {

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

double SrgbEncode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

}  // namespace litho
