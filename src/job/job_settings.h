#pragma once

#include <string>

#include "job/toolpath_options.h"

namespace litho {

// What a generation run reads from the window: the field texts exactly as
// typed (numbers are read from them with their defaults when needed; the
// header copies some of them verbatim) and the three choices.
struct JobSettings {
  std::string pictureFileName;       // Edit1
  std::string gcodeFileName;         // Edit2
  std::string toolDiameter = "3";    // Edit3
  std::string feedrate = "800";      // Edit4, units per minute
  std::string bottomLeftX = "0";     // Edit5
  std::string bottomLeftY = "0";     // Edit6
  std::string workZ = "0";           // Edit7, Z of the top of the work
  std::string clearance = "1";       // Edit8, tool height over black areas
  std::string dimension = "100";     // Edit9, overall width or height
  std::string depthAtMaxBrightness = "2.5";  // Edit10
  std::string depthOfCut = "2.5";    // Edit11
  bool allowRapidTraverse = true;    // CheckBox1
  bool widthSpecified = true;        // RadioButton1 (false: the height)
  bool inches = false;               // RadioGroup1 item index other than 0
  char decimalSeparator = '.';       // the locale's, for reading fields and writing comments
  ToolpathOptions toolpath;          // cutter-true options, all off by default
};

// The refusals of the checks before a run; each text is shown in a "Warning"
// box and the status line then reads "Conversion Aborted".
inline constexpr const char* kNeedTwoFileNames = "Need two file names\n\nConversion Aborted.";
inline constexpr const char* kFileNamesSame = "Both file names the same\n\nConversion Aborted.";
inline constexpr const char* kChooseAPicture = "Please Choose a Picture\n\nConversion Aborted.";
inline constexpr const char* kWouldOverwrite =
    "An existing converted file will get overwritten.\n\nPlease delete file or change converted file name";
inline constexpr const char* kPictureMissing = "The picture file does not exist.\n\nPlease check";
inline constexpr const char* kConversionAborted = "Conversion Aborted";
inline constexpr const char* kWarningCaption = "Warning";
inline constexpr const char* kErrorCaption = "Error";

// The two name checks, in order: both names given, names distinct (compared
// lower-cased). Returns the refusal text, or an empty string when they pass.
std::string CheckFileNames(const JobSettings& job);

// The files check: the picture file exists and the output file does not.
// Returns the refusal text, or an empty string when it passes.
std::string CheckFiles(const JobSettings& job);

// True when a file (not a folder) of that name exists.
bool FileExists(const std::string& name);

// Lower-cases a UTF-8 text by the user's locale.
std::string LowerCaseText(const std::string& text);

}  // namespace litho
