/*
 * Describes a job's settings and a run's options as rows of constant data, and derives from those
 * rows the text stored for a setting, the lookup by key or option name, the captions, the usage
 * text and the manual's option section. A row of kSettings carries a pointer to the member of
 * JobSettings or ToolpathOptions it stands for; reading and writing visit that pointer, so the
 * member's type decides how a value is converted. Rows of kRunOptions have no such member and
 * serve lookup and help. Usage and manual follow kCommandLineOrder, whose names are resolved to
 * rows once, on first use. Beyond that cached list there is no state: values live in the
 * JobSettings the caller passes.
 */
#include "job/setting_table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "job/setting_refusals.h"
#include "settings/ini_file.h"
#include "settings/toolpath_options_file.h"

namespace litho {

namespace {

// The words in the order of the enums' values. The cutter's are the
// family's, as the window lists them: none first, then each shape.
constexpr auto kCutterWords = [] {
  // One entry more than the family has shapes: four shapes give five words, in the order none,
  // flat, ball, vee, tapered. The size follows kCutterShapes, so a shape added there gets its word
  // here without a change.
  std::array<SettingWord, kCutterShapes.size() + 1> words{};
  // No cutter has to be at index 0, because the index of a word found in this array goes straight
  // to CutterChoiceAt, whose list also begins with "None". In any other place "none" in a settings
  // file would select a shape.
  words[0] = {kNoCutterWord, kNoCutterLabel};
  // Each shape moves up by one to make room for none: Vee is 2 in CutterKind and stands at index 3
  // here. Word and label are taken from the family's own entry, so the command line, the settings
  // file and the window cannot drift apart.
  for (size_t i = 0; i < kCutterShapes.size(); ++i) words[i + 1] = {kCutterShapes[i].word, kCutterShapes[i].label};
  // The lambda runs during compilation, as the constant it initializes is constexpr; the constexpr
  // rows below can name the result only because of that.
  return words;
}();
// An entry's place is the enum's numeric value. WordOf turns the value into an index and SetChoice
// casts an index back, so "light" at index 1 stands for the value 1. Swapping entries, or putting
// a new one in the middle without the same change in the enum, would make stored files select
// another curve.
constexpr SettingWord kToneWords[] = {{"linear", "Linear"}, {"light", "Light"}};
// The same rule of position holds here: "xy" is found at index 2 and becomes the enum value 2. The
// first text of a pair is the one matched and stored, the second is its label, so a label can be
// reworded without touching existing settings files while a word cannot.
constexpr SettingWord kFinishWords[] = {{"x", "Along X"}, {"y", "Along Y"}, {"xy", "Along X, then Y"}};

// The settings in the order they are stored.
constexpr SettingDef kSettings[] = {
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[0].key,
        .option = "tool-diameter",
        .meta = "TEXT",
        .label = "Tool Diameter",
        .caption = "Tool Diameter ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[0].defaultText,
        .help = "cutter diameter",
        .helpDefault = true,
        .manual = R"roff(Cutter diameter (default 3.0).
)roff",
        .member = &JobSettings::toolDiameter,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[1].key,
        .option = "feedrate",
        .meta = "TEXT",
        .label = "Feedrate",
        .caption = "Feedrate ({unit}/min)",
        .unit = SettingUnit::Rate,
        .defaultText = kStoredFieldKeys[1].defaultText,
        .help = "feedrate, units per minute",
        .helpDefault = true,
        .manual = R"roff(Feedrate, in units per minute (default 800).
)roff",
        .member = &JobSettings::feedrate,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[2].key,
        .option = "bottom-left-x",
        .meta = "TEXT",
        .label = "Picture Bottom Left X",
        .caption = "Picture Bottom Left X ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[2].defaultText,
        .help = "X of the lithophane's bottom left corner",
        .helpDefault = true,
        .manual = R"roff(X of the lithophane's bottom left corner (default 0).
)roff",
        .member = &JobSettings::bottomLeftX,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[3].key,
        .option = "bottom-left-y",
        .meta = "TEXT",
        .label = "Picture Bottom Left Y",
        .caption = "Picture Bottom Left Y ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[3].defaultText,
        .help = "Y of the lithophane's bottom left corner",
        .helpDefault = true,
        .manual = R"roff(Y of the lithophane's bottom left corner (default 0).
)roff",
        .member = &JobSettings::bottomLeftY,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[4].key,
        .option = "work-z",
        .meta = "TEXT",
        .label = "Work Z",
        .caption = "Work Z ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[4].defaultText,
        .help = "Z at the top of the work",
        .helpDefault = true,
        .manual = R"roff(Z at the top of the work (default 0).
)roff",
        .member = &JobSettings::workZ,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[5].key,
        .option = "clearance",
        .meta = "TEXT",
        .label = "Tool Clearance over Black Areas",
        .caption = "Tool Clearance over Black Areas ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[5].defaultText,
        .help = "tool clearance over black areas",
        .helpDefault = true,
        .manual = R"roff(Tool clearance over black areas (default 1).
)roff",
        .member = &JobSettings::clearance,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[6].key,
        .option = "dimension",
        .meta = "TEXT",
        .label = "Dimension",
        .caption = "Dimension ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[6].defaultText,
        .help = "overall width, or height with --height",
        .helpDefault = true,
        .manual = R"roff(Overall width, or the height with
.BR \-\-height
(default 100).
)roff",
        .member = &JobSettings::dimension,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[7].key,
        .option = "depth",
        .meta = "TEXT",
        .label = "Depth at max Brightness",
        .caption = "Depth at max Brightness ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[7].defaultText,
        .help = "depth at max brightness",
        .helpDefault = true,
        .manual = R"roff(Depth at maximum brightness (default 2.5).
)roff",
        .member = &JobSettings::depthAtMaxBrightness,
    },
    {
        .section = kSettingsSection,
        .key = kStoredFieldKeys[8].key,
        .option = "depth-of-cut",
        .meta = "TEXT",
        .label = "Depth of Cut",
        .caption = "Depth of Cut ({unit})",
        .unit = SettingUnit::Length,
        .defaultText = kStoredFieldKeys[8].defaultText,
        .help = "depth of cut per pass",
        .helpDefault = true,
        .manual = R"roff(Depth of cut per pass (default 2.5).
)roff",
        .member = &JobSettings::depthOfCut,
    },
    {
        .section = kSettingsSection,
        .key = kWidthKey,
        .stored = StoredForm::Flag,
        .option = "height",
        .optionSets = false,
        .label = "Width Specified",
        .caption = "Width Specified",
        .unit = SettingUnit::Flag,
        .defaultText = "1",
        .help = "the dimension is the height (default: the width)",
        .manual = R"roff(The dimension is the height (default: the width).
)roff",
        .member = &JobSettings::widthSpecified,
    },
    {
        .section = kSettingsSection,
        .key = kAllowRapidTraverseKey,
        .stored = StoredForm::Flag,
        .option = "no-rapid",
        .optionSets = false,
        .label = "Allow Rapid Traverse",
        .caption = "Allow Rapid Traverse",
        .unit = SettingUnit::Flag,
        .defaultText = "1",
        .help = "no rapid moves over black areas",
        .manual = R"roff(No rapid moves over black areas.
)roff",
        .member = &JobSettings::allowRapidTraverse,
    },
    {
        .section = kSettingsSection,
        .key = kUnitsKey,
        .stored = StoredForm::UnitsItem,
        .option = "inches",
        .label = "Units",
        .caption = "Units",
        .unit = SettingUnit::Flag,
        .defaultText = "0",
        .help = "the numbers are inches (default: millimetres)",
        .manual = R"roff(The numbers are inches (default: millimetres).
)roff",
        .member = &JobSettings::inches,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kStepoverKey,
        .option = "stepover",
        .meta = "TEXT",
        .label = "Stepover",
        .caption = "Stepover ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kStepoverRefused,
        .help = "distance between cutter positions (default: one per pixel)",
        .manual = R"roff(Distance between cutter positions, along a row and between rows, in the
