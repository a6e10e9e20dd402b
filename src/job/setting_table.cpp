#include "job/setting_table.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "settings/ini_file.h"
#include "settings/toolpath_options_file.h"

namespace litho {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The words in the order of the enums' values.
constexpr SettingWord kCutterWords[] = {{"none", "None"},
                                        {"flat", "Flat end mill"},
                                        {"ball", "Ball end mill"},
                                        {"vee", "V cutter"},
                                        {"tapered", "Tapered ball end mill"}};
constexpr SettingWord kToneWords[] = {{"linear", "Linear"}, {"light", "Light"}};
constexpr SettingWord kFinishWords[] = {{"x", "Along X"}, {"y", "Along Y"}, {"xy", "Along X, then Y"}};

// The settings in the order they are stored.
constexpr SettingDef kSettings[] = {
    {kSettingsSection, kStoredFieldKeys[0].key, StoredForm::Text, StoreRule::Always,
     "tool-diameter", "TEXT", true, nullptr,
     "Tool Diameter", "Tool Diameter ({unit})", SettingUnit::Length, kStoredFieldKeys[0].defaultText,
     {}, nullptr,
     "cutter diameter", true, nullptr,
     R"roff(Cutter diameter (default 3.0).
)roff",
     nullptr,
     &JobSettings::toolDiameter, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[1].key, StoredForm::Text, StoreRule::Always,
     "feedrate", "TEXT", true, nullptr,
     "Feedrate", "Feedrate ({unit}/min)", SettingUnit::Rate, kStoredFieldKeys[1].defaultText,
     {}, nullptr,
     "feedrate, units per minute", true, nullptr,
     R"roff(Feedrate, in units per minute (default 800).
)roff",
     nullptr,
     &JobSettings::feedrate, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[2].key, StoredForm::Text, StoreRule::Always,
     "bottom-left-x", "TEXT", true, nullptr,
     "Picture Bottom Left X", "Picture Bottom Left X ({unit})", SettingUnit::Length, kStoredFieldKeys[2].defaultText,
     {}, nullptr,
     "X of the lithophane's bottom left corner", true, nullptr,
     R"roff(X of the lithophane's bottom left corner (default 0).
)roff",
     nullptr,
     &JobSettings::bottomLeftX, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[3].key, StoredForm::Text, StoreRule::Always,
     "bottom-left-y", "TEXT", true, nullptr,
     "Picture Bottom Left Y", "Picture Bottom Left Y ({unit})", SettingUnit::Length, kStoredFieldKeys[3].defaultText,
     {}, nullptr,
     "Y of the lithophane's bottom left corner", true, nullptr,
     R"roff(Y of the lithophane's bottom left corner (default 0).
)roff",
     nullptr,
     &JobSettings::bottomLeftY, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[4].key, StoredForm::Text, StoreRule::Always,
     "work-z", "TEXT", true, nullptr,
     "Work Z", "Work Z ({unit})", SettingUnit::Length, kStoredFieldKeys[4].defaultText,
     {}, nullptr,
     "Z at the top of the work", true, nullptr,
     R"roff(Z at the top of the work (default 0).
)roff",
     nullptr,
     &JobSettings::workZ, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[5].key, StoredForm::Text, StoreRule::Always,
     "clearance", "TEXT", true, nullptr,
     "Tool Clearance over Black Areas", "Tool Clearance over Black Areas ({unit})", SettingUnit::Length, kStoredFieldKeys[5].defaultText,
     {}, nullptr,
     "tool clearance over black areas", true, nullptr,
     R"roff(Tool clearance over black areas (default 1).
)roff",
     nullptr,
     &JobSettings::clearance, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[6].key, StoredForm::Text, StoreRule::Always,
     "dimension", "TEXT", true, nullptr,
     "Dimension", "Dimension ({unit})", SettingUnit::Length, kStoredFieldKeys[6].defaultText,
     {}, nullptr,
     "overall width, or height with --height", true, nullptr,
     R"roff(Overall width, or the height with
