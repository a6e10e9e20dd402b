#pragma once

#include <string>

namespace litho {

// The name of the roughing program written beside the output:
// "<stem>-roughing<extension>" in the output's folder ("out/piece.nc"
// gives "out/piece-roughing.nc", "piece" gives "piece-roughing").
std::string RoughingFileName(const std::string& outputFileName);

// The refusal when the roughing program's name is taken: like the output's,
// nothing is ever replaced.
inline constexpr const char* kRoughingWouldOverwrite =
    "An existing roughing file will get overwritten.\n\nPlease delete file or change converted file name";

}  // namespace litho