job's units: the picture is averaged to that grid (default, or a stepover no
larger than a pixel: one position per pixel).
)roff",
        .member = &ToolpathOptions::stepover,
        .placeholder = "one per pixel",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kCutterKey,
        .stored = StoredForm::Word,
        .option = "cutter",
        .meta = "KIND",
        .label = "Cutter",
        .caption = "Cutter",
        .unit = SettingUnit::Choice,
        .defaultText = "none",
        .help = "allow for the cutter's shape: flat, ball, vee, tapered or none",
        .manual = R"roff(Allow for the cutter's shape, so that no part of it cuts below the surface
the picture asks for:
.BR flat ,
.BR ball ,
.B vee
(of the tool diameter) or
.B tapered
(a tapered ball-nose cutter whose shank is the tool diameter), or
.B none
(the default: the cutter's tip follows the picture).
)roff",
        .member = &ToolpathOptions::cutter,
        .words = kCutterWords,
        .wordsName = "cutter",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kVeeAngleKey,
        .option = "vee-angle",
        .meta = "TEXT",
        .label = "V Cutter Angle",
        .caption = "V Cutter Angle (degrees)",
        .unit = SettingUnit::Angle,
        .defaultText = "90",
        .range = {.low = 0, .high = 180},
        .refusal = kVeeAngleRefused,
        .help = "included angle of a V cutter, degrees (default 90)",
        .manual = R"roff(Included angle of a V cutter, in degrees (default 90).
)roff",
        .member = &ToolpathOptions::veeAngle,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kToneKey,
        .stored = StoredForm::Word,
        .option = "tone",
        .meta = "CURVE",
        .label = "Tone",
        .caption = "Tone",
        .unit = SettingUnit::Choice,
        .defaultText = "linear",
        .help = "linear (default) or light: depth by the light it lets through",
        .manual = R"roff(How brightness becomes depth:
.B linear
(the default) in proportion, or
.B light
so that the light let through the finished piece follows the picture.
)roff",
        .member = &ToolpathOptions::tone,
        .words = kToneWords,
        .wordsName = "tone curve",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kStockThicknessKey,
        .option = "stock-thickness",
        .meta = "TEXT",
        .label = "Stock Thickness",
        .caption = "Stock Thickness ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kStockThicknessRefused,
        .help = "stock thickness for the light tone curve\n"
                "(default: depth at max brightness + 0.8 mm)",
        .manual = R"roff(Stock thickness for the light tone curve (default: the depth at maximum
brightness + 0.8\ mm).
)roff",
        .member = &ToolpathOptions::stockThickness,
        .placeholder = "depth + 0.8 mm",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kTransmittanceKey,
        .option = "transmittance",
        .meta = "TEXT",
        .label = "Transmittance",
        .caption = "Transmittance of 1 mm",
        .unit = SettingUnit::Ratio,
        .defaultText = "0.5",
        .range = {.low = 0, .high = 1},
        .refusal = kTransmittanceRefused,
        .help = "light passed by 1 mm of the stock (default 0.5)",
        .manual = R"roff(Fraction of the light that 1\ mm of the stock passes, for the light tone
curve (default 0.5).
)roff",
        .member = &ToolpathOptions::transmittance,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kSpindleOnKey,
        .stored = StoredForm::Flag,
        .option = "spindle-on",
        .negation = "no-spindle-on",
        .label = "Spindle On",
        .caption = "Start the spindle (M3, M5)",
        .unit = SettingUnit::Flag,
        .defaultText = "0",
        .help = "start the spindle with M3 and stop it with M5",
        .negationHelp = "no spindle commands (overrides a settings file)",
        .manual = R"roff(Start the spindle with M3 after the tool line and stop it with M5 before the
program's end;
.B \-\-no\-spindle\-on
writes no spindle commands even when the settings file asks for them.
)roff",
        .member = &ToolpathOptions::spindleOn,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kAutoOrientKey,
        .stored = StoredForm::Flag,
        .option = "auto-orient",
        .negation = "no-auto-orient",
        .label = "Auto Orient",
        .caption = "Turn phone photos upright",
        .unit = SettingUnit::Flag,
        .defaultText = "0",
        .help = "turn the picture upright by its file's orientation tag\n"
                "(phone photos)",
        .negationHelp = "use the picture as stored (overrides a settings file)",
        .manual = R"roff(Turn the picture upright by the orientation its file records (the EXIF
Orientation tag of a phone photo) before the run;
.B \-\-no\-auto\-orient
uses the picture as stored even when the settings file asks otherwise.
)roff",
        .member = &ToolpathOptions::autoOrient,
        .toolTip = "By the orientation the picture file records (EXIF), as a phone takes it",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kRapidRateKey,
        .option = "rapid-rate",
        .meta = "TEXT",
        .label = "Rapid Rate",
        .caption = "Rapid Rate ({unit}/min)",
        .unit = SettingUnit::Rate,
        .range = {.low = 0},
        .refusal = kRapidRateRefused,
        .help = "the machine's rapid rate on every axis, units per\n"
                "minute (default 2000 mm/min, 78.74 in/min)",
        .manual = R"roff(The machine's rapid rate on every axis, in units per minute, for the
machining time (default: the settings file's
.BR RapidRate ,
else 2000\ mm/min or 78.74\ in/min).
)roff",
        .member = &ToolpathOptions::rapidRate,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kAccelerationKey,
        .option = "acceleration",
        .meta = "TEXT",
        .label = "Acceleration",
        .caption = "Acceleration ({unit}/s^2)",
        .unit = SettingUnit::Acceleration,
        .range = {.low = 0},
        .refusal = kAccelerationRefused,
        .help = "the machine's acceleration on every axis, units per\n"
                "second squared (default 500 mm/s^2, 19.685 in/s^2)",
        .manual = R"roff(The machine's acceleration on every axis, in units per second squared, for
the machining time (default: the settings file's
.BR Acceleration ,
else 500\ mm/s^2 or 19.685\ in/s^2).
Both must be plain positive numbers, with the decimal separator or a point;
an empty value in the settings file stands for the default.
)roff",
        .member = &ToolpathOptions::acceleration,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kSpindleDelayKey,
        .option = "spindle-delay",
        .meta = "TEXT",
        .label = "Spindle Delay",
        .caption = "Wait (s)",
        .unit = SettingUnit::Seconds,
        .defaultText = "3",
        .range = {.low = 0, .high = 3600, .lowIncluded = true, .highIncluded = true},
        .refusal = kSpindleDelayRefused,
        .help = "seconds to wait after M3 for the spindle's speed,\n"
                "written as G4 P (default 3; 0: no wait)",
        .manual = R"roff(With
