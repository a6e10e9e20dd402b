#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job/job_settings.h"
#include "job/setting_table.h"
#include "settings/lithophane_settings.h"
#include "settings/toolpath_options_file.h"

namespace litho {

// The stored settings that a job's nine texts and three choices are kept as
// (the units as item 1 for inches, 0 for millimetres).
StoredSettings StoredSettingsOfJob(const JobSettings& job);

// Puts stored settings into a job: the nine texts and the three choices
// (any units item other than 0 is inches). The file names and the decimal
// separator stay as they are.
void ApplyStoredSettings(const StoredSettings& stored, JobSettings& job);

// A job with the first-start values, their numbers written and read with
// `separator` (the locale's).
JobSettings FirstStartJob(char separator);

// For the command-line generator: takes the defaults of a job from a
// settings file written by the window. Keys 1 to 9 replace the job's texts,
// "Width" sets widthSpecified, "AllowRapidTraverse" allowRapidTraverse and
// "Units" (clamped, any index other than 0) inches. A key that is missing,
// or a flag or units value that is not a whole number, leaves the job's
// value as it was. Throws std::runtime_error naming the file when it cannot
// be read (missing, a folder, no permission, too large) or is not text (a
// picture given by mistake: it holds a NUL byte). The section
// "Toolpath Options" sets job.toolpath (see ToolpathOptionsFromStored).
void ApplySettingsFileToJob(const std::string& path, JobSettings& job);

// The settings kept under [Toolpath Options], in the table's order, which
// is the order they are written in.
std::span<const SettingDef* const> ToolpathOptionSettings();

// The options as Data.ini keeps them: the text under each key of [Toolpath
// Options] (a flag as "1" or "0", a choice as its word), one for each of
// ToolpathOptionSettings(). Default-constructed, every key holds its
// default: every option off.
class StoredToolpathOptions {
 public:
  StoredToolpathOptions();
  // The text under a key of the section (its spelling in the table);
  // std::out_of_range for any other key.
  std::string& operator[](std::string_view key);
  const std::string& operator[](std::string_view key) const;
  bool operator==(const StoredToolpathOptions&) const = default;

 private:
  std::vector<std::string> texts_;  // in the order of ToolpathOptionSettings()
};

// Reads the keys, each with its default when missing; a flag that is not a
// whole number counts as missing. A choice's word comes back without the
// blanks around it, as a flag is read; the other texts as stored.
StoredToolpathOptions ReadToolpathOptions(IniFile& file);

// Writes the keys in the table's order, in one write of the file. The keys
// the table stores when set (the tapered cutter's numbers, the scallop
// height, the roughing values, the GRBL settings' path) are written only
// when not empty or already in the file, and the cut-out's together, only
// when one of them is set or in the file: a file that never had them keeps
// its bytes. Raises IniWriteError when the file cannot be written (the file
// then keeps every old value).
void WriteToolpathOptions(IniFile& file, const StoredToolpathOptions& options);

// The options as stored and as a run takes them. A cutter, tone or finish
// word that is not known throws std::runtime_error naming the key and the word.
ToolpathOptions ToolpathOptionsFromStored(const StoredToolpathOptions& stored);
StoredToolpathOptions StoredFromToolpathOptions(const ToolpathOptions& options);

}  // namespace litho