.BR \-\-height
(default 100).
)roff",
     nullptr,
     &JobSettings::dimension, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[7].key, StoredForm::Text, StoreRule::Always,
     "depth", "TEXT", true, nullptr,
     "Depth at max Brightness", "Depth at max Brightness ({unit})", SettingUnit::Length, kStoredFieldKeys[7].defaultText,
     {}, nullptr,
     "depth at max brightness", true, nullptr,
     R"roff(Depth at maximum brightness (default 2.5).
)roff",
     nullptr,
     &JobSettings::depthAtMaxBrightness, {}, nullptr},
    {kSettingsSection, kStoredFieldKeys[8].key, StoredForm::Text, StoreRule::Always,
     "depth-of-cut", "TEXT", true, nullptr,
     "Depth of Cut", "Depth of Cut ({unit})", SettingUnit::Length, kStoredFieldKeys[8].defaultText,
     {}, nullptr,
     "depth of cut per pass", true, nullptr,
     R"roff(Depth of cut per pass (default 2.5).
)roff",
     nullptr,
     &JobSettings::depthOfCut, {}, nullptr},
    {kSettingsSection, kWidthKey, StoredForm::Flag, StoreRule::Always,
     "height", nullptr, false, nullptr,
     "Width Specified", "Width Specified", SettingUnit::Flag, "1",
     {}, nullptr,
     "the dimension is the height (default: the width)", false, nullptr,
     R"roff(The dimension is the height (default: the width).
)roff",
     nullptr,
     &JobSettings::widthSpecified, {}, nullptr},
    {kSettingsSection, kAllowRapidTraverseKey, StoredForm::Flag, StoreRule::Always,
     "no-rapid", nullptr, false, nullptr,
     "Allow Rapid Traverse", "Allow Rapid Traverse", SettingUnit::Flag, "1",
     {}, nullptr,
     "no rapid moves over black areas", false, nullptr,
     R"roff(No rapid moves over black areas.
)roff",
     nullptr,
     &JobSettings::allowRapidTraverse, {}, nullptr},
    {kSettingsSection, kUnitsKey, StoredForm::UnitsItem, StoreRule::Always,
     "inches", nullptr, true, nullptr,
     "Units", "Units", SettingUnit::Flag, "0",
     {}, nullptr,
     "the numbers are inches (default: millimetres)", false, nullptr,
     R"roff(The numbers are inches (default: millimetres).
)roff",
     nullptr,
     &JobSettings::inches, {}, nullptr},
    {kToolpathOptionsSection, kStepoverKey, StoredForm::Text, StoreRule::Always,
     "stepover", "TEXT", true, nullptr,
     "Stepover", "Stepover ({unit})", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Stepover must be a number greater than 0\n\nConversion Aborted.",
     "distance between cutter positions (default: one per pixel)", false, nullptr,
     R"roff(Distance between cutter positions, along a row and between rows, in the
job's units: the picture is averaged to that grid (default, or a stepover no
larger than a pixel: one position per pixel).
)roff",
     nullptr,
     &ToolpathOptions::stepover, {}, nullptr},
    {kToolpathOptionsSection, kCutterKey, StoredForm::Word, StoreRule::Always,
     "cutter", "KIND", true, nullptr,
     "Cutter", "Cutter", SettingUnit::Choice, "none",
     {}, nullptr,
     "allow for the cutter's shape: flat, ball, vee, tapered or none", false, nullptr,
     R"roff(Allow for the cutter's shape, so that no part of it cuts below the surface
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
     nullptr,
     &ToolpathOptions::cutter, kCutterWords, "cutter"},
    {kToolpathOptionsSection, kVeeAngleKey, StoredForm::Text, StoreRule::Always,
     "vee-angle", "TEXT", true, nullptr,
     "V Cutter Angle", "V Cutter Angle (degrees)", SettingUnit::Angle, "90",
     {0, 180, false, false, false}, "V Cutter Angle must be a number of degrees between 0 and 180\n\nConversion Aborted.",
     "included angle of a V cutter, degrees (default 90)", false, nullptr,
     R"roff(Included angle of a V cutter, in degrees (default 90).
)roff",
     nullptr,
     &ToolpathOptions::veeAngle, {}, nullptr},
    {kToolpathOptionsSection, kToneKey, StoredForm::Word, StoreRule::Always,
     "tone", "CURVE", true, nullptr,
     "Tone", "Tone", SettingUnit::Choice, "linear",
     {}, nullptr,
     "linear (default) or light: depth by the light it lets through", false, nullptr,
     R"roff(How brightness becomes depth:
.B linear
(the default) in proportion, or
.B light
so that the light let through the finished piece follows the picture.
)roff",
     nullptr,
     &ToolpathOptions::tone, kToneWords, "tone curve"},
    {kToolpathOptionsSection, kStockThicknessKey, StoredForm::Text, StoreRule::Always,
     "stock-thickness", "TEXT", true, nullptr,
     "Stock Thickness", "Stock Thickness ({unit})", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Stock Thickness must be a number greater than the Depth at max Brightness\n\nConversion Aborted.",
     "stock thickness for the light tone curve\n(default: depth at max brightness + 0.8 mm)", false, nullptr,
     R"roff(Stock thickness for the light tone curve (default: the depth at maximum
brightness + 0.8\ mm).
)roff",
     nullptr,
     &ToolpathOptions::stockThickness, {}, nullptr},
    {kToolpathOptionsSection, kTransmittanceKey, StoredForm::Text, StoreRule::Always,
     "transmittance", "TEXT", true, nullptr,
     "Transmittance", "Transmittance of 1 mm", SettingUnit::Ratio, "0.5",
     {0, 1, false, false, false}, "Transmittance must be a number between 0 and 1\n\nConversion Aborted.",
     "light passed by 1 mm of the stock (default 0.5)", false, nullptr,
     R"roff(Fraction of the light that 1\ mm of the stock passes, for the light tone
curve (default 0.5).
)roff",
     nullptr,
     &ToolpathOptions::transmittance, {}, nullptr},
    {kToolpathOptionsSection, kSpindleOnKey, StoredForm::Flag, StoreRule::Always,
     "spindle-on", nullptr, true, "no-spindle-on",
     "Spindle On", "Start the spindle (M3, M5)", SettingUnit::Flag, "0",
     {}, nullptr,
     "start the spindle with M3 and stop it with M5", false, "no spindle commands (overrides a settings file)",
     R"roff(Start the spindle with M3 after the tool line and stop it with M5 before the
program's end;
.B \-\-no\-spindle\-on
writes no spindle commands even when the settings file asks for them.
)roff",
     nullptr,
     &ToolpathOptions::spindleOn, {}, nullptr},
    {kToolpathOptionsSection, kAutoOrientKey, StoredForm::Flag, StoreRule::Always,
     "auto-orient", nullptr, true, "no-auto-orient",
     "Auto Orient", "Turn phone photos upright", SettingUnit::Flag, "0",
     {}, nullptr,
     "turn the picture upright by its file's orientation tag\n(phone photos)", false, "use the picture as stored (overrides a settings file)",
     R"roff(Turn the picture upright by the orientation its file records (the EXIF
Orientation tag of a phone photo) before the run;
.B \-\-no\-auto\-orient
uses the picture as stored even when the settings file asks otherwise.
)roff",
     nullptr,
     &ToolpathOptions::autoOrient, {}, nullptr},
    {kToolpathOptionsSection, kRapidRateKey, StoredForm::Text, StoreRule::Always,
     "rapid-rate", "TEXT", true, nullptr,
     "Rapid Rate", "Rapid Rate ({unit}/min)", SettingUnit::Rate, "",
     {0, kInf, false, false, false}, "Rapid Rate must be a positive number",
     "the machine's rapid rate on every axis, units per\nminute (default 2000 mm/min, 78.74 in/min)", false, nullptr,
     R"roff(The machine's rapid rate on every axis, in units per minute, for the
machining time (default: the settings file's
.BR RapidRate ,
else 2000\ mm/min or 78.74\ in/min).
)roff",
     nullptr,
     &ToolpathOptions::rapidRate, {}, nullptr},
    {kToolpathOptionsSection, kAccelerationKey, StoredForm::Text, StoreRule::Always,
     "acceleration", "TEXT", true, nullptr,
     "Acceleration", "Acceleration ({unit}/s^2)", SettingUnit::Acceleration, "",
     {0, kInf, false, false, false}, "Acceleration must be a positive number",
     "the machine's acceleration on every axis, units per\nsecond squared (default 500 mm/s^2, 19.685 in/s^2)", false, nullptr,
     R"roff(The machine's acceleration on every axis, in units per second squared, for
the machining time (default: the settings file's
.BR Acceleration ,
else 500\ mm/s^2 or 19.685\ in/s^2).
Both must be plain positive numbers, with the decimal separator or a point;
an empty value in the settings file stands for the default.
)roff",
     nullptr,
     &ToolpathOptions::acceleration, {}, nullptr},
    {kToolpathOptionsSection, kSpindleDelayKey, StoredForm::Text, StoreRule::Always,
     "spindle-delay", "TEXT", true, nullptr,
     "Spindle Delay", "Wait (s)", SettingUnit::Seconds, "3",
     {0, 3600, true, true, false}, "Spindle Delay must be a number of seconds from 0 to 3600\n\nConversion Aborted.",
     "seconds to wait after M3 for the spindle's speed,\nwritten as G4 P (default 3; 0: no wait)", false, nullptr,
     R"roff(With
.BR \-\-spindle\-on ,
the seconds to wait after M3 for the spindle to come up to speed, written as
.B G4 P
(seconds in GRBL and LinuxCNC alike; default 3, from 0 to 3600; 0 writes no
wait).
)roff",
     nullptr,
     &ToolpathOptions::spindleDelay, {}, nullptr},
    {kToolpathOptionsSection, kGammaKey, StoredForm::Text, StoreRule::Always,
     "gamma", "TEXT", true, nullptr,
     "Gamma", "Gamma", SettingUnit::Ratio, "2.2",
     {0.01, 100, true, true, false}, "Gamma must be a number from 0.01 to 100\n\nConversion Aborted.",
     "exponent of the light tone curve on the picture's\nbrightness (default 2.2; greater than 0)", false, nullptr,
     R"roff(Exponent of the light tone curve on the picture's brightness (default 2.2;
any number above 0).
)roff",
     nullptr,
     &ToolpathOptions::gamma, {}, nullptr},
    {kToolpathOptionsSection, kContrastKey, StoredForm::Text, StoreRule::Always,
     "contrast", "TEXT", true, nullptr,
     "Contrast", "Contrast", SettingUnit::Ratio, "1",
     {0, 100, true, true, false}, "Contrast must be a number from 0 to 100\n\nConversion Aborted.",
     "the picture's brightness f (0 black, 1 its brightest\npixel) becomes C x (f - 0.5) + 0.5 + B, kept within 0\nand 1, before either tone curve (default 1); black\npixels stay uncut", false, nullptr,
     R"roff(The tone controls act on the picture's brightness
.I f
as the tone curves read it (0 for black, 1 for the brightest pixel): it
becomes
.IR C " x (" f " \- 0.5) + 0.5 + " B ,
kept within 0 and 1, before either tone curve.
.I C
is the contrast (default 1, from 0 to 100). Black pixels stay uncut.
)roff",
     nullptr,
     &ToolpathOptions::contrast, {}, nullptr},
    {kToolpathOptionsSection, kBrightnessKey, StoredForm::Text, StoreRule::Always,
     "brightness", "TEXT", true, nullptr,
     "Brightness", "Brightness", SettingUnit::Ratio, "0",
     {-1, 1, true, true, false}, "Brightness must be a number from -1 to 1\n\nConversion Aborted.",
     "B in the line above, from -1 to 1 (default 0)", false, nullptr,
     R"roff(.I B
above, from \-1 to 1 (default 0).
)roff",
     nullptr,
     &ToolpathOptions::brightness, {}, nullptr},
    {kToolpathOptionsSection, kStripStepsKey, StoredForm::Text, StoreRule::Always,
     "strip-steps", "TEXT", true, nullptr,
     "Strip Steps", "Strip Steps", SettingUnit::Count, "10",
     {3, 20, true, true, true}, "Strip Steps must be a whole number from 3 to 20\n\nConversion Aborted.",
     "cells of the strip, 3 to 20 (default 10)", false, nullptr,
     R"roff(The strip's cells
.IR N ,
from 3 to 20 (default 10).
)roff",
     nullptr,
     &ToolpathOptions::stripSteps, {}, nullptr},
    {kToolpathOptionsSection, kFinishKey, StoredForm::Word, StoreRule::Always,
     "finish", "DIR", true, nullptr,
     "Finish", "Finish", SettingUnit::Choice, "x",
     {}, nullptr,
     "x (default): rows along X; y: columns along Y;\nxy: along X, then one more pass along Y at the final depth", false, nullptr,
     R"roff(Which way the cutter finishes the piece:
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
     nullptr,
     &ToolpathOptions::finish, kFinishWords, "finishing direction"},
    {kToolpathOptionsSection, kTipRadiusKey, StoredForm::Text, StoreRule::WhenSet,
     "tip-radius", "TEXT", true, nullptr,
     "Tip Radius", "Tip Radius ({unit})", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Tip Radius must be a number greater than 0 and no larger than half the Tool Diameter\n\nConversion Aborted.",
     "ball tip radius of a tapered cutter (the tool diameter\nis its shank's)", false, nullptr,
     R"roff(Radius of a tapered cutter's ball tip, in the job's units: above 0 and no
larger than half the tool diameter. Needed with
.BR \-\-cutter=tapered .
)roff",
     nullptr,
     &ToolpathOptions::tipRadius, {}, nullptr},
    {kToolpathOptionsSection, kTaperAngleKey, StoredForm::Text, StoreRule::WhenSet,
     "taper-angle", "TEXT", true, nullptr,
     "Taper Angle", "Taper Angle (degrees per side)", SettingUnit::Angle, "",
     {0, 45, false, false, false}, "Taper Angle must be a number of degrees per side between 0 and 45\n\nConversion Aborted.",
     "cone angle of a tapered cutter, degrees per side (0 to 45)", false, nullptr,
     R"roff(Angle of a tapered cutter's cone, in degrees per side, between 0 and 45.
Needed with
.BR \-\-cutter=tapered .
The cone is tangent to the ball: the profile is the ball up to
R\~cos\~A from the axis, then rises by 1\~/\~tan\~A per unit outwards.
)roff",
     nullptr,
     &ToolpathOptions::taperAngle, {}, nullptr},
    {kToolpathOptionsSection, kScallopKey, StoredForm::Text, StoreRule::WhenSet,
     "scallop", "TEXT", true, nullptr,
     "Scallop Height", "Scallop Height ({unit})", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Scallop Height must be a number greater than 0\n\nConversion Aborted.",
     "the stepover from the height of the ridges left between\nrows (ball, tapered or V cutter; not with --stepover)", false, nullptr,
     R"roff(The stepover from the height of the ridges left between neighbouring rows,
in the job's units: 2\~sqrt(2\~R\~H\~\-\~H\(S2) for a ball of radius R (a ball
cutter's half diameter, a tapered cutter's tip radius), 2\~H\~tan(angle\~/\~2)
for a V cutter. H must be less than R (a V cutter: give a stepover less than
the tool diameter). Refused without a ball, tapered or V cutter; not with
.BR \-\-stepover .
The stepover then works as
.B \-\-stepover
does, and the program's header names the scallop height that gave it.
)roff",
     nullptr,
     &ToolpathOptions::scallop, {}, nullptr},
    {kToolpathOptionsSection, kRoughDiameterKey, StoredForm::Text, StoreRule::WhenSet,
     "rough-diameter", "TEXT", true, nullptr,
     "Roughing Cutter Diameter", "Roughing Diameter ({unit})", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Roughing Cutter Diameter must be a number greater than 0\n\nConversion Aborted.",
     "rough first with a flat end mill of this diameter: a second\nprogram beside OUTPUT, NAME-roughing.EXT, run first", false, nullptr,
     R"roff(Rough first with a flat end mill of this diameter: a second program is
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
     nullptr,
     &ToolpathOptions::roughDiameter, {}, nullptr},
    {kToolpathOptionsSection, kRoughStepoverKey, StoredForm::Text, StoreRule::WhenSet,
     "rough-stepover", "TEXT", true, nullptr,
     "Roughing Stepover", "Roughing Stepover ({unit})", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Roughing Stepover must be a number greater than 0 and no larger than the Roughing Cutter Diameter\n\nConversion Aborted.",
     "distance between the roughing rows (default 40 % of it)", false, nullptr,
     R"roff(Distance between the roughing rows, at most the roughing diameter (default
40\ % of it).
)roff",
     nullptr,
     &ToolpathOptions::roughStepover, {}, nullptr},
    {kToolpathOptionsSection, kRoughDepthOfCutKey, StoredForm::Text, StoreRule::WhenSet,
     "rough-depth-of-cut", "TEXT", true, nullptr,
     "Roughing Depth of Cut", "Roughing Depth of Cut ({unit})", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Roughing Depth of Cut must be a number greater than 0\n\nConversion Aborted.",
     "depth of each roughing level (default: --depth-of-cut)", false, nullptr,
     R"roff(Depth of each roughing level (default: the depth of cut).
)roff",
     nullptr,
     &ToolpathOptions::roughDepthOfCut, {}, nullptr},
    {kToolpathOptionsSection, kStockToLeaveKey, StoredForm::Text, StoreRule::WhenSet,
     "stock-to-leave", "TEXT", true, nullptr,
     "Stock to Leave", "Stock to Leave ({unit})", SettingUnit::Length, "",
     {0, kInf, true, false, false}, "Stock to Leave must be a number from 0 up\n\nConversion Aborted.",
     "stock the roughing leaves over the surface\n(default 0.3 mm, 0.012 in)", false, nullptr,
     R"roff(Stock the roughing leaves over the finished surface, from 0 up (default
0.3\ mm, 0.012\ in).
)roff",
     nullptr,
     &ToolpathOptions::stockToLeave, {}, nullptr},
    {kToolpathOptionsSection, kGrblSettingsKey, StoredForm::Text, StoreRule::WhenSet,
     "grbl-settings", "FILE", true, nullptr,
     "GRBL Settings", "GRBL settings...", SettingUnit::File, "",
     {}, nullptr,
     "time with each axis's max rate and acceleration and the\njunction deviation of FILE, the listing of GRBL's $$", false, nullptr,
     R"roff(Time the moves with the machine's own settings:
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
     nullptr,
     &ToolpathOptions::grblSettings, {}, nullptr},
    {kToolpathOptionsSection, kCutOutKey, StoredForm::Flag, StoreRule::WithCutOut,
     "cut-out", nullptr, true, "no-cut-out",
     "Cut Out", "Cut out with a frame (a second program)", SettingUnit::Flag, "0",
     {}, nullptr,
     "also write OUTPUT's stem + \"-cutout\" + its extension: a\nprogram, run last, that cuts the piece and its frame out of\nthe stock, leaving tabs", false, "no cut-out program (overrides a settings file)",
     R"roff(Also write a second program beside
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
     R"roff(No cut-out program, whatever the settings file says.
)roff",
     &ToolpathOptions::cutOut, {}, nullptr},
    {kToolpathOptionsSection, kFrameKey, StoredForm::Text, StoreRule::WithCutOut,
     "frame", "TEXT", true, nullptr,
     "Frame", "Frame", SettingUnit::Length, "",
     {0, kInf, true, false, false}, "Frame must be a number not below 0\n\nConversion Aborted.",
     "the frame around the piece's area (default 5 mm, 0.2 in)", false, nullptr,
     R"roff(The frame left around the piece's area on every side (default 5\ mm or
0.2\ in; 0 cuts on the area's edge).
)roff",
     nullptr,
     &ToolpathOptions::frame, {}, nullptr},
    {kToolpathOptionsSection, kTabsKey, StoredForm::Text, StoreRule::WithCutOut,
     "tabs", "TEXT", true, nullptr,
     "Tabs", "Tabs", SettingUnit::Count, "4",
     {0, 100, true, true, true}, "Tabs must be a whole number from 0 to 100\n\nConversion Aborted.",
     "tabs holding the piece, 0 to 100 (default 4)", false, nullptr,
     R"roff(How many tabs hold the piece in the stock, evenly spaced along the outline,
a whole number from 0 to 100 (default 4).
)roff",
     nullptr,
     &ToolpathOptions::tabs, {}, nullptr},
    {kToolpathOptionsSection, kTabWidthKey, StoredForm::Text, StoreRule::WithCutOut,
     "tab-width", "TEXT", true, nullptr,
     "Tab Width", "Tab Width", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Tab Width must be a number greater than 0\n\nConversion Aborted.",
     "each tab's width (default 5 mm, 0.2 in)", false, nullptr,
     R"roff(Each tab's width along the outline (default 5\ mm or 0.2\ in).
)roff",
     nullptr,
     &ToolpathOptions::tabWidth, {}, nullptr},
    {kToolpathOptionsSection, kTabHeightKey, StoredForm::Text, StoreRule::WithCutOut,
     "tab-height", "TEXT", true, nullptr,
     "Tab Height", "Tab Height", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Tab Height must be a number greater than 0 and less than the Stock Thickness\n\nConversion Aborted.",
     "each tab's height above the stock's bottom\n(default 1 mm, 0.04 in)", false, nullptr,
     R"roff(Each tab's height above the stock's bottom, less than the stock thickness
(default 1\ mm or 0.04\ in).
)roff",
     nullptr,
     &ToolpathOptions::tabHeight, {}, nullptr},
    {kToolpathOptionsSection, kCutOutDiameterKey, StoredForm::Text, StoreRule::WithCutOut,
     "cut-out-diameter", "TEXT", true, nullptr,
     "Cut-Out Cutter Diameter", "Cut-Out Cutter Diameter", SettingUnit::Length, "",
     {0, kInf, false, false, false}, "Cut-Out Cutter Diameter must be a number greater than 0\n\nConversion Aborted.",
     "the cut-out's flat cutter (default: the tool diameter)", false, nullptr,
     R"roff(The diameter of the cut-out's flat cutter (default: the tool diameter).
)roff",
     nullptr,
     &ToolpathOptions::cutOutDiameter, {}, nullptr},
};