.BR \-\-spindle\-on ,
the seconds to wait after M3 for the spindle to come up to speed, written as
.B G4 P
(seconds in GRBL and LinuxCNC alike; default 3, from 0 to 3600; 0 writes no
wait).
)roff",
        .member = &ToolpathOptions::spindleDelay,
        .toolTip = "Seconds to wait after M3 for the spindle's speed (G4 P); 0: no wait",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kGammaKey,
        .option = "gamma",
        .meta = "TEXT",
        .label = "Gamma",
        .caption = "Gamma",
        .unit = SettingUnit::Ratio,
        .defaultText = "2.2",
        .range = {.low = 0.01, .high = 100, .lowIncluded = true, .highIncluded = true},
        .refusal = kGammaRefused,
        .help = "exponent of the light tone curve on the picture's\n"
                "brightness (default 2.2; greater than 0)",
        .manual = R"roff(Exponent of the light tone curve on the picture's brightness (default 2.2;
any number above 0).
)roff",
        .member = &ToolpathOptions::gamma,
        .toolTip = "Exponent of the light tone curve on the picture's brightness",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kContrastKey,
        .option = "contrast",
        .meta = "TEXT",
        .label = "Contrast",
        .caption = "Contrast",
        .unit = SettingUnit::Ratio,
        .defaultText = "1",
        .range = {.low = 0, .high = 100, .lowIncluded = true, .highIncluded = true},
        .refusal = kContrastRefused,
        .help = "the picture's brightness f (0 black, 1 its brightest\n"
                "pixel) becomes C x (f - 0.5) + 0.5 + B, kept within 0\n"
                "and 1, before either tone curve (default 1); black\n"
                "pixels stay uncut",
        .manual = R"roff(The tone controls act on the picture's brightness
.I f
as the tone curves read it (0 for black, 1 for the brightest pixel): it
becomes
.IR C " x (" f " \- 0.5) + 0.5 + " B ,
kept within 0 and 1, before either tone curve.
.I C
is the contrast (default 1, from 0 to 100). Black pixels stay uncut.
)roff",
        .member = &ToolpathOptions::contrast,
        .toolTip = "The picture's brightness f (0 black, 1 the brightest pixel) becomes\n"
                   "Contrast x (f - 0.5) + 0.5 + Brightness, within 0 and 1, before the tone curve",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kBrightnessKey,
        .option = "brightness",
        .meta = "TEXT",
        .label = "Brightness",
        .caption = "Brightness",
        .unit = SettingUnit::Ratio,
        .defaultText = "0",
        .range = {.low = -1, .high = 1, .lowIncluded = true, .highIncluded = true},
        .refusal = kBrightnessRefused,
        .help = "B in the line above, from -1 to 1 (default 0)",
        .manual = R"roff(.I B
above, from \-1 to 1 (default 0).
)roff",
        .member = &ToolpathOptions::brightness,
        .toolTip = "The picture's brightness f (0 black, 1 the brightest pixel) becomes\n"
                   "Contrast x (f - 0.5) + 0.5 + Brightness, within 0 and 1, before the tone curve",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kStripStepsKey,
        .option = "strip-steps",
        .meta = "TEXT",
        .label = "Strip Steps",
        .caption = "Strip Steps",
        .unit = SettingUnit::Count,
        .defaultText = "10",
        .range = {.low = 3, .high = 20, .lowIncluded = true, .highIncluded = true, .wholeNumber = true},
        .refusal = kStripStepsRefused,
        .help = "cells of the strip, 3 to 20 (default 10)",
        .manual = R"roff(The strip's cells
.IR N ,
from 3 to 20 (default 10).
)roff",
        .member = &ToolpathOptions::stripSteps,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kFinishKey,
        .stored = StoredForm::Word,
        .option = "finish",
        .meta = "DIR",
        .label = "Finish",
        .caption = "Finish",
        .unit = SettingUnit::Choice,
        .defaultText = "x",
        .help = "x (default): rows along X; y: columns along Y;\n"
                "xy: along X, then one more pass along Y at the final depth",
        .manual = R"roff(Which way the cutter finishes the piece:
.B x
(the default) row by row along X;
.B y
column by column along Y, from the top left corner down the first column and
back up the next, moving to the next column at the top or bottom edge, each
position at the same depth as along X;
.B xy
the passes along X, then one more pass along Y over the final surface, in the
same program. The program's header names the direction when it is not
.BR x .
In a settings file:
.B Finish=
under
.BR "[Toolpath Options]" .
)roff",
        .member = &ToolpathOptions::finish,
        .words = kFinishWords,
        .wordsName = "finishing direction",
        .toolTip = "Rows along X, columns along Y, or the rows and then one more pass along Y",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kTipRadiusKey,
        .storeRule = StoreRule::WhenSet,
        .option = "tip-radius",
        .meta = "TEXT",
        .label = "Tip Radius",
        .caption = "Tip Radius ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kTipRadiusRefused,
        .help = "ball tip radius of a tapered cutter (the tool diameter\n"
                "is its shank's)",
        .manual = R"roff(Radius of a tapered cutter's ball tip, in the job's units: above 0 and no
larger than half the tool diameter. Needed with
.BR \-\-cutter=tapered .
)roff",
        .member = &ToolpathOptions::tipRadius,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kTaperAngleKey,
        .storeRule = StoreRule::WhenSet,
        .option = "taper-angle",
        .meta = "TEXT",
        .label = "Taper Angle",
        .caption = "Taper Angle (degrees per side)",
        .unit = SettingUnit::Angle,
        .range = {.low = 0, .high = 45},
        .refusal = kTaperAngleRefused,
        .help = "cone angle of a tapered cutter, degrees per side (0 to 45)",
        .manual = R"roff(Angle of a tapered cutter's cone, in degrees per side, between 0 and 45.
Needed with
.BR \-\-cutter=tapered .
The cone is tangent to the ball: the profile is the ball up to
R\~cos\~A from the axis, then rises by 1\~/\~tan\~A per unit outwards.
)roff",
        .member = &ToolpathOptions::taperAngle,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kScallopKey,
        .storeRule = StoreRule::WhenSet,
        .option = "scallop",
        .meta = "TEXT",
        .label = "Scallop Height",
        .caption = "Scallop Height ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kScallopRefused,
        .help = "the stepover from the height of the ridges left between\n"
                "rows (ball, tapered or V cutter; not with --stepover)",
        .manual = R"roff(The stepover from the height of the ridges left between neighbouring rows,
in the job's units: 2\~sqrt(2\~R\~H\~\-\~H\(S2) for a ball of radius R (a ball
cutter's half diameter, a tapered cutter's tip radius), 2\~H\~tan(angle\~/\~2)
for a V cutter. H must be less than R (a V cutter: give a stepover less than
the tool diameter). Refused without a ball, tapered or V cutter; not with
.BR \-\-stepover .
The stepover then works as
.B \-\-stepover
does, and the program's header names the scallop height that gave it.
)roff",
        .member = &ToolpathOptions::scallop,
        .placeholder = "none: the stepover",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kRoughDiameterKey,
        .storeRule = StoreRule::WhenSet,
        .option = "rough-diameter",
        .meta = "TEXT",
        .label = "Roughing Cutter Diameter",
        .caption = "Roughing Diameter ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kRoughDiameterRefused,
        .help = "rough first with a flat end mill of this diameter: a second\n"
                "program beside OUTPUT, NAME-roughing.EXT, run first",
        .manual = R"roff(Rough first with a flat end mill of this diameter: a second program is
