/*
 * Maps a cutter choice to its place in a list, where 0 is no cutter and place i is kCutterShapes[i
 * - 1], and back again.
 */
#include "job/cutter_choice.h"

#include "job/toolpath_options.h"

namespace litho {

int CutterChoiceCount() { return static_cast<int>(kCutterShapes.size()) + 1; }

const char* CutterChoiceLabel(int index) {
  return index >= 1 && index < CutterChoiceCount() ? kCutterShapes[static_cast<size_t>(index - 1)].label
                                                  : kNoCutterLabel;
}

// Relies on kCutterShapes keeping CutterKind's order: Vee has the value 2, so its place is 3.
int CutterChoiceIndex(const CutterChoice& choice) { return choice ? static_cast<int>(*choice) + 1 : 0; }

CutterChoice CutterChoiceAt(int index) {
  if (index >= 1 && index < CutterChoiceCount()) return kCutterShapes[static_cast<size_t>(index - 1)].kind;
  return std::nullopt;
}

const std::string& CutterParameterText(const ToolpathOptions& options, CutterParameter parameter) {
  switch (parameter) {
    case CutterParameter::TipRadius: return options.tipRadius;
    case CutterParameter::TaperAngle: return options.taperAngle;
    case CutterParameter::VeeAngle: break;
  }
  return options.veeAngle;
}

}  // namespace litho