// The options of one run.
constexpr SettingDef kRunOptions[] = {
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "settings", "FILE", true, nullptr,
     "Settings File", "Settings File", SettingUnit::File, "",
     {}, nullptr,
     "take the defaults from a settings file (Data.ini)", false, nullptr,
     R"roff(Take the defaults from a settings file, such as the
.I Data.ini
the window keeps; options given on the command line override them.
A file that is not text (a picture given by mistake) is refused.
)roff",
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "preview", "FILE.png", true, nullptr,
     "Backlit Preview", "Backlit Preview", SettingUnit::File, "",
     {}, nullptr,
     "write the light through the finished piece, simulated\nfrom the program's moves (OUTPUT may then be left out)", false, nullptr,
     R"roff(Write the light through the finished piece as a grey PNG picture, simulated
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
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "relief", "FILE.png", true, nullptr,
     "Relief", "Relief", SettingUnit::File, "",
     {}, nullptr,
     "write the simulated piece's surface lit from the upper left", false, nullptr,
     R"roff(Write the simulated piece's surface lit from the upper left, as a PNG picture,
a new file as for
.BR \-\-preview .
)roff",
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "stl", "FILE.stl", true, nullptr,
     "STL", "STL", SettingUnit::File, "",
     {}, nullptr,
     "write the simulated piece as a binary STL solid: the surface\non top, the stock's bottom (--stock-thickness) below", false, nullptr,
     R"roff(Write the simulated piece (the same simulation as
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
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "heightmap", "FILE.png", true, nullptr,
     "Heightmap", "Heightmap", SettingUnit::File, "",
     {}, nullptr,
     "write the surface the last pass is to cut as a 16-bit grey\npicture, one pixel per cutter position: 65535 at the top\nof the work, 0 at the depth at max brightness", false, nullptr,
     R"roff(Write the surface the last pass is to cut, before any allowance for the
