#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace litho {

struct ToolpathOptions;

// The shapes of cutter the toolpath can allow for, in the order the window
// lists them.
enum class CutterKind { Flat, Ball, Vee, Tapered };

// The cutter a run allows for, or none: without one the positions follow
// the intended surface as it is, with no compensation at all. Whether to
// compensate and for which shape are one choice, but never the same thing:
// no value here is a shape.
using CutterChoice = std::optional<CutterKind>;

// The numbers a shape takes besides the tool diameter (its shank's).
enum class CutterParameter { VeeAngle, TipRadius, TaperAngle };

// One of a shape's own numbers in the header's compensation line:
// `lead`, the option's text as typed, then `after` (or, with `afterLength`,
// the job's length unit).
struct CutterHeaderWord {
  CutterParameter parameter;
  const char* lead;
  const char* after;
  bool afterLength;
};

// A member of the family as the user names and sees it.
struct CutterShapeInfo {
  CutterKind kind;
  const char* word;        // the command line's and the settings file's word
  const char* label;       // its line in the window's list of cutters
  const char* summary;     // its words in the window's line of options in use
  const char* headerName;  // "(Compensated for " headerName ...)
  int parameterCount;      // its own numbers, in the order the header names them
  std::array<CutterHeaderWord, 2> parameters;

  bool Uses(CutterParameter p) const {
    for (int i = 0; i < parameterCount; ++i) {
      if (parameters[static_cast<size_t>(i)].parameter == p) return true;
    }
    return false;
  }
};

// The family, in CutterKind's order.
inline constexpr std::array<CutterShapeInfo, 4> kCutterShapes{{
    {CutterKind::Flat, "flat", "Flat end mill", "flat end mill", "a Flat End Cutter", 0, {}},
    {CutterKind::Ball, "ball", "Ball end mill", "ball end mill", "a Ball End Cutter", 0, {}},
    {CutterKind::Vee, "vee", "V cutter", "V cutter", "a V Cutter", 1,
     {{{CutterParameter::VeeAngle, " of ", " degrees", false}}}},
    {CutterKind::Tapered, "tapered", "Tapered ball end mill", "tapered ball end mill", "a Tapered Ball End Cutter", 2,
     {{{CutterParameter::TipRadius, ", Tip Radius = ", "", true},
       {CutterParameter::TaperAngle, ", Taper Angle = ", " degrees per side", false}}}},
}};

// No cutter allowed for: its word and its line in the window's list, which
// comes first.
inline constexpr const char* kNoCutterWord = "none";
inline constexpr const char* kNoCutterLabel = "None";

inline const CutterShapeInfo& ShapeInfo(CutterKind kind) { return kCutterShapes[static_cast<size_t>(kind)]; }

// The window's list of cutters: "None", then the family's labels. A choice's
// place in it and back.
int CutterChoiceCount();
const char* CutterChoiceLabel(int index);
int CutterChoiceIndex(const CutterChoice& choice);
CutterChoice CutterChoiceAt(int index);  // out of range: none

// The text of one of a shape's numbers in the options as typed.
const std::string& CutterParameterText(const ToolpathOptions& options, CutterParameter parameter);

}  // namespace litho
