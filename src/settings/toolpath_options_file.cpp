#include "settings/toolpath_options_file.h"

#include <optional>
#include <string>
#include <vector>

namespace litho {

namespace {

// A word without the blanks (spaces, tabs) around it, as a whole number of
// the file is read: "Cutter = vee" names the V cutter.
std::string WithoutBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

StoredToolpathOptions ReadToolpathOptions(IniFile& file) {
  const StoredToolpathOptions d;
  const char* s = kToolpathOptionsSection;
  StoredToolpathOptions o;
  o.stepover = file.ReadString(s, kStepoverKey, d.stepover);
  o.cutter = WithoutBlanks(file.ReadString(s, kCutterKey, d.cutter));
  o.veeAngle = file.ReadString(s, kVeeAngleKey, d.veeAngle);
  o.tone = WithoutBlanks(file.ReadString(s, kToneKey, d.tone));
  o.stockThickness = file.ReadString(s, kStockThicknessKey, d.stockThickness);
  o.transmittance = file.ReadString(s, kTransmittanceKey, d.transmittance);
  o.spindleOn = file.ReadBool(s, kSpindleOnKey, d.spindleOn);
  o.autoOrient = file.ReadBool(s, kAutoOrientKey, d.autoOrient);
  o.rapidRate = file.ReadString(s, kRapidRateKey, d.rapidRate);
  o.acceleration = file.ReadString(s, kAccelerationKey, d.acceleration);
  o.spindleDelay = file.ReadString(s, kSpindleDelayKey, d.spindleDelay);
  o.gamma = file.ReadString(s, kGammaKey, d.gamma);
  o.contrast = file.ReadString(s, kContrastKey, d.contrast);
  o.brightness = file.ReadString(s, kBrightnessKey, d.brightness);
  o.stripSteps = file.ReadString(s, kStripStepsKey, d.stripSteps);
  o.grblSettings = file.ReadString(s, kGrblSettingsKey, d.grblSettings);
  o.finish = WithoutBlanks(file.ReadString(s, kFinishKey, d.finish));
  o.tipRadius = file.ReadString(s, kTipRadiusKey, d.tipRadius);
  o.taperAngle = file.ReadString(s, kTaperAngleKey, d.taperAngle);
  o.scallop = file.ReadString(s, kScallopKey, d.scallop);
  o.roughDiameter = file.ReadString(s, kRoughDiameterKey, d.roughDiameter);
  o.roughStepover = file.ReadString(s, kRoughStepoverKey, d.roughStepover);
  o.roughDepthOfCut = file.ReadString(s, kRoughDepthOfCutKey, d.roughDepthOfCut);
  o.stockToLeave = file.ReadString(s, kStockToLeaveKey, d.stockToLeave);
  o.cutOut = file.ReadBool(s, kCutOutKey, d.cutOut);
  o.frame = file.ReadString(s, kFrameKey, d.frame);
  o.tabs = file.ReadString(s, kTabsKey, d.tabs);
  o.tabWidth = file.ReadString(s, kTabWidthKey, d.tabWidth);
  o.tabHeight = file.ReadString(s, kTabHeightKey, d.tabHeight);
  o.cutOutDiameter = file.ReadString(s, kCutOutDiameterKey, d.cutOutDiameter);
  return o;
}

namespace {

// The cut-out's keys go into the file once one of them is set or the file
// holds them already: a file of a user who never asked for a cut-out stays
// as it was.
void AddCutOutEntries(IniFile& file, const StoredToolpathOptions& o, std::vector<IniFile::Entry>& entries) {
  const StoredToolpathOptions d;
  const std::vector<std::string> keys = {kCutOutKey,   kFrameKey,     kTabsKey,
                                         kTabWidthKey, kTabHeightKey, kCutOutDiameterKey};
  bool present = false;
  for (const std::optional<std::string>& v : file.ReadStrings(kToolpathOptionsSection, keys)) present |= v.has_value();
  const bool set = o.cutOut != d.cutOut || o.frame != d.frame || o.tabs != d.tabs || o.tabWidth != d.tabWidth ||
                   o.tabHeight != d.tabHeight || o.cutOutDiameter != d.cutOutDiameter;
  if (!present && !set) return;
  entries.insert(entries.end(), {{kCutOutKey, o.cutOut ? "1" : "0"},
                                 {kFrameKey, o.frame},
                                 {kTabsKey, o.tabs},
                                 {kTabWidthKey, o.tabWidth},
                                 {kTabHeightKey, o.tabHeight},
                                 {kCutOutDiameterKey, o.cutOutDiameter}});
}

}  // namespace

void WriteToolpathOptions(IniFile& file, const StoredToolpathOptions& o) {
  // One write of the file: it holds every key or, when it cannot be
  // written, none of them.
  std::vector<IniFile::Entry> entries{{kStepoverKey, o.stepover},
                                        {kCutterKey, o.cutter},
                                        {kVeeAngleKey, o.veeAngle},
                                        {kToneKey, o.tone},
                                        {kStockThicknessKey, o.stockThickness},
                                        {kTransmittanceKey, o.transmittance},
                                        {kSpindleOnKey, o.spindleOn ? "1" : "0"},
                                        {kAutoOrientKey, o.autoOrient ? "1" : "0"},
                                        {kRapidRateKey, o.rapidRate},
                                        {kAccelerationKey, o.acceleration},
                                        {kSpindleDelayKey, o.spindleDelay},
                                        {kGammaKey, o.gamma},
                                        {kContrastKey, o.contrast},
                                        {kBrightnessKey, o.brightness},
                                        {kStripStepsKey, o.stripSteps},
                                        {kFinishKey, o.finish}};
  // The tapered cutter's numbers, the scallop height, the roughing values
  // and the GRBL settings' path only when given or already in the file (to
  // clear it there): a file of a user who never used them keeps its bytes.
  const std::vector<IniFile::Entry> added{{kTipRadiusKey, o.tipRadius},
                                          {kTaperAngleKey, o.taperAngle},
                                          {kScallopKey, o.scallop},
                                          {kRoughDiameterKey, o.roughDiameter},
                                          {kRoughStepoverKey, o.roughStepover},
                                          {kRoughDepthOfCutKey, o.roughDepthOfCut},
                                          {kStockToLeaveKey, o.stockToLeave},
                                          {kGrblSettingsKey, o.grblSettings}};
  std::vector<std::string> addedKeys;
  for (const IniFile::Entry& e : added) addedKeys.emplace_back(e.key);
  const std::vector<std::optional<std::string>> present = file.ReadStrings(kToolpathOptionsSection, addedKeys);
  for (size_t i = 0; i < added.size(); ++i) {
    if (!added[i].value.empty() || present[i]) entries.push_back(added[i]);
  }
  AddCutOutEntries(file, o, entries);
  file.Update(kToolpathOptionsSection, entries);
}

}  // namespace litho
