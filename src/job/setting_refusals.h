/*
 * Gives one fixed message for each kind of setting value that a run may turn down. As inline
 * constants they are one object each across the whole program, so the header can be included in
 * several places without clashing definitions. The limits are spelled out in the wording, and
 * nothing in the language ties them to the numbers in the settings table: when a limit moves, the
 * text and the row's range have to move together.
 */
#pragma once

// The run's refusals of the settings' values a run reads: one text each,
// which the readers throw (parameters/) and the table of settings names as
// each setting's refusal.

namespace litho {

inline constexpr const char* kStepoverRefused = "Stepover must be a number greater than 0\n\nConversion Aborted.";
inline constexpr const char* kVeeAngleRefused =
    "V Cutter Angle must be a number of degrees between 0 and 180\n\nConversion Aborted.";
// The upper limit hangs on another setting: with a Tool Diameter of 3 the largest radius is 1.5.
// The row's range can therefore state just the lower end.
inline constexpr const char* kTipRadiusRefused =
    "Tip Radius must be a number greater than 0 and no larger than half the Tool Diameter\n\nConversion Aborted.";
inline constexpr const char* kTaperAngleRefused =
    "Taper Angle must be a number of degrees per side between 0 and 45\n\nConversion Aborted.";
inline constexpr const char* kScallopRefused =
    "Scallop Height must be a number greater than 0\n\nConversion Aborted.";
inline constexpr const char* kTransmittanceRefused =
    "Transmittance must be a number between 0 and 1\n\nConversion Aborted.";
inline constexpr const char* kSpindleDelayRefused =
    "Spindle Delay must be a number of seconds from 0 to 3600\n\nConversion Aborted.";
inline constexpr const char* kStockThicknessRefused =
    "Stock Thickness must be a number greater than the Depth at max Brightness\n\nConversion Aborted.";
// "From ... to" goes with rows that mark both ends as included, "between" with rows that leave
// those marks unset.
inline constexpr const char* kGammaRefused = "Gamma must be a number from 0.01 to 100\n\nConversion Aborted.";
inline constexpr const char* kContrastRefused = "Contrast must be a number from 0 to 100\n\nConversion Aborted.";
inline constexpr const char* kBrightnessRefused = "Brightness must be a number from -1 to 1\n\nConversion Aborted.";
inline constexpr const char* kRoughDiameterRefused =
    "Roughing Cutter Diameter must be a number greater than 0\n\nConversion Aborted.";
inline constexpr const char* kRoughStepoverRefused =
    "Roughing Stepover must be a number greater than 0 and no larger than the Roughing Cutter Diameter"
    "\n\nConversion Aborted.";
inline constexpr const char* kRoughDepthOfCutRefused =
    "Roughing Depth of Cut must be a number greater than 0\n\nConversion Aborted.";
inline constexpr const char* kStockToLeaveRefused =
    "Stock to Leave must be a number from 0 up\n\nConversion Aborted.";
inline constexpr const char* kStripStepsRefused =
    "Strip Steps must be a whole number from 3 to 20\n\nConversion Aborted.";
// This text and the next end after their sentence, without the closing paragraph the others carry.
inline constexpr const char* kRapidRateRefused = "Rapid Rate must be a positive number";
inline constexpr const char* kAccelerationRefused = "Acceleration must be a positive number";
inline constexpr const char* kFrameRefused = "Frame must be a number not below 0\n\nConversion Aborted.";
inline constexpr const char* kTabsRefused = "Tabs must be a whole number from 0 to 100\n\nConversion Aborted.";
inline constexpr const char* kTabWidthRefused = "Tab Width must be a number greater than 0\n\nConversion Aborted.";
inline constexpr const char* kTabHeightRefused =
    "Tab Height must be a number greater than 0 and less than the Stock Thickness\n\nConversion Aborted.";
inline constexpr const char* kCutOutDiameterRefused =
    "Cut-Out Cutter Diameter must be a number greater than 0\n\nConversion Aborted.";

}  // namespace litho