cutter's shape, as a 16-bit grey PNG picture with one pixel per cutter
position (after a stepover's resampling), north up: 65535 at the top of the
work (black, uncut), 0 at the depth at max brightness, in proportion to Z
between them. A new file as for
.BR \-\-preview ;
.I OUTPUT
may be left out.
)roff",
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "calibration-strip", nullptr, true, nullptr,
     "Calibration Strip", "Calibration Strip", SettingUnit::Flag, "",
     {}, nullptr,
     "write the program of a step wedge instead of a picture:\nDimension long along X, one square cell high, cell k\n(0 at the left) left at stock - depth x k / (steps - 1)", false, nullptr,
     R"roff(Write the program of a step wedge instead of a picture: a strip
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
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "fit-light", "PHOTO", true, nullptr,
     "Fit Light", "Fit Light", SettingUnit::File, "",
     {}, nullptr,
     "fit the transmittance from a backlit photo of the strip\n(.png, .jpg; cropped to it, the thickest cell at the\nleft) or from a light meter's thickness,brightness\nlines (.csv, thickness in the job's units)", false, nullptr,
     R"roff(Fit the transmittance from a backlit photo of the strip (.png, .jpg, .jpeg),
cropped to the strip with the thickest cell at the left, or from a light
meter's lines
.I thickness,brightness
(.csv, the thickness in the job's units). Prints the transmittance per mm,
the fit's residual, the stray light, the contrast the stock can show and the
option to use; a photo that is saturated, too dark, or whose cells do not get
brighter as they get thinner is refused with exit status 1.
)roff",
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "strict", nullptr, true, nullptr,
     "Strict", "Strict", SettingUnit::Flag, "",
     {}, nullptr,
     "refuse a TEXT that is not a plain number", false, nullptr,
     R"roff(Refuse a
