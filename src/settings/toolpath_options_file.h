#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"

namespace litho {

// The cutter-true options kept in Data.ini, in a section of their own beside
// the window's twelve settings, under these keys. Values are kept as the
// texts typed, the choices as their words and the flags as "1" or "0"; how
// each key is read and when it is written is the job's table of settings
// (job/setting_table.h, job/stored_job.h).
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
// The path of a GRBL `$$` listing for the machining time.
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

// A word of the file without the blanks (spaces, tabs) around it, as a
// whole number of the file is read: "Cutter = vee" names the V cutter.
std::string StoredWord(const std::string& text);

// A key of a section to write, its text, and when it is written. The keys
// of one group (any number but 0) are written together, and only when one
// of them holds a text other than its `unset` text or the file holds one of
// them already: the file of a user who never used them keeps its bytes, and
// one that had them has them cleared. Keys of group 0 are always written.
struct StoredEntry {
  std::string_view key;
  std::string_view text;
  int group = 0;
  std::string_view unset;
};

// Writes those of the entries that are to be written, in their order, in
// one write of the file. Raises IniWriteError when the file cannot be
// written (the file then keeps every old value).
void WriteStoredEntries(IniFile& file, const std::string& section, const std::vector<StoredEntry>& entries);

}  // namespace litho