written beside OUTPUT, named as OUTPUT with
.B \-roughing
before its extension
.RI ( piece.nc
gives
.IR piece\-roughing.nc ),
to be run before OUTPUT. It must not exist yet either; both files are
written, or neither.
Level by level from the top of the work, the roughing cutter clears every
stretch of its rows where it cuts nothing below the surface plus the stock to
leave, and lifts over the rest. OUTPUT then finishes the surface in one pass
and says so in its header.
)roff",
        .member = &ToolpathOptions::roughDiameter,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kRoughStepoverKey,
        .storeRule = StoreRule::WhenSet,
        .option = "rough-stepover",
        .meta = "TEXT",
        .label = "Roughing Stepover",
        .caption = "Roughing Stepover ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kRoughStepoverRefused,
        .help = "distance between the roughing rows (default 40 % of it)",
        .manual = R"roff(Distance between the roughing rows, at most the roughing diameter (default
40\ % of it).
)roff",
        .member = &ToolpathOptions::roughStepover,
        .placeholder = "40 % of the diameter",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kRoughDepthOfCutKey,
        .storeRule = StoreRule::WhenSet,
        .option = "rough-depth-of-cut",
        .meta = "TEXT",
        .label = "Roughing Depth of Cut",
        .caption = "Roughing Depth of Cut ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kRoughDepthOfCutRefused,
        .help = "depth of each roughing level (default: --depth-of-cut)",
        .manual = R"roff(Depth of each roughing level (default: the depth of cut).
)roff",
        .member = &ToolpathOptions::roughDepthOfCut,
        .placeholder = "the depth of cut",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kStockToLeaveKey,
        .storeRule = StoreRule::WhenSet,
        .option = "stock-to-leave",
        .meta = "TEXT",
        .label = "Stock to Leave",
        .caption = "Stock to Leave ({unit})",
        .unit = SettingUnit::Length,
        .range = {.low = 0, .lowIncluded = true},
        .refusal = kStockToLeaveRefused,
        .help = "stock the roughing leaves over the surface\n"
                "(default 0.3 mm, 0.012 in)",
        .manual = R"roff(Stock the roughing leaves over the finished surface, from 0 up (default
0.3\ mm, 0.012\ in).
)roff",
        .member = &ToolpathOptions::stockToLeave,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kGrblSettingsKey,
        .storeRule = StoreRule::WhenSet,
        .option = "grbl-settings",
        .meta = "FILE",
        .label = "GRBL Settings",
        .caption = "GRBL settings...",
        .unit = SettingUnit::File,
        .help = "time with each axis's max rate and acceleration and the\n"
                "junction deviation of FILE, the listing of GRBL's $$",
        .manual = R"roff(Time the moves with the machine's own settings:
.I FILE
holds what GRBL's
.B $$
command lists.
Each move is held to every axis's own max rate
.RB ( $110 \(en $112 ,
mm/min) and acceleration
.RB ( $120 \(en $122 ,
mm/s^2), as GRBL's planner holds a move to the share each axis takes of it,
and corners to the junction deviation
.BR $11 ;
GRBL lists them in millimetres whatever the program's units.
Other settings,
.BR ok ,
blank lines, GRBL's messages in brackets, its welcome line and lines starting
with \(lq(\(rq or \(lq;\(rq are passed over.
A line that does not read is refused, naming it and its number; so are a
listing without one of the seven settings or with one given twice with two
values, and a file that is not a plain text file of at most 64\ KiB.
The time line names the file and the values.
It cannot be given with
.B \-\-rapid\-rate
or
.BR \-\-acceleration ;
either of those leaves out a settings file's
.BR GrblSettings ,
the path that
.B \-\-grbl\-settings
stands for there.
)roff",
        .member = &ToolpathOptions::grblSettings,
        .toolTip = "A file holding what GRBL's $$ command lists: each axis's max rate and acceleration "
                   "($110-$112, $120-$122) and the junction deviation ($11) for the machining time",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kCutOutKey,
        .stored = StoredForm::Flag,
        .storeRule = StoreRule::WithCutOut,
        .option = "cut-out",
        .negation = "no-cut-out",
        .label = "Cut Out",
        .caption = "Cut out with a frame (a second program)",
        .unit = SettingUnit::Flag,
        .defaultText = "0",
        .help = "also write OUTPUT's stem + \"-cutout\" + its extension: a\n"
                "program, run last, that cuts the piece and its frame out of\n"
                "the stock, leaving tabs",
        .negationHelp = "no cut-out program (overrides a settings file)",
        .manual = R"roff(Also write a second program beside
.IR OUTPUT ,
named after it with \(lq\-cutout\(rq before its extension
(\fBout.nc\fR: \fBout\-cutout.nc\fR), to be run after it: a flat cutter
goes around the piece's area (the picture's with the cutter's margin, as the
preview shows it) grown by the frame, its edge on that outline and its
corners rounded, down in steps of the depth of cut to 0.2\ mm below the
stock's bottom; on the levels below the tabs' top it rises over each tab.
A name that exists is refused before any work, as for
.IR OUTPUT .
Stored as
.B CutOut
under
.BR "[Toolpath Options]" ,
with the values below.
)roff",
        .negationManual = R"roff(No cut-out program, whatever the settings file says.
)roff",
        .member = &ToolpathOptions::cutOut,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kFrameKey,
        .storeRule = StoreRule::WithCutOut,
        .option = "frame",
        .meta = "TEXT",
        .label = "Frame",
        .caption = "Frame",
        .unit = SettingUnit::Length,
        .range = {.low = 0, .lowIncluded = true},
        .refusal = kFrameRefused,
        .help = "the frame around the piece's area (default 5 mm, 0.2 in)",
        .manual = R"roff(The frame left around the piece's area on every side (default 5\ mm or
0.2\ in; 0 cuts on the area's edge).
)roff",
        .member = &ToolpathOptions::frame,
        .placeholder = "5 mm, 0.2 in",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kTabsKey,
        .storeRule = StoreRule::WithCutOut,
        .option = "tabs",
        .meta = "TEXT",
        .label = "Tabs",
        .caption = "Tabs",
        .unit = SettingUnit::Count,
        .defaultText = "4",
        .range = {.low = 0, .high = 100, .lowIncluded = true, .highIncluded = true, .wholeNumber = true},
        .refusal = kTabsRefused,
        .help = "tabs holding the piece, 0 to 100 (default 4)",
        .manual = R"roff(How many tabs hold the piece in the stock, evenly spaced along the outline,
a whole number from 0 to 100 (default 4).
)roff",
        .member = &ToolpathOptions::tabs,
    },
    {
        .section = kToolpathOptionsSection,
        .key = kTabWidthKey,
        .storeRule = StoreRule::WithCutOut,
        .option = "tab-width",
        .meta = "TEXT",
        .label = "Tab Width",
        .caption = "Tab Width",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kTabWidthRefused,
        .help = "each tab's width (default 5 mm, 0.2 in)",
        .manual = R"roff(Each tab's width along the outline (default 5\ mm or 0.2\ in).
)roff",
        .member = &ToolpathOptions::tabWidth,
        .placeholder = "5 mm, 0.2 in",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kTabHeightKey,
        .storeRule = StoreRule::WithCutOut,
        .option = "tab-height",
        .meta = "TEXT",
        .label = "Tab Height",
        .caption = "Tab Height",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kTabHeightRefused,
        .help = "each tab's height above the stock's bottom\n"
                "(default 1 mm, 0.04 in)",
        .manual = R"roff(Each tab's height above the stock's bottom, less than the stock thickness
(default 1\ mm or 0.04\ in).
)roff",
        .member = &ToolpathOptions::tabHeight,
        .placeholder = "1 mm, 0.04 in",
    },
    {
        .section = kToolpathOptionsSection,
        .key = kCutOutDiameterKey,
        .storeRule = StoreRule::WithCutOut,
        .option = "cut-out-diameter",
        .meta = "TEXT",
        .label = "Cut-Out Cutter Diameter",
        .caption = "Cut-Out Cutter Diameter",
        .unit = SettingUnit::Length,
        .range = {.low = 0},
        .refusal = kCutOutDiameterRefused,
        .help = "the cut-out's flat cutter (default: the tool diameter)",
        .manual = R"roff(The diameter of the cut-out's flat cutter (default: the tool diameter).
)roff",
        .member = &ToolpathOptions::cutOutDiameter,
        .placeholder = "the tool's",
    },
};

