#pragma once

#include <array>
#include <limits>
#include <span>
#include <string>
#include <variant>

#include "job/job_settings.h"

namespace litho {

// Every setting of a job declared once: where Data.ini keeps it, its
// command-line option, its title in the window, what its number measures,
// its default, the values a run accepts and the refusal of any other, its
// line in the usage text and its entry in the manual page, and the member
// of the job that holds it. The window, the settings file, the command line
// and the manual page go through the table instead of naming each setting.

// What a setting's value is, which gives its unit in titles.
enum class SettingUnit {
  Length,        // job units (mm or in)
  Rate,          // job units per minute
  Acceleration,  // job units per second squared
  Angle,         // degrees
  Seconds,
  Ratio,   // a plain number: a fraction, an exponent, a factor
  Count,   // a whole number
  Choice,  // one of a few words
  Flag,    // on or off
  File,    // a file's path
};

// How Data.ini keeps the value.
enum class StoredForm {
  Text,       // the text as typed, read back as stored
  Word,       // a choice's word, read back without the blanks around it
  Flag,       // "1" or "0"; a value that is not a whole number counts as missing
  UnitsItem,  // the units item: 0 millimetres, 1 inches (-1: none chosen, inches)
};

// When a key is written to Data.ini (keys never written keep a file of a
// user who never used them byte for byte as it was).
enum class StoreRule {
  Always,      // every write
  WhenSet,     // when its text is not empty, or the file holds the key already
  WithCutOut,  // with the cut-out's keys: when one of them is set or in the file
};

// One of a choice's values: its word in Data.ini and on the command line,
// and the window's item for it, in the order of the enum's values.
struct SettingWord {
  const char* word;
  const char* item;
};

// The values a number is accepted in, each end included or not; a setting
// without ends accepts every number. Ends that depend on other settings (a
// tip radius up to half the tool diameter) are not here but named in the
// refusal text, which the run gives for any value outside.
struct SettingRange {
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
  bool lowIncluded = false;
  bool highIncluded = false;
  bool wholeNumber = false;

  constexpr bool Bounded() const {
    return low != -std::numeric_limits<double>::infinity() || high != std::numeric_limits<double>::infinity();
  }
  constexpr bool Holds(double v) const {
    if (v != v) return false;
    if (wholeNumber && v != static_cast<double>(static_cast<long long>(v))) return false;
    const bool aboveLow = lowIncluded ? v >= low : v > low;
    const bool belowHigh = highIncluded ? v <= high : v < high;
    return aboveLow && belowHigh;
  }
};

// The member of the job that holds a setting.
using SettingMember =
    std::variant<std::monostate, std::string JobSettings::*, bool JobSettings::*, std::string ToolpathOptions::*,
                 bool ToolpathOptions::*, CutterKind ToolpathOptions::*, ToneCurve ToolpathOptions::*,
                 FinishDirection ToolpathOptions::*>;

struct SettingDef {
  // Data.ini: section and key (nullptr for an option of one run only).
  const char* section = nullptr;
  const char* key = nullptr;
  StoredForm stored = StoredForm::Text;
  StoreRule storeRule = StoreRule::Always;
  // The command line: --option=META, or --option alone for a flag, which
  // sets the flag to `optionSets`; --negation sets the other value
  // (nullptr: none). nullptr option: not on the command line.
  const char* option = nullptr;
  const char* meta = nullptr;
  bool optionSets = true;
  const char* negation = nullptr;
  // The name the window and the refusals give the setting, and the window's
  // caption, "{unit}" standing for "mm" or "in".
  const char* label = nullptr;
  const char* caption = nullptr;
  SettingUnit unit = SettingUnit::Length;
  // The default as stored, its decimal separator a point; a choice's word,
  // "1" or "0" for a flag. An empty text stands for "not given" (the run
  // then takes a value worked out from others, as the help says).
  const char* defaultText = "";
  SettingRange range{};
  const char* refusal = nullptr;  // the run's refusal of a value outside the range; nullptr: none
  // The usage text's meaning, lines apart by "\n"; `helpDefault`: followed by
  // " (default X)", X the first-start text in the locale's separator.
  const char* help = nullptr;
  bool helpDefault = false;
  const char* negationHelp = nullptr;  // the negation's usage line
  // The manual page's entry: the text after the option's own line (roff),
  // and the negation's entry of its own (nullptr: the entry above names it).
  const char* manual = nullptr;
  const char* negationManual = nullptr;
  // The job's member (monostate for an option of one run only).
  SettingMember member{};
  // A choice's words in the order of its values, and what the words name
  // ("unknown cutter \"x\""); empty and nullptr otherwise.
  std::span<const SettingWord> words{};
  const char* wordsName = nullptr;
  // The window's text in an empty field (what the run takes then) and the
  // tip over its control; nullptr: none (or one worked out from the units).
  const char* placeholder = nullptr;
  const char* toolTip = nullptr;
};

// The settings kept in Data.ini, in the order they are stored: the twelve of
// section "Lithophane" (the nine fields in field:: order, then Width,
// AllowRapidTraverse, Units), then those of "Toolpath Options" in the order
// they are written. Every member of ToolpathOptions has its entry but
// calibrationStrip, which the strip's own run sets and nothing stores.
std::span<const SettingDef> SettingTable();

// The options of the command line that are no setting of the job: the
// files to write besides the program, the strip, the fit, the settings file,
// --strict, --help, --version.
std::span<const SettingDef> RunOptionTable();

// Every option of lithophane-gcode in the order the usage text and the
// manual page list them.
std::span<const SettingDef* const> CommandLineOptions();

// The setting stored under a key of a section, or with a command-line name
// (a negation counts); nullptr when there is none.
const SettingDef* FindSettingByKey(const char* section, const std::string& key);
const SettingDef* FindOption(const std::string& name);

// The window's caption for the units: "{unit}" becomes "mm" or "in".
std::string SettingCaption(const SettingDef& def, bool inches);

// The index of a choice's word (exact, letter case included) in its words;
// -1 when it is not one of them.
int ChoiceIndex(const SettingDef& def, const std::string& word);

// A choice's words as a refusal lists them: "none, flat, ball, vee or
// tapered".
std::string ChoiceWordList(const SettingDef& def);

// The value in the job as Data.ini keeps it: the text, a choice's word,
// "1" or "0" for a flag, the units item "1" or "0".
std::string SettingStoredText(const SettingDef& def, const JobSettings& job);

// Sets the value in the job from a text as Data.ini keeps it (the form
// above). False, leaving the job alone, for a word that is not one of the
// choice's (letter case matters) or a flag or units item that is not a
// whole number. A units item other than 0 is inches.
bool SetSettingFromStoredText(const SettingDef& def, JobSettings& job, const std::string& text);

// Sets a flag's value (width, rapid moves, units, spindle, orientation,
// cut-out). False for a setting that is not a flag.
bool SetSettingFlag(const SettingDef& def, JobSettings& job, bool on);

// The usage text's lines for the options, each field's default written with
// `fieldDefaults` (the first-start texts in the locale's separator).
std::string UsageOptionLines(const std::array<std::string, kStoredFieldCount>& fieldDefaults);

// The manual page's OPTIONS section, from ".SH OPTIONS" up to the next
// section.
std::string ManualOptionsSection();

}  // namespace litho
