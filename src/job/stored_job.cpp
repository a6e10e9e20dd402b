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
  // Each key missing from the file keeps the job's own value.
  ApplyStoredSettings(ReadStoredSettings(file, StoredSettingsOfJob(job)), job);
}

}  // namespace litho