// The options of one run.
constexpr SettingDef kRunOptions[] = {
    {
        .option = "settings",
        .meta = "FILE",
        .label = "Settings File",
        .caption = "Settings File",
        .unit = SettingUnit::File,
        .help = "take the defaults from a settings file (Data.ini)",
        .manual = R"roff(Take the defaults from a settings file, such as the
.I Data.ini
the window keeps; options given on the command line override them.
A file that is not text (a picture given by mistake) is refused.
)roff",
    },
    {
        .option = "preview",
        .meta = "FILE.png",
        .label = "Backlit Preview",
        .caption = "Backlit Preview",
        .unit = SettingUnit::File,
        .help = "write the light through the finished piece, simulated\n"
                "from the program's moves (OUTPUT may then be left out)",
        .manual = R"roff(Write the light through the finished piece as a grey PNG picture, simulated
from the program's own moves and the cutter's shape (a flat end mill of the
tool diameter when no cutter is given), north up, over the overall area the
program's header states. The G-code
.I OUTPUT
may then be left out: the machining time is printed without writing a program.
Like
.IR OUTPUT ,
the picture is a new file: a name that exists (a file, a link, a device or a
FIFO) is refused before any work, and one that appears meanwhile is left as
it is.
Naming
.IR PICTURE ,
.I OUTPUT
or the other picture's file is a usage error.
)roff",
    },
    {
        .option = "relief",
        .meta = "FILE.png",
        .label = "Relief",
        .caption = "Relief",
        .unit = SettingUnit::File,
        .help = "write the simulated piece's surface lit from the upper left",
        .manual = R"roff(Write the simulated piece's surface lit from the upper left, as a PNG picture,
a new file as for
.BR \-\-preview .
)roff",
    },
    {
        .option = "stl",
        .meta = "FILE.stl",
        .label = "STL",
        .caption = "STL",
        .unit = SettingUnit::File,
        .help = "write the simulated piece as a binary STL solid: the surface\n"
                "on top, the stock's bottom (--stock-thickness) below",
        .manual = R"roff(Write the simulated piece (the same simulation as
.BR \-\-preview )
as a binary STL solid in the job's units: the simulated surface on top, a
flat bottom at the top of the work less the stock thickness
.RB ( \-\-stock\-thickness ,
default the depth at max brightness + 0.8\ mm) and upright sides, closed
and with every triangle facing outwards, over the area the preview shows.
A piece simulated in more samples than about 4 million triangles hold is
written in blocks of samples, each at its mean height, which keeps the
volume. A new file as for
.BR \-\-preview ;
.I OUTPUT
may be left out.
)roff",
    },
    {
        .option = "heightmap",
        .meta = "FILE.png",
        .label = "Heightmap",
        .caption = "Heightmap",
        .unit = SettingUnit::File,
        .help = "write the surface the last pass is to cut as a 16-bit grey\n"
                "picture, one pixel per cutter position: 65535 at the top\n"
                "of the work, 0 at the depth at max brightness",
        .manual = R"roff(Write the surface the last pass is to cut, before any allowance for the
cutter's shape, as a 16-bit grey PNG picture with one pixel per cutter
position (after a stepover's resampling), north up: 65535 at the top of the
work (black, uncut), 0 at the depth at max brightness, in proportion to Z
between them. A new file as for
.BR \-\-preview ;
.I OUTPUT
may be left out.
)roff",
    },
    {
        .option = "calibration-strip",
        .label = "Calibration Strip",
        .caption = "Calibration Strip",
        .unit = SettingUnit::Flag,
        .help = "write the program of a step wedge instead of a picture:\n"
                "Dimension long along X, one square cell high, cell k\n"
                "(0 at the left) left at stock - depth x k / (steps - 1)",
        .manual = R"roff(Write the program of a step wedge instead of a picture: a strip
.B \-\-dimension
long along X and one square cell high, its bottom left corner at the bottom
left corner given, cell
.I k
(0 at the left) left at the stock thickness less depth x
.IR k " / (" N " \- 1)."
The feeds, clearance, units, passes, cutter and its compensation are those of
a picture's program; the header lists every cell's thickness. The cutter
positions lie 20 to a cell, or
.B \-\-stepover
apart.
)roff",
    },
    {
        .option = "fit-light",
        .meta = "PHOTO",
        .label = "Fit Light",
        .caption = "Fit Light",
        .unit = SettingUnit::File,
        .help = "fit the transmittance from a backlit photo of the strip\n"
                "(.png, .jpg; cropped to it, the thickest cell at the\n"
                "left) or from a light meter's thickness,brightness\n"
                "lines (.csv, thickness in the job's units)",
        .manual = R"roff(Fit the transmittance from a backlit photo of the strip (.png, .jpg, .jpeg),
cropped to the strip with the thickest cell at the left, or from a light
meter's lines
.I thickness,brightness
(.csv, the thickness in the job's units). Prints the transmittance per mm,
the fit's residual, the stray light, the contrast the stock can show and the
option to use; a photo that is saturated, too dark, or whose cells do not get
brighter as they get thinner is refused with exit status 1.
)roff",
    },
    {
        .option = "strict",
        .label = "Strict",
        .caption = "Strict",
        .unit = SettingUnit::Flag,
        .help = "refuse a TEXT that is not a plain number",
        .manual = R"roff(Refuse a
.I TEXT
that is not a plain number: digits with at most one decimal separator, an
optional sign, and digits after an exponent mark when there is one
(\(lq2.5e\(rq is not plain).
)roff",
    },
    {
        .option = "help",
        .label = "Help",
        .caption = "Help",
        .unit = SettingUnit::Flag,
        .help = "show this text",
        .manual = R"roff(Show a summary of the options and exit.
)roff",
    },
    {
        .option = "version",
        .label = "Version",
        .caption = "Version",
        .unit = SettingUnit::Flag,
        .help = "show the version",
        .manual = R"roff(Show the version and exit.
)roff",
    },
};

