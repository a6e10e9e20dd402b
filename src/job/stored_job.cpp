#include "job/stored_job.h"

#include <optional>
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

std::span<const SettingDef* const> ToolpathOptionSettings() {
  static const std::vector<const SettingDef*> settings = [] {
    std::vector<const SettingDef*> defs;
    for (const SettingDef& def : SettingTable()) {
      if (std::string_view(def.section) == kToolpathOptionsSection) defs.push_back(&def);
    }
    return defs;
  }();
  return settings;
}

namespace {

size_t StoredIndex(std::string_view key) {
  const std::span<const SettingDef* const> settings = ToolpathOptionSettings();
  for (size_t i = 0; i < settings.size(); ++i) {
    if (key == settings[i]->key) return i;
  }
  throw std::out_of_range("No key " + std::string(key) + " under [" + kToolpathOptionsSection + "]");
}

}  // namespace

StoredToolpathOptions::StoredToolpathOptions() {
  for (const SettingDef* def : ToolpathOptionSettings()) texts_.emplace_back(def->defaultText);
}

std::string& StoredToolpathOptions::operator[](std::string_view key) { return texts_[StoredIndex(key)]; }

const std::string& StoredToolpathOptions::operator[](std::string_view key) const {
  return texts_[StoredIndex(key)];
}

StoredToolpathOptions ReadToolpathOptions(IniFile& file) {
  const std::span<const SettingDef* const> settings = ToolpathOptionSettings();
  std::vector<std::string> keys;
  for (const SettingDef* def : settings) keys.emplace_back(def->key);
  const std::vector<std::optional<std::string>> values = file.ReadStrings(kToolpathOptionsSection, keys);
  StoredToolpathOptions o;  // each key missing keeps its default
  for (size_t i = 0; i < settings.size(); ++i) {
    if (!values[i]) continue;
    std::string& text = o[settings[i]->key];
    int whole = 0;
    switch (settings[i]->stored) {
      case StoredForm::Word:
        text = StoredWord(*values[i]);
        break;
      case StoredForm::Flag:
        if (ParseWholeNumber(*values[i], whole)) text = whole != 0 ? "1" : "0";
        break;
      case StoredForm::Text:
      case StoredForm::UnitsItem:
        text = *values[i];
        break;
    }
  }
  return o;
}

void WriteToolpathOptions(IniFile& file, const StoredToolpathOptions& options) {
  // Each key stored when set is a group of its own; the cut-out's keys are
  // one group.
  const std::span<const SettingDef* const> settings = ToolpathOptionSettings();
  constexpr int kCutOutGroup = -1;
  std::vector<StoredEntry> entries;
  for (size_t i = 0; i < settings.size(); ++i) {
    const SettingDef& def = *settings[i];
    StoredEntry entry{def.key, options[def.key], 0, def.defaultText};
    if (def.storeRule == StoreRule::WhenSet) entry = {def.key, options[def.key], static_cast<int>(i) + 1, ""};
    if (def.storeRule == StoreRule::WithCutOut) entry.group = kCutOutGroup;
    entries.push_back(entry);
  }
  WriteStoredEntries(file, kToolpathOptionsSection, entries);
}

ToolpathOptions ToolpathOptionsFromStored(const StoredToolpathOptions& stored) {
  JobSettings job;
  for (const SettingDef* def : ToolpathOptionSettings()) {
    const std::string& text = stored[def->key];
    if (!SetSettingFromStoredText(*def, job, text)) {
      // Only a choice's word can be unknown: a flag is read as "1" or "0".
      throw std::runtime_error(std::string(def->key) + " \"" + text + "\" is not " + ChoiceWordList(*def));
    }
  }
  return job.toolpath;
}

StoredToolpathOptions StoredFromToolpathOptions(const ToolpathOptions& options) {
  JobSettings job;
  job.toolpath = options;
  StoredToolpathOptions s;
  for (const SettingDef* def : ToolpathOptionSettings()) s[def->key] = SettingStoredText(*def, job);
  return s;
}

}  // namespace litho
