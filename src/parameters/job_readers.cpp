/*
 * Turns the typed texts about light, stock, machine and cut-out into numbers, or throws the
 * refusal that belongs to the text. Every reader goes through ReadTypedNumber and then tests its
 * own range, mostly as a negated comparison so that whatever fails to compare is refused too.
 * Lengths stay in the job's units except for the preview's and the machine's, which are converted
 * to millimetres after reading.
 */
#include "parameters/job_readers.h"

#include <cmath>

#include "base/checked_math.h"
#include "base/numeric_fields.h"
#include "parameters/option_values.h"

namespace litho {

bool ReadTypedNumber(const std::string& text, char separator, double& value) {
  // With a decimal comma both "0,5" and "0.5" are taken; the second try is skipped when the
  // separator is a point already.
  return StrictTextToFloat(text, separator, value) || (separator != '.' && StrictTextToFloat(text, '.', value));
}

namespace {

// The same, finite.
bool ReadFiniteNumber(const std::string& text, char separator, double& value) {
  return ReadTypedNumber(text, separator, value) && std::isfinite(value);
}

// A length typed, or its default in the job's units when the text is empty.
double ReadLength(const JobSettings& job, const std::string& text, double mm, double inches, const char* refusal) {
  // The default has a figure for each unit, not one converted from the other: 5 mm but 0.2 inch.
  // Only unreadable or infinite texts are refused here; the range is left to the caller.
  if (text.empty()) return job.inches ? inches : mm;
  double v = 0;
  if (!ReadFiniteNumber(text, job.decimalSeparator, v)) throw ToolpathOptionRefusal(refusal);
  return v;
}

}  // namespace

PreviewLight ReadPreviewLight(const JobSettings& job) {
  const char sep = job.decimalSeparator;
  PreviewLight light;
  light.inches = job.inches;
  const double toMm = job.inches ? kMillimetresPerInch : 1.0;
  const double depth = std::fabs(ReadJobNumber(job, &JobSettings::depthAtMaxBrightness));
  light.depthMm = depth * toMm;
  double transmittance = 0;
  if (!ReadTypedNumber(job.toolpath.transmittance, sep, transmittance) || !(transmittance > 0 && transmittance < 1)) {
    throw ToolpathOptionRefusal(kTransmittanceRefused);
  }
  light.transmittance = transmittance;
  double stock = 0;
  const std::string& s = job.toolpath.stockThickness;
  if (s.empty()) {
    // Added after the conversion, so it is 0.8 mm in an inch job too.
    light.stockMm = light.depthMm + 0.8;
  } else if (!ReadTypedNumber(s, sep, stock) || !(stock > depth)) {
    throw ToolpathOptionRefusal(kStockThicknessRefused);
  } else {
    light.stockMm = stock * toMm;
  }
  return light;
}

double ReadStockThickness(const JobSettings& job) {
  const char sep = job.decimalSeparator;
  const double depth = std::fabs(ReadJobNumber(job, &JobSettings::depthAtMaxBrightness));
  const std::string& s = job.toolpath.stockThickness;
  // The same 0.8 mm in the job's units, about 0.0315 inch. It is summed in extended precision and
  // rounded to a double once.
  if (s.empty()) return StoreDouble(Extended(depth) + (job.inches ? 0.8L / kMillimetresPerInch : 0.8L));
  double stock = 0;
  if (!ReadTypedNumber(s, sep, stock) || !(stock > depth) || !std::isfinite(stock)) {
    throw ToolpathOptionRefusal(kStockThicknessRefused);
  }
  return stock;
}

bool ReadMachineValue(const std::string& text, char separator, bool inches, double& millimetres) {
  double value = 0;
  if (!ReadTypedNumber(text, separator, value)) return false;
  // Tested after the conversion, since a finite number of inches can overflow once multiplied by
  // 25.4.
  const double mm = inches ? value * kMillimetresPerInch : value;
  // "0" and "-0" are not positive; the strict conversion reads no NaN.
  if (!(mm > 0) || !std::isfinite(mm)) return false;
  millimetres = mm;
  return true;
}

MachineNumbers ReadMachineNumbers(const JobSettings& job) {
  MachineNumbers machine;
  const auto read = [&job](const std::string& text, std::optional<double>& target, const char* refusal) {
    if (text.empty()) return;
    double mm = 0;
    if (!ReadMachineValue(text, job.decimalSeparator, job.inches, mm)) throw ToolpathOptionRefusal(refusal);
    target = mm;
  };
  read(job.toolpath.rapidRate, machine.rapidRate, kRapidRateRefused);
  read(job.toolpath.acceleration, machine.acceleration, kAccelerationRefused);
  machine.grblSettings = job.toolpath.grblSettings;
  return machine;
}

double CutOutDefaultDiameter(const JobSettings& job, double toolDiameter) {
  // A filled roughing diameter alone makes the job a roughing one. ReadRoughingValues checks the
  // other roughing texts as well, so a bad roughing stepover is refused here too.
  if (!job.toolpath.roughDiameter.empty()) {
    ToolpathOptionValues rough;
    ReadRoughingValues(job, rough);
    return rough.roughDiameter;
  }
  return std::fabs(toolDiameter);
}

double CutOutDefaultDiameter(const JobSettings& job, const ToolpathParameters& p) {
  return CutOutDefaultDiameter(job, p.numbers.toolDiameter);
}

CutOutValues ReadCutOutValues(const JobSettings& job, double defaultDiameter) {
  const ToolpathOptions& in = job.toolpath;
  CutOutValues v;
  v.frame = ReadLength(job, in.frame, 5, 0.2, kFrameRefused);
  if (!(v.frame >= 0)) throw ToolpathOptionRefusal(kFrameRefused);
  double tabs = 0;
  // The range and wholeness are settled before the cast to int: 4 passes, 2.5 and 101 do not.
  if (!ReadFiniteNumber(in.tabs, job.decimalSeparator, tabs) || !(tabs >= 0 && tabs <= 100) ||
      tabs != std::floor(tabs)) {
    throw ToolpathOptionRefusal(kTabsRefused);
  }
  v.tabs = static_cast<int>(tabs);
  v.tabWidth = ReadLength(job, in.tabWidth, 5, 0.2, kTabWidthRefused);
  if (!(v.tabWidth > 0)) throw ToolpathOptionRefusal(kTabWidthRefused);
  v.tabHeight = ReadLength(job, in.tabHeight, 1, 0.04, kTabHeightRefused);
  // A tab as high as the stock would not be cut at all: at a depth of 3 mm and no typed stock the
  // limit is 3.8 mm, itself refused.
  if (!(v.tabHeight > 0 && v.tabHeight < ReadStockThickness(job))) throw ToolpathOptionRefusal(kTabHeightRefused);
  v.diameter = in.cutOutDiameter.empty() ? defaultDiameter
                                         : ReadLength(job, in.cutOutDiameter, 0, 0, kCutOutDiameterRefused);
  // The caller's default passes the same test, so a tool diameter of 0 is refused here.
  if (!(v.diameter > 0) || !std::isfinite(v.diameter)) throw ToolpathOptionRefusal(kCutOutDiameterRefused);
  return v;
}

}  // namespace litho