.I TEXT
that is not a plain number: digits with at most one decimal separator, an
optional sign, and digits after an exponent mark when there is one
(\(lq2.5e\(rq is not plain).
)roff",
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "help", nullptr, true, nullptr,
     "Help", "Help", SettingUnit::Flag, "",
     {}, nullptr,
     "show this text", false, nullptr,
     R"roff(Show a summary of the options and exit.
)roff",
     nullptr,
     std::monostate{}, {}, nullptr},
    {nullptr, nullptr, StoredForm::Text, StoreRule::Always,
     "version", nullptr, true, nullptr,
     "Version", "Version", SettingUnit::Flag, "",
     {}, nullptr,
     "show the version", false, nullptr,
     R"roff(Show the version and exit.
)roff",
     nullptr,
     std::monostate{}, {}, nullptr},
};

// The usage text's and the manual page's order.
constexpr const char* kCommandLineOrder[] = {
    "tool-diameter", "feedrate", "bottom-left-x", "bottom-left-y", "work-z", "clearance", "dimension", "depth",
    "depth-of-cut", "height", "no-rapid", "inches", "stepover", "cutter", "vee-angle", "tip-radius", "taper-angle",
    "scallop", "tone", "stock-thickness", "transmittance", "spindle-on", "spindle-delay", "rough-diameter",
    "rough-stepover", "rough-depth-of-cut", "stock-to-leave", "auto-orient", "finish", "settings", "preview",
    "relief", "stl", "heightmap", "cut-out", "frame", "tabs", "tab-width", "tab-height", "cut-out-diameter",
    "rapid-rate", "acceleration", "gamma", "contrast", "brightness", "calibration-strip", "strip-steps", "fit-light",
    "grbl-settings", "strict", "help", "version",
};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// A choice's word from its value, and its value from a word.
template <class Enum>
std::string WordOf(const SettingDef& def, Enum value) {
  const size_t i = static_cast<size_t>(value);
  return i < def.words.size() ? def.words[i].word : std::string();
}

