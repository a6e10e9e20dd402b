#include "toolpath/light_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/numeric_fields.h"
#include "picture/picture_loader.h"
#include "toolpath/calibration_strip.h"
#include "parameters/option_values.h"

namespace litho {

namespace {

// Sorted values without their lowest and highest quarters, averaged.
double TrimmedMean(std::vector<double>& values) {
  std::sort(values.begin(), values.end());
  const size_t cut = values.size() / 4;
  long double sum = 0;
  for (size_t i = cut; i < values.size() - cut; ++i) sum += values[i];
  return static_cast<double>(sum / static_cast<long double>(values.size() - 2 * cut));
}

std::string Percent(double fraction) { return FormatFixed(fraction * 100, 1, '.') + " %"; }

// "cell 3 (2.1000 mm)": a cell as the header of the strip's program lists it.
std::string CellName(int k, double thickness, bool inches) {
  return "cell " + std::to_string(k + 1) + " (" + FormatFixed(thickness, 4, '.') + (inches ? " in)" : " mm)");
}

// The share of the light a photo keeps at a reading's place, for a fall of
// `vignette` at the photo's ends; all of it for a meter's reading.
long double Fall(const LightSample& s, long double vignette) {
  return std::isfinite(s.position) ? 1 - vignette * s.position * s.position : 1;
}

// Stray light beyond this share of the brightest reading is not believed:
// over a strip that passes much of the light it would trade off against the
// transmittance.
constexpr long double kMostStray = 0.05L;

struct Trial {
  double sum = std::numeric_limits<double>::infinity();
  double scale = 0, stray = 0;
};

// The weighted least squares of scale and stray (from 0 to kMostStray of
// the brightest reading) for the decay u (T1 = e^-u) and a vignetting;
// the sum of squared relative errors, infinite when the scale would not be
// positive.
Trial TryDecay(const std::vector<LightSample>& s, double thinnest, long double u, long double vignette = 0) {
  long double see = 0, se = 0, sw = 0, sle = 0, sl = 0;
  std::vector<long double> e(s.size());
  for (size_t k = 0; k < s.size(); ++k) {
    // Vignetting (light falling as 1 - v x position^2 towards the photo's
    // ends) is a factor on the model: here it is folded into the weight
    // and the scale of each reading.
    const long double fall = Fall(s[k], vignette);
    e[k] = fall * std::exp(-u * (static_cast<long double>(s[k].thickness) - thinnest));
    const long double w = 1.0L / (static_cast<long double>(s[k].light) * s[k].light);
    see += w * e[k] * e[k];
    se += w * e[k] * fall;
    sw += w * fall * fall;
    sle += w * s[k].light * e[k];
    sl += w * s[k].light * fall;
  }
  long double a = 0, c = 0;
  const long double det = see * sw - se * se;
  if (det > 0) {
    a = (sle * sw - se * sl) / det;
    c = (see * sl - se * sle) / det;
  }
  long double brightest = 0;
  for (const LightSample& x : s) brightest = std::max<long double>(brightest, x.light);
  if (!(det > 0) || c < 0 || c > kMostStray * brightest) {
    // The stray light held at its bound: the scale alone fitted.
    c = det > 0 && c > 0 ? kMostStray * brightest : 0;
    a = (sle - c * se) / see;
  }
  Trial t;
  if (!(a > 0)) return t;
  long double sum = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    const long double fall = Fall(s[k], vignette);
    const long double r = (s[k].light - a * e[k] - c * fall) / s[k].light;
    sum += r * r;
  }
  t.sum = static_cast<double>(sum);
  t.scale = static_cast<double>(a * std::exp(u * thinnest));
  t.stray = static_cast<double>(c);
  return t;
}

}  // namespace

double LinearFromSrgb(int sample) {
  const double c = sample / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::vector<double> MeasureCells(const PictureRaster& photo, int cells) {
  if (photo.Empty() || cells < 1 || photo.width < 4 * cells || photo.height < 4) {
    throw LightFitError("The photo is too small: it needs at least 4 pixels across each of the " +
                        std::to_string(cells) + " cells and 4 down");
  }
  std::array<double, 256> linear{};
  for (int i = 0; i < 256; ++i) linear[static_cast<size_t>(i)] = LinearFromSrgb(i);
  const int y0 = photo.height / 4, y1 = photo.height - photo.height / 4;
  std::vector<double> light;
  std::vector<double> values;
  for (int k = 0; k < cells; ++k) {
    const int x0 = static_cast<int>(int64_t(k) * photo.width / cells);
    const int x1 = static_cast<int>(int64_t(k + 1) * photo.width / cells);
    const int mx0 = x0 + (x1 - x0) / 4, mx1 = x1 - (x1 - x0) / 4;
    values.clear();
    size_t saturated = 0, black = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = mx0; x < mx1; ++x) {
        const uint32_t c = photo.At(x, y);
        const int r = int(c & 0xFF), g = int((c >> 8) & 0xFF), b = int((c >> 16) & 0xFF);
        if (r == 255 || g == 255 || b == 255) ++saturated;
        if (std::max({r, g, b}) <= 1) ++black;
        values.push_back(0.2126 * linear[size_t(r)] + 0.7152 * linear[size_t(g)] + 0.0722 * linear[size_t(b)]);
      }
    }
    const std::string cell = "Cell " + std::to_string(k + 1) + " of " + std::to_string(cells);
    if (saturated * 50 > values.size()) {
      throw LightFitError(cell + " is saturated: " + Percent(double(saturated) / values.size()) +
                          " of its middle is at full white, so its light cannot be measured. "
                          "Take the photo with a shorter exposure or a dimmer light.");
    }
    const double mean = TrimmedMean(values);
    if (black * 50 > values.size() || !(mean >= 0.003)) {
      throw LightFitError(cell + " is too dark to measure (its light is " + Percent(mean) +
                          " of full white). Take the photo with a longer exposure or a brighter light.");
    }
    light.push_back(mean);
  }
  return light;
}

