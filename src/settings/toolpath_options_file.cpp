#include "settings/toolpath_options_file.h"

namespace litho {

StoredToolpathOptions ReadToolpathOptions(IniFile& file) {
  const StoredToolpathOptions d;
  const char* s = kToolpathOptionsSection;
  StoredToolpathOptions o;
  o.stepover = file.ReadString(s, kStepoverKey, d.stepover);
  o.cutter = file.ReadString(s, kCutterKey, d.cutter);
  o.veeAngle = file.ReadString(s, kVeeAngleKey, d.veeAngle);
  o.tone = file.ReadString(s, kToneKey, d.tone);
  o.stockThickness = file.ReadString(s, kStockThicknessKey, d.stockThickness);
  o.transmittance = file.ReadString(s, kTransmittanceKey, d.transmittance);
  o.spindleOn = file.ReadBool(s, kSpindleOnKey, d.spindleOn);
  o.autoOrient = file.ReadBool(s, kAutoOrientKey, d.autoOrient);
  return o;
}

void WriteToolpathOptions(IniFile& file, const StoredToolpathOptions& o) {
  const char* s = kToolpathOptionsSection;
  file.WriteString(s, kStepoverKey, o.stepover);
  file.WriteString(s, kCutterKey, o.cutter);
  file.WriteString(s, kVeeAngleKey, o.veeAngle);
  file.WriteString(s, kToneKey, o.tone);
  file.WriteString(s, kStockThicknessKey, o.stockThickness);
  file.WriteString(s, kTransmittanceKey, o.transmittance);
  file.WriteBool(s, kSpindleOnKey, o.spindleOn);
  file.WriteBool(s, kAutoOrientKey, o.autoOrient);
}

}  // namespace litho
