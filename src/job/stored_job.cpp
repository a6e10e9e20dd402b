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
    throw std::runtime_error(std::string(kCutterKey) + " \"" + stored.cutter + "\" is not " + CutterWordList());
  }
  if (!ParseToneCurve(stored.tone, o.tone)) {
    throw std::runtime_error(std::string(kToneKey) + " \"" + stored.tone + "\" is not linear or light");
  }
  if (!ParseFinishDirection(stored.finish, o.finish)) {
    throw std::runtime_error(std::string(kFinishKey) + " \"" + stored.finish + "\" is not x, y or xy");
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
  o.gamma = stored.gamma;
  o.contrast = stored.contrast;
  o.brightness = stored.brightness;
  o.stripSteps = stored.stripSteps;
  o.grblSettings = stored.grblSettings;
  o.tipRadius = stored.tipRadius;
  o.taperAngle = stored.taperAngle;
  o.scallop = stored.scallop;
  o.roughDiameter = stored.roughDiameter;
  o.roughStepover = stored.roughStepover;
  o.roughDepthOfCut = stored.roughDepthOfCut;
  o.stockToLeave = stored.stockToLeave;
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
  s.gamma = options.gamma;
  s.contrast = options.contrast;
  s.brightness = options.brightness;
  s.stripSteps = options.stripSteps;
  s.grblSettings = options.grblSettings;
  s.finish = FinishDirectionWord(options.finish);
  s.tipRadius = options.tipRadius;
  s.taperAngle = options.taperAngle;
  s.scallop = options.scallop;
  s.roughDiameter = options.roughDiameter;
  s.roughStepover = options.roughStepover;
  s.roughDepthOfCut = options.roughDepthOfCut;
  s.stockToLeave = options.stockToLeave;
  s.cutOut = options.cutOut;
  s.frame = options.frame;
  s.tabs = options.tabs;
  s.tabWidth = options.tabWidth;
  s.tabHeight = options.tabHeight;
  s.cutOutDiameter = options.cutOutDiameter;
  return s;
}

}  // namespace litho