// Blanks (spaces, tabs) around a word are not part of it, as the file
// reads a whole number.
std::string WithoutBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string RoffOption(const char* name) {
  std::string text = "\\-\\-";
  for (const char* c = name; *c; ++c) text += *c == '-' ? std::string("\\-") : std::string(1, *c);
  return text;
}

// A usage entry: the option and its meta-variable, the meaning from the
// 26th column on (on the next line when the option is longer).
void AppendUsage(std::string& usage, std::string head, const std::string& meaning) {
  constexpr size_t kMeaningColumn = 25;
  const std::string indent(kMeaningColumn, ' ');
  if (head.size() < kMeaningColumn + 1) {
    head.resize(std::max(kMeaningColumn, head.size() + 1), ' ');
  } else {
    head += "\n" + indent;
  }
  usage += head;
  size_t start = 0;
  for (;;) {
    const size_t end = meaning.find('\n', start);
    usage += meaning.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    usage += indent;
    start = end + 1;
  }
}

}  // namespace

std::span<const SettingDef> SettingTable() { return kSettings; }

std::span<const SettingDef> RunOptionTable() { return kRunOptions; }

std::span<const SettingDef* const> CommandLineOptions() {
  static const std::vector<const SettingDef*> order = [] {
    std::vector<const SettingDef*> defs;
    for (const char* name : kCommandLineOrder) defs.push_back(FindOption(name));
    return defs;
  }();
  return order;
}

