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
}

}  // namespace litho
