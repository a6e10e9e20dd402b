#pragma once

#include <string>
#include <string_view>

#include "machine/machining_time.h"

namespace litho {

// The numbers of a GRBL controller's own settings that its planner times
// moves with, as its `$$` command lists them. GRBL keeps and lists them in
// millimetres whatever the program's units ($13 changes only its reports).
struct GrblSettings {
  double maxRate[3] = {0, 0, 0};       // $110, $111, $112: X, Y, Z, mm/min
  double acceleration[3] = {0, 0, 0};  // $120, $121, $122: X, Y, Z, mm/s^2
  double junctionDeviation = 0;        // $11, mm

  bool operator==(const GrblSettings&) const = default;
};

// The largest settings file read: a `$$` listing is under two kilobytes.
inline constexpr size_t kGrblSettingsFileLimit = 64 * 1024;

// Reads the text of a `$$` listing: lines `$N=value`, with or without spaces
// around the '=' and a comment in parentheses after the value (GRBL 0.9
// wrote one); `ok`, blank lines, GRBL's messages in brackets, its welcome
// line ("Grbl 1.1h ['$' for help]"), the `$$` typed and comment lines
// starting with '(' or ';' are passed over, as are settings other than the
// seven read. The seven must each be there once (or repeated with the same
// value): the rates and accelerations positive, the junction deviation not
// negative. Throws RunError naming `fileName`, and the line and its number
// for a line that does not read.
GrblSettings ParseGrblSettings(std::string_view text, const std::string& fileName);

// Reads and parses a `$$` listing kept in a file. Throws RunError for a file
// that cannot be read, is not a plain file (a FIFO, a device: never waited
// on), is larger than kGrblSettingsFileLimit or holds bytes of no text (a
// NUL, a control character other than tab, CR and LF).
GrblSettings ReadGrblSettingsFile(const std::string& fileName);

// The machine timed with each axis's own rate and acceleration and the
// junction deviation of `settings`; the rest of `machine` stays.
void ApplyGrblSettings(const GrblSettings& settings, MachineLimits& machine);

// What the machining time line adds when `machine` was timed with the `$$`
// listing of `fileName` (ApplyGrblSettings):
// " with the GRBL settings of FILE (max rates X 2000, Y 2000, Z 500 mm/min,
// accelerations X 500, Y 500, Z 50 mm/s^2, junction deviation 0.01 mm)",
// in inches per minute, per second squared and inches for an inch job
// (to a thousandth of an inch or better).
std::string GrblSettingsNote(const MachineLimits& machine, const std::string& fileName, bool inches,
                             char decimalSeparator);

}  // namespace litho
