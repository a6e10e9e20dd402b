#pragma once

#include <string>

#include "job/cutter_choice.h"

namespace litho {

// How brightness becomes depth: in proportion (linear), or so that the light
// through the finished piece follows the picture (light).
enum class ToneCurve { Linear, Light };

// Which way the cutter finishes the piece: rows along X (the zigzag of the
// basic program), columns along Y, or the rows and then one more pass along
// Y over the final surface.
enum class FinishDirection { X, Y, XY };

// The cutter-true options of a run, as typed: every number is a text read
// when the run starts (a text that is not a number is refused there). With
// every member at its default the run is the basic one, byte for byte.
struct ToolpathOptions {
  std::string stepover;               // job units; empty: one position per pixel
  CutterChoice cutter;                // none: no compensation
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
  // Tone controls, on the picture's brightness f as the tone curves read it
  // (0 black, 1 the brightest pixel): f' = contrast x (f - 0.5) + 0.5 +
  // brightness, kept within 0 to 1, before either tone curve; the light tone
  // curve takes f'^gamma. Black pixels stay uncut, as ever. At "1" and "0"
  // nothing changes.
  std::string gamma = "2.2";
  std::string contrast = "1";
  std::string brightness = "0";
  // Cells of the calibration strip and of its photo's fit (3 to 20).
  std::string stripSteps = "10";
  // Set only by the calibration strip's own run (never stored): the program
  // is the strip of this many cells, and its header says so.
  int calibrationStrip = 0;
  // A file holding the listing of a GRBL controller's `$$` command: when
  // given, the estimate takes each axis's own max rate and acceleration and
  // the junction deviation from it instead. Empty: none.
  std::string grblSettings;
  FinishDirection finish = FinishDirection::X;
  // A tapered ball-nose cutter: the radius of its ball tip (job units) and
  // the angle of its cone, degrees per side; the tool diameter is the
  // shank's. Empty: not given (refused with a tapered cutter).
  std::string tipRadius;
  std::string taperAngle;
  // The scallop height (job units) left between neighbouring rows: gives
  // the stepover from the cutter's shape, in place of the stepover text.
  // Empty: not given.
  std::string scallop;
  // Roughing with a second cutter, a flat end mill of this diameter (job
  // units), written as a program of its own beside the output and run
  // first; empty: no roughing. Its stepover (empty: 40 % of the diameter),
  // its depth of cut (empty: the Depth of cut field) and the stock it
  // leaves over the surface (empty: 0.3 mm, 0.012 in).
  std::string roughDiameter;
  std::string roughStepover;
  std::string roughDepthOfCut;
  std::string stockToLeave;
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
// tone curve, the spindle commands, a contrast or brightness other than "1"
// and "0", the calibration strip, a finish other than along X, a scallop
// height or roughing. The texts of options that are not in use (a V angle
// without a V cutter, a gamma without the light tone curve, the strip's
// steps) do not count, nor do autoOrient and the machine's rapid rate and
// acceleration.
bool UsesToolpathOptions(const ToolpathOptions& options);

// The words of the command line and the settings file: "none" or a shape's
// own (kCutterShapes); "linear", "light". Parse* return false for any other
// word (letter case matters).
const char* CutterKindWord(CutterKind kind);
const char* CutterKindWord(const CutterChoice& choice);
bool ParseCutterKind(const std::string& word, CutterChoice& choice);
// Every cutter word, "none" first: "none, flat, ball, vee or tapered".
std::string CutterWordList();
const char* ToneCurveWord(ToneCurve tone);
bool ParseToneCurve(const std::string& word, ToneCurve& tone);
// "x", "y", "xy".
const char* FinishDirectionWord(FinishDirection finish);
bool ParseFinishDirection(const std::string& word, FinishDirection& finish);

}  // namespace litho