// The usage text's and the manual page's order.
constexpr const char* kCommandLineOrder[] = {"tool-diameter",
                                             "feedrate",
                                             "bottom-left-x",
                                             "bottom-left-y",
                                             "work-z",
                                             "clearance",
                                             "dimension",
                                             "depth",
                                             "depth-of-cut",
                                             "height",
                                             "no-rapid",
                                             "inches",
                                             "stepover",
                                             "cutter",
                                             "vee-angle",
                                             "tip-radius",
                                             "taper-angle",
                                             "scallop",
                                             "tone",
                                             "stock-thickness",
                                             "transmittance",
                                             "spindle-on",
                                             "spindle-delay",
                                             "rough-diameter",
                                             "rough-stepover",
                                             "rough-depth-of-cut",
                                             "stock-to-leave",
                                             "auto-orient",
                                             "finish",
                                             "settings",
                                             "preview",
                                             "relief",
                                             "stl",
                                             "heightmap",
                                             "cut-out",
                                             "frame",
                                             "tabs",
                                             "tab-width",
                                             "tab-height",
                                             "cut-out-diameter",
                                             "rapid-rate",
                                             "acceleration",
                                             "gamma",
                                             "contrast",
                                             "brightness",
                                             "calibration-strip",
                                             "strip-steps",
                                             "fit-light",
                                             "grbl-settings",
                                             "strict",
                                             "help",
                                             "version"};

// Joins several lambdas into one visitor for std::visit by inheriting from all of them. The using
// declaration is what makes it work: without it the call operators would sit in separate base
// classes and a call would be ambiguous instead of being resolved by argument type. Where a lambda
// with an exact parameter type and a generic one both fit equally well, the exact one wins, which
// the visitors below rely on for their catch-all cases.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the visitors below be written as Overloaded{...} with no template arguments. The arguments
// would be the lambdas' own types, which have no names that could be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A choice's word from its value, and its value from a word.
template <class Enum>
std::string WordOf(const SettingDef& def, Enum value) {
  // The enum's value serves directly as the index into the row's words, hence the rule about their
  // order. A negative value would turn into a very large size_t and fail the bounds test that
  // follows, so one comparison covers both ends.
  const size_t i = static_cast<size_t>(value);
  // A tone with value 1 gives "light". A value beyond the row's words gives an empty text rather
  // than a read past the end, and the same happens for a row that lists no words at all.
  return i < def.words.size() ? def.words[i].word : std::string();
}

// The cutter needs its own overload because it is an optional, which cannot be cast to a number as
// an enum can. For a CutterChoice this function and the template fit equally well, and a function
// that is not a template is then preferred, so the template's cast is never compiled for it.
std::string WordOf(const SettingDef& def, const CutterChoice& value) {
  // Goes by the place in the window's list, not by the CutterKind value, since the words start
  // with none. No cutter is place 0 and gives "none"; Tapered has kind 3, place 4, and gives
  // "tapered".
  const size_t i = static_cast<size_t>(CutterChoiceIndex(value));
  // The words and the list behind the index are both built from kCutterShapes plus one entry, so
  // the places agree. A place outside the words, including a negative one made large by the cast,
  // gives an empty text.
  return i < def.words.size() ? def.words[i].word : std::string();
}

// Sets a choice's member to the value of a word's index; false for a member
// that holds no choice.
template <class Enum>
requires std::is_enum_v<Enum>
bool SetChoice(JobSettings& job, Enum ToolpathOptions::*member, int index) {
  // The cast checks nothing, so the index has to be a real place in the row's words.
  // SetSettingFromStoredText sees to that by refusing the -1 of an unknown word before it gets
  // here. For the finish, index 1 becomes the value that "y" stands for.
  job.toolpath.*member = static_cast<Enum>(index);
  return true;
}
// The cutter's words are the window's list: none first, then the family.
bool SetChoice(JobSettings& job, CutterChoice ToolpathOptions::*member, int index) {
  // CutterChoiceAt undoes the shift by one: index 0 clears the choice and index 3 selects Vee.
  // Casting the index to CutterKind, as the overload above does for plain enums, would pick the
  // neighbouring shape.
  job.toolpath.*member = CutterChoiceAt(index);
  return true;
}
// Takes the members that hold no choice: texts, flags and the empty alternative. std::visit
// requires a call that compiles for each type the variant can hold, even one that a given row
// never has, so without this overload the visit in SetSettingFromStoredText would not build. It is
// less specific than the two overloads above and is chosen only when neither of them fits.
template <class Other>
bool SetChoice(JobSettings&, Other, int) {
  // Changes nothing in the job; the false travels up as the result of SetSettingFromStoredText, so
  // a row whose stored form is Word but whose member is no choice reads as a value not taken.
  return false;
}

// Writes an option's name for the manual page with its two leading dashes and each hyphen escaped:
// "no-rapid" becomes \-\-no\-rapid. A bare hyphen may be typeset by roff as a typographic hyphen,
// which then fails when copied into a shell or searched for; the escaped form stands for the
// character that is typed. The name must not be null, since the loop reads it up to its
// terminating zero.
std::string RoffOption(const char* name) {
  std::string text = "\\-\\-";
  // Both branches build a std::string because the conditional operator needs a common type for the
  // two-character escape and the single character. Characters other than the hyphen pass
  // unchanged, so a name holding a backslash would reach roff as an escape.
  for (const char* c = name; *c; ++c) text += *c == '-' ? std::string("\\-") : std::string(1, *c);
  return text;
}

// A usage entry: the option and its meta-variable, the meaning from the
// 26th column on (on the next line when the option is longer).
void AppendUsage(std::string& usage, std::string head, const std::string& meaning) {
  // Counted from zero: 25 characters come before the meaning, which puts it in the 26th column.
  // The indent of continuation lines is made from the same number, so changing it moves the whole
  // text together.
  constexpr size_t kMeaningColumn = 25;
  const std::string indent(kMeaningColumn, ' ');
  // True for heads of up to 25 characters. "  --rough-depth-of-cut=TEXT" has 27 and takes the
  // other branch.
  if (head.size() < kMeaningColumn + 1) {
    // Pads to the column but adds at least one space. "  --stepover=TEXT" has 17 characters and
    // grows to 25. "  --cut-out-diameter=TEXT" has exactly 25 and grows to 26, so its meaning
    // starts one column late instead of running into the option.
    head.resize(std::max(kMeaningColumn, head.size() + 1), ' ');
  } else {
    // The head keeps a line to itself, and the indent puts the meaning at the usual column of the
    // next one.
    head += "\n" + indent;
  }
  usage += head;
  size_t start = 0;
  // Copies the meaning line by line, as the help texts carry their own line breaks and nothing is
  // wrapped here. The loop body runs at least once, so even an empty meaning ends the head's line
  // with a newline. Help texts have to be kept short enough by hand for the width left after the
  // indent.
  for (;;) {
    const size_t end = meaning.find('\n', start);
    // On the last line `end` is npos and the count comes out far larger than what is left; substr
    // cuts it down to the rest of the text, so the last line needs no case of its own.
    usage += meaning.substr(start, end - start) + "\n";
    // Leaving before the indent is added matters: otherwise the entry would end in 25 stray
    // spaces, and the head of the next option would be pushed to the right by them.
    if (end == std::string::npos) break;
    usage += indent;
    // Steps over the newline just found. Should a meaning end in one, `start` equals the text's
    // length, which find and substr both accept, and the entry gets one more line holding just the
    // indent.
    start = end + 1;
  }
}

}  // namespace

