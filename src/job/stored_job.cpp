#include "job/stored_job.h"

#include <stdexcept>

#include "settings/ini_file.h"

namespace litho {

StoredSettings StoredSettingsOfJob(const JobSettings& job) {
  StoredSettings stored;
  for (int i = 0; i < kStoredFieldCount; ++i) stored.fields[i] = job.*kJobFieldTexts[i];
  stored.width = job.widthSpecified;
  stored.allowRapid = job.allowRapidTraverse;
  stored.units = job.inches ? 1 : 0;
  return stored;
}

void ApplyStoredSettings(const StoredSettings& stored, JobSettings& job) {
  for (int i = 0; i < kStoredFieldCount; ++i) job.*kJobFieldTexts[i] = stored.fields[i];
  job.widthSpecified = stored.width;
  job.allowRapidTraverse = stored.allowRapid;
  job.inches = UnitsAreInches(stored.units);
}

JobSettings FirstStartJob(char separator) {
  JobSettings job;
  ApplyStoredSettings(DefaultStoredSettings(separator), job);
  job.decimalSeparator = separator;
  return job;
}

void ApplySettingsFileToJob(const std::string& path, JobSettings& job) {
  IniFile file(path);
  std::string why;
  if (!file.Readable(&why)) {
    throw std::runtime_error("Cannot read settings file " + path + ": " + why);
  }
  if (!file.HoldsText()) throw std::runtime_error(path + " is not a settings file: it is not text");
  // Each key missing from the file keeps the job's own value.
  ApplyStoredSettings(ReadStoredSettings(file, StoredSettingsOfJob(job)), job);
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
  o.autoOrient = stored.autoOrient;
  o.rapidRate = stored.rapidRate;
  o.acceleration = stored.acceleration;
  o.spindleDelay = stored.spindleDelay;
  o.cutOut = stored.cutOut;
  o.frame = stored.frame;
  o.tabs = stored.tabs;
  o.tabWidth = stored.tabWidth;
  o.tabHeight = stored.tabHeight;
  o.cutOutDiameter = stored.cutOutDiameter;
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
  s.autoOrient = options.autoOrient;
  s.rapidRate = options.rapidRate;
  s.acceleration = options.acceleration;
  s.spindleDelay = options.spindleDelay;
  s.cutOut = options.cutOut;
  s.frame = options.frame;
  s.tabs = options.tabs;
  s.tabWidth = options.tabWidth;
  s.tabHeight = options.tabHeight;
  s.cutOutDiameter = options.cutOutDiameter;
  return s;
}

}  // namespace litho
