#pragma once

#include <array>
#include <functional>
#include <string>

#include "settings/lithophane_settings.h"

namespace litho {

// Millimetres in an inch, the double 25.4: every conversion between the
// units takes it.
inline constexpr double kMillimetresPerInch = 25.4;

// The nine numeric fields in the order of the stored settings, which is the
// order in which a units switch converts them, with their titles for each
// unit.
inline constexpr int kUnitFieldCount = kStoredFieldCount;

struct UnitField {
  const char* mmCaption;
  const char* inchCaption;
};

inline constexpr std::array<UnitField, kUnitFieldCount> kUnitFields{{
    {"Tool Diameter (mm)", "Tool Diameter (in)"},
    {"Feedrate (mm/min)", "Feedrate (in/min)"},
    {"Picture Bottom Left X (mm)", "Picture Bottom Left X (in)"},
    {"Picture Bottom Left Y (mm)", "Picture Bottom Left Y (in)"},
    {"Work Z (mm)", "Work Z (in)"},
    {"Tool Clearance over Black Areas (mm)", "Tool Clearance over Black Areas (in)"},
    {"Dimension (mm)", "Dimension (in)"},
    {"Depth at max Brightness (mm)", "Depth at max Brightness (in)"},
    {"Depth of Cut (mm)", "Depth of Cut (in)"},
}};

// The order in which the titles are set: the dimension's, which sits apart
// from the other fields, last.
inline constexpr std::array<int, kUnitFieldCount> kCaptionOrder{
    field::kToolDiameter, field::kFeedrate, field::kBottomLeftX,
    field::kBottomLeftY,  field::kWorkZ,    field::kClearance,
    field::kDepthAtMaxBrightness, field::kDepthOfCut, field::kDimension};

// The title of field `fieldOrder` (field::, 0..8) for a unit.
std::string UnitCaption(int fieldOrder, bool inches);

// An empty or unreadable field counts as this many of the unit being left.
inline constexpr double kUnitSwitchDefault = 3;
inline constexpr int kUnitSwitchDecimals = 4;

// Converts one field's text to the other unit: the number read with
// TextToFloatOrDefault (default 3), multiplied in extended precision by 25.4
// (from inches) or by the extended reciprocal of 25.4 (from millimetres),
// rounded to a double and formatted with 4 decimals. A product beyond the
// range of a double raises FloatingPointError "Floating point overflow".
std::string ConvertUnitsFieldText(const std::string& text, bool fromInches, char separator);

// The conversion part of the units switch. When the unit chosen (`toInches`)
// differs from `unitsInInches`, converts the nine fields in kUnitFields
// order, each read through `getText(i)` and written through
// `setText(i, text)` before the next is read, and then sets `unitsInInches`
// to the new unit. A conversion that overflows raises; the fields before
// the failing one stay converted and `unitsInInches` is left unchanged.
// Returns true when the fields were converted. The caller then sets the
// titles for `unitsInInches`.
bool SwitchUnitFields(bool toInches, bool& unitsInInches, char separator,
                      const std::function<std::string(int)>& getText,
                      const std::function<void(int, const std::string&)>& setText);

}  // namespace litho