LightFit FitTransmittance(std::vector<LightSample> s) {
  if (s.size() < 3) throw LightFitError("At least 3 readings are needed to fit the transmittance");
  for (const LightSample& x : s) {
    if (!(x.light > 0) || !std::isfinite(x.light)) throw LightFitError("A light reading is not above 0");
    if (!std::isfinite(x.thickness)) throw LightFitError("A thickness is not a number");
  }
  std::stable_sort(s.begin(), s.end(), [](const LightSample& a, const LightSample& b) { return a.thickness < b.thickness; });
  for (size_t k = 1; k < s.size(); ++k) {
    if (!(s[k].thickness > s[k - 1].thickness)) {
      throw LightFitError("Two readings have the same thickness, " + FormatFixed(s[k].thickness, 4, '.') + " mm");
    }
    if (!std::isfinite(s[k].position) && !(s[k].light < s[k - 1].light)) {
      throw LightFitError("The light does not fall as the stock gets thicker: " + FormatFixed(s[k].thickness, 4, '.') +
                          " mm passes no less than " + FormatFixed(s[k - 1].thickness, 4, '.') + " mm");
    }
  }
  const double thinnest = s.front().thickness;
  // The decay u = -ln T1 over a grid from T1 = 0.99999 to 0.000006, then
  // narrowed down around the best by golden sections.
  constexpr int kGrid = 1200;
  const long double lo = std::log(1e-5L), hi = std::log(12.0L);
  auto decayAt = [&](int i) { return std::exp(lo + (hi - lo) * i / kGrid); };
  // Vignetting is fitted too when every reading has its place in the photo
  // and there are readings enough for four numbers: the falls from 0 to
  // 20 % at the photo's ends in steps of 0.5 %, each with its best decay.
  bool placed = s.size() >= 5;
  for (const LightSample& x : s) placed = placed && std::isfinite(x.position);
  const int falls = placed ? 40 : 0;
  long double bestU = 0, bestV = 0;
  double bestOverall = std::numeric_limits<double>::infinity();
  for (int f = 0; f <= falls; ++f) {
    const long double v = 0.005L * f;
    int best = 0;
    double bestSum = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= kGrid; ++i) {
      const double sum = TryDecay(s, thinnest, decayAt(i), v).sum;
      if (sum < bestSum) {
        bestSum = sum;
        best = i;
      }
    }
    if (!std::isfinite(bestSum)) continue;
    long double a = std::log(decayAt(std::max(best - 1, 0))), b = std::log(decayAt(std::min(best + 1, kGrid)));
    const long double ratio = (std::sqrt(5.0L) - 1) / 2;
    auto sumAt = [&](long double w) { return TryDecay(s, thinnest, std::exp(w), v).sum; };
    long double c = b - ratio * (b - a), d = a + ratio * (b - a);
    double fc = sumAt(c), fd = sumAt(d);
    for (int i = 0; i < 100; ++i) {
      if (fc < fd) {
        b = d, d = c, fd = fc, c = b - ratio * (b - a), fc = sumAt(c);
      } else {
        a = c, c = d, fc = fd, d = a + ratio * (b - a), fd = sumAt(d);
      }
    }
    const long double u = std::exp((a + b) / 2);
    const double sum = sumAt((a + b) / 2);
    if (sum < bestOverall) {
      bestOverall = sum;
      bestU = u;
      bestV = v;
    }
  }
  if (!std::isfinite(bestOverall)) throw LightFitError("The readings cannot be fitted");
  const long double u = bestU;
  const Trial t = TryDecay(s, thinnest, u, bestV);
  LightFit fit;
  fit.transmittance = static_cast<double>(std::exp(-u));
  fit.scale = t.scale;
  fit.stray = t.stray;
  fit.residual = std::sqrt(t.sum / s.size());
  fit.vignetting = static_cast<double>(bestV);
  const double thinnestLight = t.scale * std::pow(fit.transmittance, thinnest) + t.stray;
  fit.strayShare = thinnestLight > 0 ? t.stray / thinnestLight : 0;
  return fit;
}