// The rows lie in a constant array that lives as long as the program, so the span, and pointers to
// its rows, can be kept without any care for ownership. The order of the rows is the order of
// storage, not that of the help; moving a row to improve the usage text would have no effect
// there, as kCommandLineOrder decides it.
std::span<const SettingDef> SettingTable() { return kSettings; }

// These rows set no section, key or member. Code that goes by any of those three, such as the
// search by key or the reading of stored texts, has to work with SettingTable's rows instead; what
// a run option carries here is its name, its captions and its help.
std::span<const SettingDef> RunOptionTable() { return kRunOptions; }

// Turns the ordered names into pointers to rows of either table. The order list is separate
// because the help groups options by topic, mixing settings and run options, while the settings
// table keeps the order of storage. A new row is found by FindOption at once but shows up in the
// usage and the manual only when its name is added to kCommandLineOrder too.
std::span<const SettingDef* const> CommandLineOptions() {
  // Built on the first call and kept. The language guarantees that a local static is initialized
  // once even when several threads arrive together, so no lock is needed around it.
  static const std::vector<const SettingDef*> order = [] {
    std::vector<const SettingDef*> defs;
    // A name that is in neither table would put a null pointer into the list. The usage and manual
    // functions follow the pointers without a test, so renaming an option in its row calls for the
    // same change in kCommandLineOrder.
    for (const char* name : kCommandLineOrder) defs.push_back(FindOption(name));
    return defs;
  }();
  // The span stays valid because the vector is static and is not changed after it has been built.
  return order;
}

// Finds a stored setting by its section and key together, so the same key could stand in two
// sections without a mix-up. The search walks the table from the front, which is cheap for a few
// dozen rows. Case counts in both parts. The section must not be null.
const SettingDef* FindSettingByKey(const char* section, const std::string& key) {
  for (const SettingDef& def : kSettings) {
    // Compares the sections' characters, not their addresses, so a caller may pass a section name
    // it read or built itself. The rows in kSettings all have a section and a key; a row without
    // them would hand a null pointer to these comparisons, which is why the run options are not
    // searched.
    if (std::strcmp(def.section, section) == 0 && key == def.key) return &def;
  }
  // Null tells the caller that no row claims this key in this section; the function neither
  // reports nor throws.
  return nullptr;
}

// Looks up a command line option by its name without the leading dashes. The name of a negation
// finds the row it negates: "no-spindle-on" gives the row of "spindle-on", so a caller that needs
// to know which of the two was given has to compare the name itself. "no-rapid" is different:
// there it is the row's own option name.
const SettingDef* FindOption(const std::string& name) {
  // The settings come before the run options, so a name used in both tables would resolve to the
  // setting and the run option would be out of reach. Names therefore have to be unique across the
  // two tables, negations included.
  for (std::span<const SettingDef> table : {SettingTable(), RunOptionTable()}) {
    for (const SettingDef& def : table) {
      // The pointer tests have to come first. Most rows have no negation, and comparing a
      // std::string with a null character pointer is undefined behaviour, not simply false.
      if ((def.option && name == def.option) || (def.negation && name == def.negation)) return &def;
    }
  }
  // Only whole names match; a shortened form such as "step" for "stepover" ends here with null.
  return nullptr;
}

// Fills in the unit for display: "Feedrate ({unit}/min)" becomes "Feedrate (in/min)" with inches
// and "Feedrate (mm/min)" without. The row itself stays as it is, as the work is done on a copy,
// so a caption can be asked for again whenever the units change. No number is converted here.
std::string SettingCaption(const SettingDef& def, bool inches) {
  std::string caption = def.caption;
  const std::string placeholder = "{unit}";
  // Only the first placeholder is looked for. The captions in the tables hold one at most, so a
  // caption with two would need a loop here.
  const size_t at = caption.find(placeholder);
  // Captions without a placeholder, such as "Gamma" or "Wait (s)", are returned unchanged; calling
  // replace at npos would throw std::out_of_range.
  if (at != std::string::npos) caption.replace(at, placeholder.size(), inches ? "in" : "mm");
  return caption;
}

// Gives the place of a word in the row's list, which is also the number SetChoice and the window's
// order of entries build on. The match is exact, including case, so any tidying of the text has to
// happen before the call, as SetSettingFromStoredText does by way of StoredWord. For the cutter
// "none" gives 0 and "vee" gives 3.
int ChoiceIndex(const SettingDef& def, const std::string& word) {
  for (size_t i = 0; i < def.words.size(); ++i) {
    if (word == def.words[i].word) return static_cast<int>(i);
  }
  // Stands for an unknown word, and also for each word asked of a row that offers no choice.
  // Callers must test for it before using the result as an index.
  return -1;
}

// Joins a row's words as they would be read in a sentence: the tones give "linear or light", the
// finishes "x, y or xy", the cutters "none, flat, ball, vee or tapered". Since the list comes from
// the words themselves, a message built on it names a new choice without being edited.
std::string ChoiceWordList(const SettingDef& def) {
  std::string list;
  for (size_t i = 0; i < def.words.size(); ++i) {
    // The separator goes in front of each word but the first, and the last word gets " or "
    // instead of a comma. With three words, i = 1 adds ", " and i = 2 adds " or ", since 2 + 1 is
    // the size. A single word stands alone, and no words give an empty text.
    if (i > 0) list += i + 1 == def.words.size() ? " or " : ", ";
    list += def.words[i].word;
  }
  return list;
}

// Gives a setting's current value in the form a settings file holds, the counterpart of
// SetSettingFromStoredText. Number fields come out exactly as typed, with no parsing or rounding,
// so a value the run would refuse is passed on too. The member's type picks the conversion here,
// whereas reading goes by the row's stored form; the two have to fit each other in a row for a
// value to survive a round trip.
std::string SettingStoredText(const SettingDef& def, const JobSettings& job) {
  // Writes flags as digits because reading them back goes through ParseWholeNumber. The units row
  // takes this path as well, its member being a bool: inches give "1", millimetres "0".
  const auto flag = [&](bool on) { return std::string(on ? "1" : "0"); };
  // The last lambda accepts a pointer to any ToolpathOptions member, but texts and flags have
  // exact lambdas that are preferred, so just the choices reach it and WordOf. The monostate case
  // covers a row without a member and gives an empty text. All the lambdas return std::string by
  // value, as std::visit needs one common result type, and so the text does not depend on the job
  // afterwards.
  return std::visit(
      Overloaded{[](std::monostate) { return std::string(); }, [&](std::string JobSettings::*m) { return job.*m; },
                 [&](bool JobSettings::*m) { return flag(job.*m); },
                 [&](std::string ToolpathOptions::*m) { return job.toolpath.*m; },
                 [&](bool ToolpathOptions::*m) { return flag(job.toolpath.*m); },
                 [&](auto ToolpathOptions::*m) { return WordOf(def, job.toolpath.*m); }},
      def.member);
}