const SettingDef* FindSettingByKey(const char* section, const std::string& key) {
  for (const SettingDef& def : kSettings) {
    if (std::strcmp(def.section, section) == 0 && key == def.key) return &def;
  }
  return nullptr;
}

const SettingDef* FindOption(const std::string& name) {
  for (std::span<const SettingDef> table : {SettingTable(), RunOptionTable()}) {
    for (const SettingDef& def : table) {
      if ((def.option && name == def.option) || (def.negation && name == def.negation)) return &def;
    }
  }
  return nullptr;
}

std::string SettingCaption(const SettingDef& def, bool inches) {
  std::string caption = def.caption;
  const std::string placeholder = "{unit}";
  const size_t at = caption.find(placeholder);
  if (at != std::string::npos) caption.replace(at, placeholder.size(), inches ? "in" : "mm");
  return caption;
}

int ChoiceIndex(const SettingDef& def, const std::string& word) {
  for (size_t i = 0; i < def.words.size(); ++i) {
    if (word == def.words[i].word) return static_cast<int>(i);
  }
  return -1;
}

std::string SettingStoredText(const SettingDef& def, const JobSettings& job) {
  const auto flag = [&](bool on) { return std::string(on ? "1" : "0"); };
  return std::visit(Overloaded{[](std::monostate) { return std::string(); },
                               [&](std::string JobSettings::*m) { return job.*m; },
                               [&](bool JobSettings::*m) { return flag(job.*m); },
                               [&](std::string ToolpathOptions::*m) { return job.toolpath.*m; },
                               [&](bool ToolpathOptions::*m) { return flag(job.toolpath.*m); },
                               [&](auto ToolpathOptions::*m) { return WordOf(def, job.toolpath.*m); }},
                    def.member);
}