std::vector<LightSample> ReadLightCsv(const std::string& fileName, bool inches) {
  // A strip's readings take a few lines: a file that is not a plain file
  // (a FIFO, a device) or is larger than a megabyte is not read at all.
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error)) throw LightFitError("Cannot read " + fileName);
  const uintmax_t size = std::filesystem::file_size(fileName, error);
  if (error || size > (1u << 20)) throw LightFitError(fileName + " is too large for a strip's readings");
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw LightFitError("Cannot read " + fileName);
  std::vector<LightSample> samples;
  std::string line;
  int number = 0;
  bool anyRead = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t comma = line.find(',');
    auto trim = [](std::string t) {
      const size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
    };
    double thickness = 0, light = 0;
    const bool read = comma != std::string::npos && line.find(',', comma + 1) == std::string::npos &&
                      StrictTextToFloat(trim(line.substr(0, comma)), '.', thickness) &&
                      StrictTextToFloat(trim(line.substr(comma + 1)), '.', light);
    if (!read) {
      if (!anyRead && !std::isdigit(static_cast<unsigned char>(line[first])) && line[first] != '-' && line[first] != '.') {
        anyRead = true;  // a title line
        continue;
      }
      throw LightFitError(fileName + " line " + std::to_string(number) +
                          " is not \"thickness,brightness\" in plain numbers with a point");
    }
    anyRead = true;
    samples.push_back({inches ? thickness * kMillimetresPerInch : thickness, light});
  }
  return samples;
}

LightFit FitLightFromFile(const std::string& fileName, const RunJob& job) {
  std::string lower = LowerCaseText(fileName);
  auto endsWith = [&](const char* end) {
    const std::string e(end);
    return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
  };
  if (endsWith(".csv")) return FitTransmittance(ReadLightCsv(fileName, job.inches));
  if (!endsWith(".png") && !endsWith(".jpg") && !endsWith(".jpeg")) {
    throw LightFitError("The photo's name must end in .png, .jpg or .jpeg, or the readings' in .csv");
  }
  const StripLayout strip = job.strip.Get();
  PictureRaster photo;
  LoadPicture(fileName, photo);
  const std::vector<double> light = MeasureCells(photo, strip.cells);
  // Left to right the cells get thinner, so each must pass more light.
  bool falling = true;
  for (int k = 1; k < strip.cells; ++k) falling = falling && light[size_t(k)] < light[size_t(k - 1)];
  if (falling) {
    throw LightFitError("The cells get darker from left to right: the photo seems turned round. The thickest cell, "
                        "cell 1, must be at the left.");
  }
  // A cell may fall short of its neighbour by what vignetting takes at the
  // photo's ends, but no more.
  constexpr double kVignettingStep = 0.97;
  for (int k = 1; k < strip.cells; ++k) {
    if (!(light[size_t(k)] > light[size_t(k - 1)] * kVignettingStep)) {
      throw LightFitError("The cells do not get brighter as they get thinner: " +
                          CellName(k, strip.thickness[size_t(k)], job.inches) + " is darker than " +
                          CellName(k - 1, strip.thickness[size_t(k - 1)], job.inches) +
                          ". The photo must be cropped to the strip, its cells in the order cut, and lit evenly "
                          "from behind; --strip-steps must be the strip's.");
    }
  }
  std::vector<LightSample> samples;
  const double toMm = job.inches ? kMillimetresPerInch : 1;
  for (int k = 0; k < strip.cells; ++k) {
    const double position = (k + 0.5) / strip.cells * 2 - 1;
    samples.push_back({strip.thickness[size_t(k)] * toMm, light[size_t(k)], position});
  }
  return FitTransmittance(samples);
}

std::string TransmittanceText(double transmittance) {
  std::string text = FormatFixed(transmittance, 3, '.');
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) text.pop_back();
  return text;
}

std::string LightFitReport(const LightFit& fit, const RunJob& job) {
  const double depth = std::fabs(job.numbers.depthAtMaxBrightness);
  const double depthMm = job.inches ? depth * kMillimetresPerInch : depth;
  const double contrast = std::pow(fit.transmittance, -depthMm);
  const std::string t = TransmittanceText(fit.transmittance);
  std::string report = "Transmittance = " + t + " per mm\n";
  report += "Residual = " + Percent(fit.residual) + " of the light (root mean square over the cells)\n";
  report += "Stray light = " + Percent(fit.strayShare) + " of the brightest cell's light\n";
  if (fit.vignetting > 0) report += "Vignetting = " + Percent(fit.vignetting) + " of the light lost at the photo's ends\n";
  report += "Contrast the stock can show = " + FormatFixed(contrast, contrast < 10 ? 2 : 1, '.') + " : 1 (over " +
            FormatGeneral(depthMm, '.') + " mm of depth)\n";
  report += "Use: --transmittance=" + t + "\n";
  return report;
}

}  // namespace litho
