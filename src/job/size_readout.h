#pragma once

#include <string>

namespace litho {

// The status line's readout of the lithophane's overall size and the step
// between scanlines, for a picture of pictureWidth x pictureHeight pixels:
// "Lithophane = <W>mm W x <H>mm H. Step per pixel = <S>mm." ("in" for
// inches), each number with 2 decimals.
//
// The dimension text (the specified side, cutter included) reads with the
// default 100, the tool diameter with the default 0. The step is
// (dimension - tool diameter) / pixel count of the specified side; each side
// is its pixel count times the step, plus the tool diameter.
//
// Throws FloatingPointError for a zero pixel count ("Floating point division
// by zero", or "Invalid floating point operation" for 0 / 0) and for a result
// beyond the range of a double ("Floating point overflow").
std::string SizeReadoutText(int pictureWidth, int pictureHeight, bool widthSpecified,
                            const std::string& dimensionText, const std::string& toolDiameterText,
                            bool inches, char separator);

}  // namespace litho
