#pragma once

#include <string>

#include "settings/ini_file.h"

namespace litho {

// The cutter-true options kept in Data.ini, in a section of their own beside
// the window's twelve settings. Values are kept as the texts typed; the
// cutter and the tone curve as their words ("none", "flat", "ball", "vee",
// "tapered";
// "linear", "light").
inline constexpr const char* kToolpathOptionsSection = "Toolpath Options";

inline constexpr const char* kStepoverKey = "Stepover";
inline constexpr const char* kCutterKey = "Cutter";
inline constexpr const char* kVeeAngleKey = "VeeAngle";
inline constexpr const char* kToneKey = "Tone";
inline constexpr const char* kStockThicknessKey = "StockThickness";
inline constexpr const char* kTransmittanceKey = "Transmittance";
inline constexpr const char* kSpindleOnKey = "SpindleOn";
inline constexpr const char* kAutoOrientKey = "AutoOrient";
inline constexpr const char* kRapidRateKey = "RapidRate";
inline constexpr const char* kAccelerationKey = "Acceleration";
inline constexpr const char* kSpindleDelayKey = "SpindleDelay";
inline constexpr const char* kGammaKey = "Gamma";
inline constexpr const char* kContrastKey = "Contrast";
inline constexpr const char* kBrightnessKey = "Brightness";
inline constexpr const char* kStripStepsKey = "StripSteps";
// The path of a GRBL `$$` listing for the machining time; written only once
// it was given, so that a file without it keeps its bytes.
inline constexpr const char* kGrblSettingsKey = "GrblSettings";
inline constexpr const char* kFinishKey = "Finish";
inline constexpr const char* kTipRadiusKey = "TipRadius";
inline constexpr const char* kTaperAngleKey = "TaperAngle";
inline constexpr const char* kScallopKey = "Scallop";
inline constexpr const char* kRoughDiameterKey = "RoughDiameter";
inline constexpr const char* kRoughStepoverKey = "RoughStepover";
inline constexpr const char* kRoughDepthOfCutKey = "RoughDepthOfCut";
inline constexpr const char* kStockToLeaveKey = "StockToLeave";
inline constexpr const char* kCutOutKey = "CutOut";
inline constexpr const char* kFrameKey = "Frame";
inline constexpr const char* kTabsKey = "Tabs";
inline constexpr const char* kTabWidthKey = "TabWidth";
inline constexpr const char* kTabHeightKey = "TabHeight";
inline constexpr const char* kCutOutDiameterKey = "CutOutDiameter";

// Default-constructed, it holds the values used for missing keys: every
// option off.
struct StoredToolpathOptions {
  std::string stepover;
  std::string cutter = "none";
  std::string veeAngle = "90";
  std::string tone = "linear";
  std::string stockThickness;
  std::string transmittance = "0.5";
  bool spindleOn = false;
  bool autoOrient = false;
  std::string rapidRate;     // empty: the default machine's
  std::string acceleration;  // empty: the default machine's
  std::string spindleDelay = "3";
  std::string gamma = "2.2";
  std::string contrast = "1";
  std::string brightness = "0";
  std::string stripSteps = "10";
  std::string grblSettings;  // empty: none
  std::string finish = "x";  // "x", "y" or "xy"
  std::string tipRadius;   // a tapered cutter's
  std::string taperAngle;  // a tapered cutter's, degrees per side
  std::string scallop;     // empty: the stepover is used
  std::string roughDiameter;    // empty: no roughing
  std::string roughStepover;    // empty: 40 % of the roughing diameter
  std::string roughDepthOfCut;  // empty: the depth of cut
  std::string stockToLeave;     // empty: 0.3 mm, 0.012 in
  // The cut-out program; empty lengths take their defaults.
  bool cutOut = false;
  std::string frame;
  std::string tabs = "4";
  std::string tabWidth;
  std::string tabHeight;
  std::string cutOutDiameter;

  bool operator==(const StoredToolpathOptions&) const = default;
};

// Reads the keys, each with its default when missing; "SpindleOn" or
// "AutoOrient" that is not a whole number counts as missing. The cutter,
// tone and finish words come back without the blanks around them, as the flags are
// read; the other texts as stored.
StoredToolpathOptions ReadToolpathOptions(IniFile& file);

// Writes the keys in the order above, in one write of the file (the tip
// radius, taper angle, scallop, roughing and GRBL settings keys only when not empty or
// already in the file, so a file that never had them keeps its bytes); the
// flags as "1" or "0". Raises IniWriteError when the file cannot be written
// (the file then keeps every old value).
void WriteToolpathOptions(IniFile& file, const StoredToolpathOptions& options);

}  // namespace litho
