#include "job/stored_job.h"

#include <stdexcept>

#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"

namespace litho {

void ApplySettingsFileToJob(const std::string& path, JobSettings& job) {
  IniFile file(path);
  std::string why;
  if (!file.Readable(&why)) {
    throw std::runtime_error("Cannot read settings file " + path + ": " + why);
  }
  std::string* texts[kStoredFieldCount] = {
      &job.toolDiameter, &job.feedrate, &job.bottomLeftX,
      &job.bottomLeftY,  &job.workZ,    &job.clearance,
      &job.dimension,    &job.depthAtMaxBrightness, &job.depthOfCut};
  for (int i = 0; i < kStoredFieldCount; ++i) {
    *texts[i] = file.ReadString(kSettingsSection, kStoredFieldKeys[i].key, *texts[i]);
  }
  job.widthSpecified = file.ReadBool(kSettingsSection, kWidthKey, job.widthSpecified);
  job.allowRapidTraverse =
      file.ReadBool(kSettingsSection, kAllowRapidTraverseKey, job.allowRapidTraverse);
  job.inches = ClampUnitsIndex(file.ReadInteger(kSettingsSection, kUnitsKey, job.inches ? 1 : 0)) != 0;
  try {
    job.toolpath = ToolpathOptionsFromStored(ReadToolpathOptions(file));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("Settings file " + path + ": " + e.what());
  }
}

ToolpathOptions ToolpathOptionsFromStored(const StoredToolpathOptions& stored) {
  ToolpathOptions o;
  if (!ParseCutterKind(stored.cutter, o.cutter)) {
    throw std::runtime_error(std::string(kCutterKey) + " \"" + stored.cutter + "\" is not none, flat, ball or vee");
  }
  if (!ParseToneCurve(stored.tone, o.tone)) {
    throw std::runtime_error(std::string(kToneKey) + " \"" + stored.tone + "\" is not linear or light");
  }
  o.stepover = stored.stepover;
  o.veeAngle = stored.veeAngle;
  o.stockThickness = stored.stockThickness;
  o.transmittance = stored.transmittance;
  o.spindleOn = stored.spindleOn;
  return o;
}

StoredToolpathOptions StoredFromToolpathOptions(const ToolpathOptions& options) {
  StoredToolpathOptions s;
  s.stepover = options.stepover;
  s.cutter = CutterKindWord(options.cutter);
  s.veeAngle = options.veeAngle;
  s.tone = ToneCurveWord(options.tone);
  s.stockThickness = options.stockThickness;
  s.transmittance = options.transmittance;
  s.spindleOn = options.spindleOn;
  return s;
}

}  // namespace litho
