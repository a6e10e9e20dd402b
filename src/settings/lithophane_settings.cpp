#include "settings/lithophane_settings.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace litho {

int ClampUnitsIndex(int index) {
  if (index < -1) return -1;
  if (index > 1) return 1;
  return index;
}

StoredSettings DefaultStoredSettings(char separator) {
  StoredSettings s;
  for (std::string& text : s.fields) std::replace(text.begin(), text.end(), '.', separator);
  return s;
}

StoredSettings ReadStoredSettings(IniFile& file, const StoredSettings& defaults) {
  StoredSettings s;
  for (int i = 0; i < kStoredFieldCount; ++i) {
    s.fields[i] = file.ReadString(kSettingsSection, kStoredFieldKeys[i].key, defaults.fields[i]);
  }
  s.width = file.ReadBool(kSettingsSection, kWidthKey, defaults.width);
  s.allowRapid = file.ReadBool(kSettingsSection, kAllowRapidTraverseKey, defaults.allowRapid);
  s.units = ClampUnitsIndex(file.ReadInteger(kSettingsSection, kUnitsKey, defaults.units));
  return s;
}

void WriteStoredSettings(IniFile& file, const StoredSettings& settings) {
  for (int i = 0; i < kStoredFieldCount; ++i) {
    file.WriteString(kSettingsSection, kStoredFieldKeys[i].key, settings.fields[i]);
  }
  file.WriteBool(kSettingsSection, kWidthKey, settings.width);
  file.WriteBool(kSettingsSection, kAllowRapidTraverseKey, settings.allowRapid);
  file.WriteInteger(kSettingsSection, kUnitsKey, settings.units);
}

std::string SettingsPathForExecutable(const std::string& exePath) {
  std::size_t slash = exePath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : exePath.substr(0, slash);
  return folder + "/" + kSettingsFileName;
}

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= (std::size_t{1} << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace litho