bool SetSettingFromStoredText(const SettingDef& def, JobSettings& job, const std::string& text) {
  int whole = 0;
  switch (def.stored) {
    case StoredForm::Text:
      return std::visit(Overloaded{[&](std::string JobSettings::*m) { return job.*m = text, true; },
                                   [&](std::string ToolpathOptions::*m) { return job.toolpath.*m = text, true; },
                                   [](auto) { return false; }},
                        def.member);
    case StoredForm::Word: {
      const int index = ChoiceIndex(def, WithoutBlanks(text));
      if (index < 0) return false;
      return std::visit(Overloaded{[](std::monostate) { return false; },
                                   [](std::string JobSettings::*) { return false; },
                                   [](bool JobSettings::*) { return false; },
                                   [](std::string ToolpathOptions::*) { return false; },
                                   [](bool ToolpathOptions::*) { return false; },
                                   [&](auto ToolpathOptions::*m) {
                                     job.toolpath.*m = static_cast<std::remove_reference_t<decltype(job.toolpath.*m)>>(index);
                                     return true;
                                   }},
                        def.member);
    }
    case StoredForm::Flag:
      return ParseWholeNumber(text, whole) && SetSettingFlag(def, job, whole != 0);
    case StoredForm::UnitsItem:
      return ParseWholeNumber(text, whole) && SetSettingFlag(def, job, UnitsAreInches(ClampUnitsIndex(whole)));
  }
  return false;
}

bool SetSettingFlag(const SettingDef& def, JobSettings& job, bool on) {
  return std::visit(Overloaded{[&](bool JobSettings::*m) { return job.*m = on, true; },
                               [&](bool ToolpathOptions::*m) { return job.toolpath.*m = on, true; },
                               [](auto) { return false; }},
                    def.member);
}

std::string UsageOptionLines(const std::array<std::string, kStoredFieldCount>& fieldDefaults) {
  std::string usage;
  for (const SettingDef* def : CommandLineOptions()) {
    std::string meaning = def->help;
    if (def->helpDefault) {
      const auto* member = std::get_if<std::string JobSettings::*>(&def->member);
      const auto field = member ? std::find(kJobFieldTexts.begin(), kJobFieldTexts.end(), *member) : kJobFieldTexts.end();
      if (field != kJobFieldTexts.end()) meaning += " (default " + fieldDefaults[field - kJobFieldTexts.begin()] + ")";
    }
    AppendUsage(usage, std::string("  --") + def->option + (def->meta ? std::string("=") + def->meta : std::string()),
                meaning);
    if (def->negation) AppendUsage(usage, std::string("  --") + def->negation, def->negationHelp);
  }
  return usage;
}

std::string ManualOptionsSection() {
  std::string section = ".SH OPTIONS\n";
  for (const SettingDef* def : CommandLineOptions()) {
    section += ".TP\n";
    section += def->meta ? ".BI " + RoffOption(def->option) + "= " + def->meta : ".B " + RoffOption(def->option);
    section += std::string("\n") + def->manual;
    if (def->negation && def->negationManual) {
      section += ".TP\n.B " + RoffOption(def->negation) + "\n" + def->negationManual;
    }
  }
  return section;
}

}  // namespace litho
