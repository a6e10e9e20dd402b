#pragma once

#include <string>

namespace litho {

// The cutter's shape, when the toolpath is to allow for it.
enum class CutterKind { None, Flat, Ball, Vee };

// How brightness becomes depth: in proportion (linear), or so that the light
// through the finished piece follows the picture (light).
enum class ToneCurve { Linear, Light };

// The cutter-true options of a run, as typed: every number is a text read
// when the run starts (a text that is not a number is refused there). With
// every member at its default the run is the basic one, byte for byte.
struct ToolpathOptions {
  std::string stepover;               // job units; empty: one position per pixel
  CutterKind cutter = CutterKind::None;
  std::string veeAngle = "90";        // included angle of a V cutter, degrees
  ToneCurve tone = ToneCurve::Linear;
  std::string stockThickness;         // job units; empty: depth at max brightness + 0.8 mm
  std::string transmittance = "0.5"; // fraction of light that 1 mm of the stock passes
  bool spindleOn = false;             // M3 after the tool line, M5 before the end
  // Seconds to wait after M3 for the spindle to come up to speed (G4 P);
  // with spindleOn only.
  std::string spindleDelay = "3";
  // The picture is turned upright by the orientation its file records (a
  // phone photo's EXIF tag) before the run. It changes the picture, not the
  // way the program is made from it.
  bool autoOrient = false;
  // The machine the machining time is estimated for: its rapid rate (job
  // units per minute) and acceleration (job units per second squared); an
  // empty text stands for the default machine's. They change the estimate,
  // never the program.
  std::string rapidRate;
  std::string acceleration;
  // A program of its own that cuts the piece out of the stock, run after
  // the lithophane's: the frame left around the piece's area, the tabs
  // that hold the piece in the stock, their width and height, and the
  // cutter's diameter. An empty text takes its default in the job's units
  // (frame and tab width 5 mm or 0.2 in, tab height 1 mm or 0.04 in, the
  // tool diameter). They never change the lithophane's program.
  bool cutOut = false;
  std::string frame;
  std::string tabs = "4";
  std::string tabWidth;
  std::string tabHeight;
  std::string cutOutDiameter;

  bool operator==(const ToolpathOptions&) const = default;
};

// True when any option changes the program: a stepover, a cutter, the light
// tone curve or the spindle commands. The texts of options that are not in
// use (a V angle without a V cutter) do not count, nor do autoOrient and
// the machine's rapid rate and acceleration.
bool UsesToolpathOptions(const ToolpathOptions& options);

// The words of the command line and the settings file: "none", "flat",
// "ball", "vee"; "linear", "light". Parse* return false for any other word
// (letter case matters).
const char* CutterKindWord(CutterKind kind);
bool ParseCutterKind(const std::string& word, CutterKind& kind);
const char* ToneCurveWord(ToneCurve tone);
bool ParseToneCurve(const std::string& word, ToneCurve& tone);

}  // namespace litho
