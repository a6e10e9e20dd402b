#pragma once

#include <array>
#include <functional>
#include <string>

namespace litho {

// The window's units: RadioGroup1 item 0 is millimetres; every other item
// index (1, or -1 when nothing is selected) means inches.
inline bool UnitsIndexIsInches(int itemIndex) { return itemIndex != 0; }

inline constexpr int kUnitFieldCount = 9;

// The nine numeric fields in the order in which a units switch converts
// them, with their title labels and the titles for each unit.
struct UnitField {
  const char* control;     // the field, Edit3 .. Edit11
  const char* label;       // its title
  const char* mmCaption;
  const char* inchCaption;
};

inline constexpr std::array<UnitField, kUnitFieldCount> kUnitFields{{
    {"Edit3", "Label11", "Tool Diameter (mm)", "Tool Diameter (in)"},
    {"Edit4", "Label4", "Feedrate (mm/min)", "Feedrate (in/min)"},
    {"Edit5", "Label5", "Picture Bottom Left X (mm)", "Picture Bottom Left X (in)"},
    {"Edit6", "Label6", "Picture Bottom Left Y (mm)", "Picture Bottom Left Y (in)"},
    {"Edit7", "Label7", "Work Z (mm)", "Work Z (in)"},
    {"Edit8", "Label8", "Tool Clearance over Black Areas (mm)",
     "Tool Clearance over Black Areas (in)"},
    {"Edit9", "Label10", "Dimension (mm)", "Dimension (in)"},
    {"Edit10", "Label9", "Depth at max Brightness (mm)", "Depth at max Brightness (in)"},
    {"Edit11", "Label12", "Depth of Cut (mm)", "Depth of Cut (in)"},
}};

// The order in which the titles are set (indexes into kUnitFields):
// Label11, Label4, Label5, Label6, Label7, Label8, Label9, Label12, Label10.
inline constexpr std::array<int, kUnitFieldCount> kCaptionOrder{0, 1, 2, 3, 4, 5, 7, 8, 6};

// The title of field `fieldOrder` (0..8, kUnitFields order) for a unit.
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

// The conversion part of the units switch. When the unit of `itemIndex`
// differs from `unitsInInches`, converts the nine fields in kUnitFields
// order, each read through `getText(i)` and written through
// `setText(i, text)` before the next is read, and then sets `unitsInInches`
// to the new unit. A conversion that overflows raises; the fields before
// the failing one stay converted and `unitsInInches` is left unchanged.
// Returns true when the fields were converted. The caller then sets the
// titles for `unitsInInches`.
bool SwitchUnitFields(int itemIndex, bool& unitsInInches, char separator,
                      const std::function<std::string(int)>& getText,
                      const std::function<void(int, const std::string&)>& setText);

}  // namespace litho
