#pragma once

#include <cstdint>
#include <string_view>

namespace litho {

// What the words of one G-code line say, read once for the machining-time
// estimate and the simulation alike: the axes and feed it gives, the last
// word of each modal group it changes, a program end, and whether it is the
// comment that starts a pass. Comments ("(...)" and from ";" on) are passed
// over, letters may be small, numbers are an optional sign and digits with
// an optional point.
struct GCodeLine {
  double axis[3] = {0, 0, 0};  // X, Y, Z as written
  double feed = 0;
  bool hasAxis[3] = {false, false, false};
  bool feedGiven = false;
  bool programEnd = false;  // M2 or M30
  bool nextPass = false;    // the comment that starts a pass
  // The last word of each modal group on the line, or -1 for none:
  // motion G0 (0), G1 (1), G2 or G3 (2: an arc), G80 (80: no motion);
  // units G20 (1) or G21 (0); distances G91 (1) or G90 (0).
  int8_t motion = -1, inches = -1, relative = -1;
};

// One line, with or without its line end.
GCodeLine ReadGCodeLine(std::string_view line);

// The number of a word as ReadGCodeLine reads it ("-12.3456": an optional
// sign, digits with an optional point); 0 when the text holds none.
double WordNumber(std::string_view text);

}  // namespace litho
