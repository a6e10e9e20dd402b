#include "job/units.h"

#include <stdexcept>

#include "base/checked_math.h"
#include "base/numeric_fields.h"

namespace litho {

std::string UnitCaption(int fieldOrder, bool inches) {
  if (fieldOrder < 0 || fieldOrder >= kUnitFieldCount) {
    throw std::out_of_range("UnitCaption: no field " + std::to_string(fieldOrder));
  }
  const UnitField& f = kUnitFields[fieldOrder];
  return inches ? f.inchCaption : f.mmCaption;
}

std::string ConvertUnitsFieldText(const std::string& text, bool fromInches, char separator) {
  // Both directions multiply; the factor to inches is the reciprocal of the
  // double 25.4 kept in extended precision.
  static const Extended kToMillimetres = static_cast<Extended>(kMillimetresPerInch);
  static const Extended kToInches = 1.0L / static_cast<Extended>(kMillimetresPerInch);
  const double value = TextToFloatOrDefault(text, kUnitSwitchDefault, separator);
  const Extended product =
      static_cast<Extended>(value) * (fromInches ? kToMillimetres : kToInches);
  return FormatFixed(StoreDouble(product), kUnitSwitchDecimals, separator);
}

bool SwitchUnitFields(bool toInches, bool& unitsInInches, char separator,
                      const std::function<std::string(int)>& getText,
                      const std::function<void(int, const std::string&)>& setText) {
  if (toInches == unitsInInches) return false;
  for (int i = 0; i < kUnitFieldCount; ++i) {
    setText(i, ConvertUnitsFieldText(getText(i), unitsInInches, separator));
  }
  unitsInInches = toInches;
  return true;
}

}  // namespace litho
