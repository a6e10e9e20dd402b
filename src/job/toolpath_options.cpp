#include "job/toolpath_options.h"

namespace litho {

bool UsesToolpathOptions(const ToolpathOptions& options) {
  return !options.stepover.empty() || options.cutter != CutterKind::None || options.tone != ToneCurve::Linear ||
         options.spindleOn || options.contrast != "1" || options.brightness != "0" || options.calibrationStrip > 0 ||
         options.finish != FinishDirection::X ||
         !options.scallop.empty() ||
         !options.roughDiameter.empty();
}

const char* CutterKindWord(CutterKind kind) {
  switch (kind) {
    case CutterKind::Flat: return "flat";
    case CutterKind::Ball: return "ball";
    case CutterKind::Vee: return "vee";
    case CutterKind::Tapered: return "tapered";
    case CutterKind::None: break;
  }
  return "none";
}

bool ParseCutterKind(const std::string& word, CutterKind& kind) {
  for (CutterKind k : {CutterKind::None, CutterKind::Flat, CutterKind::Ball, CutterKind::Vee, CutterKind::Tapered}) {
    if (word == CutterKindWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

const char* ToneCurveWord(ToneCurve tone) { return tone == ToneCurve::Light ? "light" : "linear"; }

bool ParseToneCurve(const std::string& word, ToneCurve& tone) {
  if (word == "linear" || word == "light") {
    tone = word == "light" ? ToneCurve::Light : ToneCurve::Linear;
    return true;
  }
  return false;
}

const char* FinishDirectionWord(FinishDirection finish) {
  switch (finish) {
    case FinishDirection::Y: return "y";
    case FinishDirection::XY: return "xy";
    case FinishDirection::X: break;
  }
  return "x";
}

bool ParseFinishDirection(const std::string& word, FinishDirection& finish) {
  for (FinishDirection f : {FinishDirection::X, FinishDirection::Y, FinishDirection::XY}) {
    if (word == FinishDirectionWord(f)) {
      finish = f;
      return true;
    }
  }
  return false;
}

}  // namespace litho
