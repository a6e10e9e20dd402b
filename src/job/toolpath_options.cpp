#include "job/toolpath_options.h"

namespace litho {

bool UsesToolpathOptions(const ToolpathOptions& options) {
  return !options.stepover.empty() || options.cutter.has_value() || options.tone != ToneCurve::Linear ||
         options.spindleOn || options.contrast != "1" || options.brightness != "0" || options.calibrationStrip > 0 ||
         options.finish != FinishDirection::X ||
         !options.scallop.empty() ||
         !options.roughDiameter.empty();
}

const char* CutterKindWord(CutterKind kind) { return ShapeInfo(kind).word; }

const char* CutterKindWord(const CutterChoice& choice) { return choice ? CutterKindWord(*choice) : kNoCutterWord; }

bool ParseCutterKind(const std::string& word, CutterChoice& choice) {
  if (word == kNoCutterWord) {
    choice = std::nullopt;
    return true;
  }
  for (const CutterShapeInfo& shape : kCutterShapes) {
    if (word == shape.word) {
      choice = shape.kind;
      return true;
    }
  }
  return false;
}

std::string CutterWordList() {
  std::string list = kNoCutterWord;
  for (size_t i = 0; i < kCutterShapes.size(); ++i) {
    list += i + 1 < kCutterShapes.size() ? ", " : " or ";
    list += kCutterShapes[i].word;
  }
  return list;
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
