#pragma once

#include <string>

#include "settings/ini_file.h"

namespace litho {

// The cutter-true options kept in Data.ini, in a section of their own beside
// the window's twelve settings. Values are kept as the texts typed; the
// cutter and the tone curve as their words ("none", "flat", "ball", "vee";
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
  // The cut-out program; empty lengths take their defaults.
  bool cutOut = false;
  std::string frame;
  std::string tabs = "4";
  std::string tabWidth;
  std::string tabHeight;
  std::string cutOutDiameter;

  bool operator==(const StoredToolpathOptions&) const = default;
};

// Reads the eleven keys, each with its default when missing; "SpindleOn" or
// "AutoOrient" that is not a whole number counts as missing. The cutter and
// tone words come back without the blanks around them, as the flags are
// read; the other texts as stored.
StoredToolpathOptions ReadToolpathOptions(IniFile& file);

// Writes the eleven keys in the order above, in one write of the file; the
// flags as "1" or "0". Raises IniWriteError when the file cannot be written
// (the file then keeps every old value).
void WriteToolpathOptions(IniFile& file, const StoredToolpathOptions& options);

}  // namespace litho
