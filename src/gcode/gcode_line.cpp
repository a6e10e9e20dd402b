#include "gcode/gcode_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "gcode/gcode_writer.h"

namespace litho {

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Reads the number of a word from s[i] on: an optional sign, digits with an
// optional point. Up to 15 digits the value is the digits over a power of
// ten, both exact, so the one division rounds it correctly; longer numbers
// go through from_chars. Leaves i after the number; false when there is none.
bool ReadNumber(std::string_view s, size_t& i, double& value) {
  const size_t n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const size_t start = i;
  uint64_t digits = 0;
  int count = 0, decimals = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + uint64_t(c - '0');
      ++count;
      if (point) ++decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (count == 0) return false;
  if (count <= 15) {
    value = double(digits) / kPowersOfTen[decimals];
  } else if (std::from_chars(s.data() + start, s.data() + i, value).ec != std::errc()) {
    return false;
  }
  if (negative) value = -value;
  return true;
}

}  // namespace

double WordNumber(std::string_view text) {
  size_t i = 0;
  double value = 0;
  return ReadNumber(text, i, value) ? value : 0;
}

GCodeLine ReadGCodeLine(std::string_view line) {
  GCodeLine parsed;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  parsed.nextPass = line == kNextPassComment;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == '(') {  // a comment, to its closing parenthesis
      const size_t close = line.find(')', i);
      if (close == std::string_view::npos) break;
      i = close + 1;
      continue;
    }
    if (c == ';') break;  // a comment to the line's end
    const char letter = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    ++i;
    if (letter < 'A' || letter > 'Z') continue;
    double value;
    if (!ReadNumber(line, i, value)) continue;
    switch (letter) {
      case 'G': {
        const long code = std::lround(value * 10);
        if (code == 0) parsed.motion = 0;
        else if (code == 10) parsed.motion = 1;
        else if (code == 20 || code == 30) parsed.motion = 2;
        else if (code == 800) parsed.motion = 80;
        else if (code == 200) parsed.inches = 1;
        else if (code == 210) parsed.inches = 0;
        else if (code == 900) parsed.relative = 0;
        else if (code == 910) parsed.relative = 1;
        break;
      }
      case 'M':
        if (value == 2 || value == 30) parsed.programEnd = true;
        break;
      case 'F':
        parsed.feedGiven = true;
        parsed.feed = value;
        break;
      case 'X':
      case 'Y':
      case 'Z':
        parsed.hasAxis[letter - 'X'] = true;
        parsed.axis[letter - 'X'] = value;
        break;
      default:
        break;
    }
  }
  return parsed;
}

}  // namespace litho
