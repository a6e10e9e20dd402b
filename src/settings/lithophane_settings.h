#pragma once

#include <array>
#include <string>

#include "settings/ini_file.h"

namespace litho {

// The settings kept between runs of the window: section "Lithophane" of
// Data.ini in the executable's folder, twelve keys, always read and written
// in the order below.
inline constexpr const char* kSettingsSection = "Lithophane";
inline constexpr const char* kSettingsFileName = "Data.ini";

inline constexpr int kStoredFieldCount = 9;

struct StoredFieldKey {
  const char* key;           // key in the file
  const char* control;       // the window's field
  const char* defaultText;   // when the key is missing
};

// Keys 1 to 9: the numeric fields' texts, Edit3 to Edit11.
inline constexpr std::array<StoredFieldKey, kStoredFieldCount> kStoredFieldKeys{{
    {"toolD", "Edit3", "3.0"},
    {"feedrate", "Edit4", "800"},
    {"PicX", "Edit5", "0"},
    {"PicY", "Edit6", "0"},
    {"WorkZ", "Edit7", "0"},
    {"ZeroBrightnessClearance", "Edit8", "1"},
    {"Size", "Edit9", "100"},
    {"Depth", "Edit10", "2.5"},
    {"DepthofCut", "Edit11", "2.5"},
}};
// Keys 10 to 12.
inline constexpr const char* kWidthKey = "Width";                            // RadioButton1 checked
inline constexpr const char* kAllowRapidTraverseKey = "AllowRapidTraverse";  // CheckBox1 checked
inline constexpr const char* kUnitsKey = "Units";                            // RadioGroup1 item index

// The twelve values as stored. Default-constructed, it holds the defaults
// used for missing keys (what a first start shows).
struct StoredSettings {
  std::array<std::string, kStoredFieldCount> fields{
      kStoredFieldKeys[0].defaultText, kStoredFieldKeys[1].defaultText,
      kStoredFieldKeys[2].defaultText, kStoredFieldKeys[3].defaultText,
      kStoredFieldKeys[4].defaultText, kStoredFieldKeys[5].defaultText,
      kStoredFieldKeys[6].defaultText, kStoredFieldKeys[7].defaultText,
      kStoredFieldKeys[8].defaultText};
  bool width = true;       // "Width Specified" (false: "Height Specified")
  bool allowRapid = true;  // "Allow Rapid Traverse"
  int units = 0;           // item index: 0 mm, 1 inches, -1 nothing selected

  bool operator==(const StoredSettings&) const = default;
};

// The units item index as the radio group takes it: below -1 becomes -1,
// above 1 becomes 1.
int ClampUnitsIndex(int index);

// Reads the twelve keys in order, each with its default when missing (a
// missing or unreadable file gives all the defaults); "Width" and
// "AllowRapidTraverse" that are not whole numbers count as missing; "Units"
// is clamped with ClampUnitsIndex. Texts come back exactly as stored.
StoredSettings ReadStoredSettings(IniFile& file);

// Writes the twelve keys in order: the texts unchanged, the flags as "1" or
// "0", the units index in decimal. The first key that cannot be written
// raises IniWriteError ("Unable to write to <path>"); the keys after it are
// not written, those before it keep their new values.
void WriteStoredSettings(IniFile& file, const StoredSettings& settings);

// The settings file beside an executable: the executable's folder (its path
// up to the last "/") followed by "/Data.ini". A path without any "/" lies
// in the current folder: "./Data.ini".
std::string SettingsPathForExecutable(const std::string& exePath);

// The folder, inside the user's configuration folder, that holds the settings
// file of a program installed where it cannot write.
inline constexpr const char* kSettingsFolderName = "lithophane";

// Where the window keeps its settings file: beside the executable
// (SettingsPathForExecutable) when the executable's folder can be written,
// as in a build or a portable copy; otherwise, as for an install under /usr,
// <configuration folder>/lithophane/Data.ini, where the configuration
// folder is $XDG_CONFIG_HOME when that is an absolute path, else
// $HOME/.config. The folders on that path are made when missing (when they
// cannot be, writing the file reports it). Without a usable XDG_CONFIG_HOME
// or HOME the file stays beside the executable.
std::string SettingsPathForProgram(const std::string& exePath);

// The full path of the running executable (from /proc/self/exe); empty when
// the system does not tell.
std::string ExecutablePath();

}  // namespace litho