// Puts a stored text into the job and tells whether it was taken. On false the member keeps the
// value it had, so a caller that starts from the defaults ends up with the default for an
// unreadable entry. The result speaks of form only: ranges and dependencies between settings are
// not looked at, so true does not mean that a run will accept the value.
bool SetSettingFromStoredText(const SettingDef& def, JobSettings& job, const std::string& text) {
  // Filled by ParseWholeNumber; the && in the cases below keeps it from being used when the parse
  // has failed.
  int whole = 0;
  switch (def.stored) {
    case StoredForm::Text:
      // The comma operator makes each lambda assign first and then return true. The text is stored
      // as it comes, empty or not a number included, which keeps it available for showing to the
      // user as typed. A row of this form whose member is a flag or a choice falls to the last
      // lambda and is not taken.
      return std::visit(Overloaded{[&](std::string JobSettings::*m) { return job.*m = text, true; },
                                   [&](std::string ToolpathOptions::*m) { return job.toolpath.*m = text, true; },
                                   [](auto) { return false; }},
                        def.member);
    // The text passes through StoredWord before it is compared, because ChoiceIndex itself
    // forgives no difference.
    case StoredForm::Word: {
      const int index = ChoiceIndex(def, StoredWord(text));
      // The test of the index guards the visit: an unknown word gives -1, the && stops there, and
      // no overload of SetChoice gets to cast it. For "light", index 1 reaches the enum overload
      // and sets the tone; for "ball", index 2 reaches the cutter's overload and CutterChoiceAt.
      return index >= 0 && std::visit([&](auto member) { return SetChoice(job, member, index); }, def.member);
    }
    case StoredForm::Flag:
      // Any whole number but 0 means on, so "2" sets the flag just as "1" does. A text that does
      // not parse is refused instead of being read as off, which would silently clear a flag that
      // is on by default, such as the rapid traverse.
      return ParseWholeNumber(text, whole) && SetSettingFlag(def, job, whole != 0);
    case StoredForm::UnitsItem:
      // The number here is the place of an item in the list of units rather than an on or off
      // value. It therefore goes through ClampUnitsIndex and then UnitsAreInches, in that order,
      // instead of a test against zero; the member itself is still a plain bool, set in the same
      // way as a flag.
      return ParseWholeNumber(text, whole) && SetSettingFlag(def, job, UnitsAreInches(ClampUnitsIndex(whole)));
  }
  // Reached only when the row's stored form is none of the cases above. The switch has no default,
  // so a compiler that warns about unhandled enum values can point to a form added later.
  return false;
}

// Sets a flag in whichever of the two structures the row points to, and returns false without
// touching the job when the row's member is no bool. `on` is the value the member gets, not
// whether an option was given. For rows marked with optionSets = false the two are opposites:
// --height means that widthSpecified is false, and --no-rapid means that allowRapidTraverse is
// false.
bool SetSettingFlag(const SettingDef& def, JobSettings& job, bool on) {
  // The generic lambda takes texts, choices and the empty alternative, so a run option such as
  // "strict", which has no member, is answered with false. For the two bool types the exact
  // lambdas win over it.
  return std::visit(
      Overloaded{[&](bool JobSettings::*m) { return job.*m = on, true; },
                 [&](bool ToolpathOptions::*m) { return job.toolpath.*m = on, true; }, [](auto) { return false; }},
      def.member);
}

// Builds the option part of the usage text, one entry per option and a further one for each
// negation. The caller hands in the default texts of the nine job fields, so the help can show the
// values in force for it instead of the table's own. They must be in the order of kJobFieldTexts,
// as they are picked by position.
std::string UsageOptionLines(const std::array<std::string, kStoredFieldCount>& fieldDefaults) {
  std::string usage;
  for (const SettingDef* def : CommandLineOptions()) {
    // A copy, because the default may be appended to it while the row is constant.
    std::string meaning = def->help;
    // Set for the nine job fields. Other rows that have a default worth telling spell it out in
    // their help text, so appending one there would state it twice.
    if (def->helpDefault) {
      // Null when the row's member is not a text of JobSettings, for instance a flag or one of the
      // toolpath options; the search is then skipped and no default is added.
      const auto* member = std::get_if<std::string JobSettings::*>(&def->member);
      // Pointers to members can be compared for equality but have no order, so a plain search
      // finds the field's place. Going by the member rather than by the row's position keeps the
      // right default attached even if the rows and the field list come to be ordered differently.
      const auto field =
          member ? std::find(kJobFieldTexts.begin(), kJobFieldTexts.end(), *member) : kJobFieldTexts.end();
      // The place in kJobFieldTexts is the place in fieldDefaults. The row "depth" points to
      // depthAtMaxBrightness, found at index 7, so with "2.5" at fieldDefaults[7] its meaning
      // reads "depth at max brightness (default 2.5)".
      if (field != kJobFieldTexts.end()) meaning += " (default " + fieldDefaults[field - kJobFieldTexts.begin()] + ")";
    }
    // A row with a meta-variable gives "  --feedrate=TEXT", a row without one just "  --strict".
    // The two leading spaces count towards the width that AppendUsage measures, so changing them
    // shifts which options get a line of their own.
    AppendUsage(usage, std::string("  --") + def->option + (def->meta ? std::string("=") + def->meta : std::string()),
                meaning);
    // The negation follows directly after the option it undoes and never takes a meta-variable. A
    // row with a negation needs a negationHelp as well: a std::string is made from it here, and
    // that must not be done with a null pointer.
    if (def->negation) AppendUsage(usage, std::string("  --") + def->negation, def->negationHelp);
  }
  return usage;
}

// Builds the OPTIONS section of the manual page as roff source, in the same order as the usage
// text. The body of an entry is the row's manual text, already written in roff, and is copied
// without escaping; only the option names go through RoffOption. Defaults are part of those texts,
// so this section takes no values from the caller.
std::string ManualOptionsSection() {
  std::string section = ".SH OPTIONS\n";
  for (const SettingDef* def : CommandLineOptions()) {
    // .TP takes the next line as the tag of the entry and sets what follows as its indented body,
    // so the option has to come on the very next line.
    section += ".TP\n";
    // .BI sets its arguments alternately bold and italic and joins them without a space, which
    // prints --stepover= in bold followed by TEXT in italics. The space after "=" in the source is
    // what separates the two arguments. Options without a value need the bold part alone, hence
    // .B.
    section += def->meta ? ".BI " + RoffOption(def->option) + "= " + def->meta : ".B " + RoffOption(def->option);
    // The manual texts all end in a newline, and the next entry depends on it: roff recognizes a
    // request such as .TP only at the start of a line. A text without that last newline would
    // print the request as words.
    section += std::string("\n") + def->manual;
    // A negation gets an entry of its own only when the row has a separate text for it, as
    // "cut-out" does. "spindle-on" and "auto-orient" explain theirs within the option's own text,
    // so they leave negationManual unset and are skipped here, though the usage text lists them.
    if (def->negation && def->negationManual) {
      section += ".TP\n.B " + RoffOption(def->negation) + "\n" + def->negationManual;
    }
  }
  return section;
}

}  // namespace litho
