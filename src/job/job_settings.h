#pragma once

#include <array>
#include <string>

#include "settings/lithophane_settings.h"
#include "job/toolpath_options.h"

namespace litho {

// What a generation run reads from the window or the command line: the
// field texts exactly as typed (numbers are read from them with their
// defaults when needed; the header copies some of them verbatim) and the
// three choices. Unset, they hold the first-start values of the stored
// settings with a point as decimal separator.
struct JobSettings {
  std::string pictureFileName;
  std::string gcodeFileName;
  std::string toolDiameter = kStoredFieldKeys[field::kToolDiameter].defaultText;
  std::string feedrate = kStoredFieldKeys[field::kFeedrate].defaultText;  // units per minute
  std::string bottomLeftX = kStoredFieldKeys[field::kBottomLeftX].defaultText;
  std::string bottomLeftY = kStoredFieldKeys[field::kBottomLeftY].defaultText;
  std::string workZ = kStoredFieldKeys[field::kWorkZ].defaultText;  // Z of the top of the work
  std::string clearance = kStoredFieldKeys[field::kClearance].defaultText;  // tool height over black areas
  std::string dimension = kStoredFieldKeys[field::kDimension].defaultText;  // overall width or height
  std::string depthAtMaxBrightness = kStoredFieldKeys[field::kDepthAtMaxBrightness].defaultText;
  std::string depthOfCut = kStoredFieldKeys[field::kDepthOfCut].defaultText;  // per pass
  bool allowRapidTraverse = kDefaultAllowRapid;
  bool widthSpecified = kDefaultWidth;  // false: the dimension is the height
  bool inches = UnitsAreInches(kDefaultUnits);
  char decimalSeparator = '.';  // the locale's, for reading fields and writing comments
  ToolpathOptions toolpath;  // cutter-true options, all off by default

  bool operator==(const JobSettings&) const = default;
};

// The job's nine field texts in the stored settings' order (field::).
inline constexpr std::array<std::string JobSettings::*, kStoredFieldCount> kJobFieldTexts{
    &JobSettings::toolDiameter, &JobSettings::feedrate,  &JobSettings::bottomLeftX,
    &JobSettings::bottomLeftY,  &JobSettings::workZ,     &JobSettings::clearance,
    &JobSettings::dimension,    &JobSettings::depthAtMaxBrightness, &JobSettings::depthOfCut};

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

// The files check: the picture file exists and the output file does not
// (nor, with roughing, the roughing program's file, RoughingFileName).
// Returns the refusal text, or an empty string when it passes.
std::string CheckFiles(const JobSettings& job);

// True when a file (not a folder) of that name exists.
bool FileExists(const std::string& name);

// Lower-cases a UTF-8 text by the user's locale.
std::string LowerCaseText(const std::string& text);

}  // namespace litho
