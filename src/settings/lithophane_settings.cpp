#include "settings/lithophane_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace litho {

int ClampUnitsIndex(int index) {
  if (index < -1) return -1;
  if (index > 1) return 1;
  return index;
}

StoredSettings ReadStoredSettings(IniFile& file) {
  StoredSettings s;
  for (int i = 0; i < kStoredFieldCount; ++i) {
    s.fields[i] = file.ReadString(kSettingsSection, kStoredFieldKeys[i].key,
                                  kStoredFieldKeys[i].defaultText);
  }
  s.width = file.ReadBool(kSettingsSection, kWidthKey, true);
  s.allowRapid = file.ReadBool(kSettingsSection, kAllowRapidTraverseKey, true);
  s.units = ClampUnitsIndex(file.ReadInteger(kSettingsSection, kUnitsKey, 0));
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

std::string SettingsPathForProgram(const std::string& exePath) {
  const std::string beside = SettingsPathForExecutable(exePath);
  const std::string folder = beside.substr(0, beside.rfind('/'));
  if (::access(folder.empty() ? "/" : folder.c_str(), W_OK | X_OK) == 0) return beside;

  std::string configFolder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    configFolder = xdg;
  } else if (home != nullptr && home[0] == '/') {
    configFolder = std::string(home) + "/.config";
  } else {
    return beside;
  }
  const std::string settingsFolder = configFolder + "/" + kSettingsFolderName;
  std::error_code ignored;
  std::filesystem::create_directories(settingsFolder, ignored);
  return settingsFolder + "/" + kSettingsFileName;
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
