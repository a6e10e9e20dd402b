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

// The nine numeric fields of a job, in the order in which they are stored,
// converted by a units switch and listed wherever all nine are handled.
namespace field {
enum : int {
  kToolDiameter,
  kFeedrate,              // units per minute
  kBottomLeftX,           // the lithophane's bottom left corner
  kBottomLeftY,
  kWorkZ,                 // Z of the top of the work
  kClearance,             // tool height over black areas
  kDimension,             // overall width or height
  kDepthAtMaxBrightness,
  kDepthOfCut,            // per pass
};
}  // namespace field

inline constexpr int kStoredFieldCount = 9;

struct StoredFieldKey {
  const char* key;           // key in the file
  const char* defaultText;   // the first-start text, its decimal separator a point
};

// Keys 1 to 9: the numeric fields' texts, in the order above.
inline constexpr std::array<StoredFieldKey, kStoredFieldCount> kStoredFieldKeys{{
    {"toolD", "3.0"},
    {"feedrate", "800"},
    {"PicX", "0"},
    {"PicY", "0"},
    {"WorkZ", "0"},
    {"ZeroBrightnessClearance", "1"},
    {"Size", "100"},
    {"Depth", "2.5"},
    {"DepthofCut", "2.5"},
}};
// Keys 10 to 12.
inline constexpr const char* kWidthKey = "Width";                            // the width is given
inline constexpr const char* kAllowRapidTraverseKey = "AllowRapidTraverse";  // rapid moves allowed
inline constexpr const char* kUnitsKey = "Units";                            // the units item chosen

// The first-start choices: the width given, rapid moves allowed, millimetres.
inline constexpr bool kDefaultWidth = true;
inline constexpr bool kDefaultAllowRapid = true;
inline constexpr int kDefaultUnits = 0;

// The twelve values as stored. Default-constructed, it holds the first-start
// values with a point as decimal separator (also what a missing key gives).
struct StoredSettings {
  std::array<std::string, kStoredFieldCount> fields{
      kStoredFieldKeys[0].defaultText, kStoredFieldKeys[1].defaultText,
      kStoredFieldKeys[2].defaultText, kStoredFieldKeys[3].defaultText,
      kStoredFieldKeys[4].defaultText, kStoredFieldKeys[5].defaultText,
      kStoredFieldKeys[6].defaultText, kStoredFieldKeys[7].defaultText,
      kStoredFieldKeys[8].defaultText};
  bool width = kDefaultWidth;            // "Width Specified" (false: "Height Specified")
  bool allowRapid = kDefaultAllowRapid;  // "Allow Rapid Traverse"
  int units = kDefaultUnits;             // the units item: 0 mm, 1 inches, -1 nothing chosen

  bool operator==(const StoredSettings&) const = default;
};

// The first-start values, what a first start shows and a run takes when no
// settings say otherwise, with the decimal point of every default text
// written as `separator` (the locale's), so that the texts read back as the
// numbers they show.
StoredSettings DefaultStoredSettings(char separator);

// Units item 0 is millimetres; item 1, and no item chosen (-1), are inches.
constexpr bool UnitsAreInches(int units) { return units != 0; }

// The units item as stored: below -1 becomes -1, above 1 becomes 1.
int ClampUnitsIndex(int index);

// Reads the twelve keys in order, each with its value in `defaults` when
// missing (a missing or unreadable file gives all the defaults); "Width" and
// "AllowRapidTraverse" that are not whole numbers count as missing; "Units"
// is clamped with ClampUnitsIndex. Texts come back exactly as stored.
StoredSettings ReadStoredSettings(IniFile& file, const StoredSettings& defaults = StoredSettings{});

// Writes the twelve keys in order, with one write of the file: the texts
// unchanged, the flags as "1" or "0", the units index in decimal. When the
// file cannot be written, IniWriteError ("Unable to write to <path>") is
// raised and the file keeps all its old values.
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
// as in a build or a portable copy, and the program is not installed (its
// desktop entry in ../share/applications); otherwise, as for an install
// under /usr,
// <configuration folder>/lithophane/Data.ini, where the configuration
// folder is $XDG_CONFIG_HOME when that is an absolute path, else
// $HOME/.config when HOME is an absolute path, else <home>/.config for the
// home folder the password database gives the user (PasswordDatabaseHome).
// The folders on that path are made when missing (when they cannot be,
// writing the file reports it). With no home folder at all an installed
// program's result is empty: its settings are kept nowhere (an IniFile of
// the empty path reads none and refuses every write with IniWriteError)
// rather than beside it in /usr/bin; a copy that is not installed, whose
// folder cannot be written, keeps the path beside it (writing then reports
// that it cannot).
std::string SettingsPathForProgram(const std::string& exePath);
// The same with the password database's home given (empty: none).
std::string SettingsPathForProgram(const std::string& exePath, const std::string& passwordHome);

// The home folder of the process's user in the password database
// (getpwuid_r), when it is an absolute path of an existing folder; empty
// otherwise.
std::string PasswordDatabaseHome();

// The full path of the running executable (from /proc/self/exe); empty when
// the system does not tell.
std::string ExecutablePath();

}  // namespace litho
