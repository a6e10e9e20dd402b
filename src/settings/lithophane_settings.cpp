#include "settings/lithophane_settings.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace litho {

int ClampUnitsIndex(int index) {
  if (index < -1) return -1;
  if (index > 1) return 1;
  return index;
}

namespace {

// The twelve keys in their order.
std::vector<std::string> StoredKeys() {
  std::vector<std::string> keys;
  for (const StoredFieldKey& k : kStoredFieldKeys) keys.emplace_back(k.key);
  keys.insert(keys.end(), {kWidthKey, kAllowRapidTraverseKey, kUnitsKey});
  return keys;
}

// A whole number read from a key, or `defaultValue` when the key is missing
// or its value is not one.
int WholeNumberOr(const std::optional<std::string>& text, int defaultValue) {
  int value = 0;
  return text && ParseWholeNumber(*text, value) ? value : defaultValue;
}

}  // namespace

StoredSettings DefaultStoredSettings(char separator) {
  StoredSettings s;
  for (std::string& text : s.fields) std::replace(text.begin(), text.end(), '.', separator);
  return s;
}

StoredSettings ReadStoredSettings(IniFile& file, const StoredSettings& defaults) {
  // One pass over the file for all twelve keys.
  std::vector<std::optional<std::string>> values = file.ReadStrings(kSettingsSection, StoredKeys());
  StoredSettings s;
  for (int i = 0; i < kStoredFieldCount; ++i) {
    s.fields[i] = std::move(values[i]).value_or(defaults.fields[i]);
  }
  s.width = WholeNumberOr(values[kStoredFieldCount], defaults.width ? 1 : 0) != 0;
  s.allowRapid = WholeNumberOr(values[kStoredFieldCount + 1], defaults.allowRapid ? 1 : 0) != 0;
  s.units = ClampUnitsIndex(WholeNumberOr(values[kStoredFieldCount + 2], defaults.units));
  return s;
}

void WriteStoredSettings(IniFile& file, const StoredSettings& settings) {
  // All twelve in one write of the file: it holds either the old settings or
  // the new ones, never a mixture (inch numbers under "Units=0").
  const std::vector<std::string> keys = StoredKeys();
  const std::string units = std::to_string(settings.units);
  std::vector<IniFile::Entry> entries;
  for (int i = 0; i < kStoredFieldCount; ++i) entries.push_back({keys[i], settings.fields[i]});
  entries.push_back({keys[kStoredFieldCount], settings.width ? "1" : "0"});
  entries.push_back({keys[kStoredFieldCount + 1], settings.allowRapid ? "1" : "0"});
  entries.push_back({keys[kStoredFieldCount + 2], units});
  file.Update(kSettingsSection, entries);
}

std::string SettingsPathForExecutable(const std::string& exePath) {
  std::size_t slash = exePath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : exePath.substr(0, slash);
  return folder + "/" + kSettingsFileName;
}

namespace {

// The settings path, with the password database's home asked for only when
// neither XDG_CONFIG_HOME nor HOME gives a folder.
template <typename PasswordHome>
std::string SettingsPath(const std::string& exePath, PasswordHome passwordHome) {
  const std::string beside = SettingsPathForExecutable(exePath);
  const std::string folder = beside.substr(0, beside.rfind('/'));
  // An installed program (its desktop entry beside its bin folder) keeps its
  // settings per user even where it could write its own folder, as the
  // superuser can write /usr/bin.
  const std::string desktopEntry = folder + "/../share/applications/" + kSettingsFolderName + ".desktop";
  const bool installed = ::access(desktopEntry.c_str(), F_OK) == 0;
  if (!installed && ::access(folder.empty() ? "/" : folder.c_str(), W_OK | X_OK) == 0) return beside;

  std::string configFolder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    configFolder = xdg;
  } else if (home != nullptr && home[0] == '/') {
    configFolder = std::string(home) + "/.config";
  } else if (const std::string database = passwordHome(); !database.empty() && database[0] == '/') {
    configFolder = database + "/.config";
  } else {
    // No home folder at all. An installed program keeps its settings
    // nowhere rather than in its own folder (/usr/bin); a copy whose folder
    // cannot be written reads the file beside it, and writing it reports
    // that it cannot.
    return installed ? std::string() : beside;
  }
  const std::string settingsFolder = configFolder + "/" + kSettingsFolderName;
  std::error_code ignored;
  std::filesystem::create_directories(settingsFolder, ignored);
  return settingsFolder + "/" + kSettingsFileName;
}

}  // namespace

std::string SettingsPathForProgram(const std::string& exePath) {
  return SettingsPath(exePath, [] { return PasswordDatabaseHome(); });
}

std::string SettingsPathForProgram(const std::string& exePath, const std::string& passwordHome) {
  return SettingsPath(exePath, [&passwordHome] { return passwordHome; });
}

std::string PasswordDatabaseHome() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return {};
    std::error_code ignored;
    if (!std::filesystem::is_directory(entry.pw_dir, ignored)) return {};
    return entry.pw_dir;
  }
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
