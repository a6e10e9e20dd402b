#include "gcode/gcode_writer.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/checked_math.h"
#include "base/numeric_fields.h"

namespace litho {

namespace {

// Windows-1252 bytes 0x80 to 0x9F and the characters they stand for
// (0 where the byte is unassigned).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of a character in a comment: its Windows-1252 byte, brackets for
// parentheses, a blank where the character has no byte or its byte is a
// control character or a controller's command.
char CommentByte(char32_t c) {
  if (c == '(') return '[';
  if (c == ')') return ']';
  char byte = ' ';
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    byte = static_cast<char>(c);
  } else {
    for (int i = 0; i < 32; ++i) {
      if (kCp1252High[i] == c) byte = static_cast<char>(0x80 + i);
    }
  }
  const auto b = static_cast<unsigned char>(byte);
  if (b < 0x20 || b == 0x7F || kControllerCommandBytes.find(byte) != std::string_view::npos) return ' ';
  return byte;
}

// Decodes one UTF-8 character; returns its length, or 0 for a byte that does
// not start a valid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  size_t len;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

std::string N4(double v) {
  char text[32];
  return std::string(text, FormatFixed4(v, '.', text));
}
std::string N2(double v) { return FormatFixed(v, 2, '.'); }

// Cuts field texts so that together they take at most `room` bytes: texts
// shorter than an even share keep their length, the longer ones share what
// is left evenly, and each cut copy ends in "...".
void FitTexts(std::vector<std::string>& texts, size_t room) {
  size_t total = 0;
  for (const std::string& t : texts) total += t.size();
  if (total <= room) return;
  std::vector<size_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return texts[a].size() < texts[b].size(); });
  size_t left = room;
  for (size_t k = 0; k < order.size(); ++k) {
    std::string& text = texts[order[k]];
    const size_t share = left / (order.size() - k);
    if (text.size() > share) {
      text.resize(share > 3 ? share - 3 : 0);
      text += "...";
    }
    left -= std::min(left, text.size());
  }
}

// fixed[0] texts[0] fixed[1] ... fixed[n], the texts (comment texts
// already) fitted to the line's length.
template <typename Fixed>
std::string JoinFitted(const Fixed& fixed, std::vector<std::string> texts) {
  size_t fixedBytes = 0;
  for (std::string_view f : fixed) fixedBytes += f.size();
  FitTexts(texts, kMaxLineBytes > fixedBytes ? kMaxLineBytes - fixedBytes : 0);
  std::string line;
  auto piece = fixed.begin();
  for (const std::string& t : texts) {
    line += *piece++;
    line += t;
  }
  line += *piece;
  return line;
}

// A comment line that quotes field texts: fixed[0], texts[0], fixed[1], ...,
// texts[n - 1], fixed[n]. The texts are made safe with CommentText and
// shortened when the line would pass kMaxLineBytes.
std::string QuotingLine(std::initializer_list<std::string_view> fixed, std::initializer_list<std::string_view> fields) {
  std::vector<std::string> texts;
  for (std::string_view f : fields) texts.push_back(CommentText(f));
  return JoinFitted(fixed, std::move(texts));
}

// "(Compensated for " and the shape's name, then each of its own numbers
// as typed, between its words.
std::string CompensationLine(const CutterShapeInfo& shape, const ToolpathOptions& texts, const std::string& unitWord) {
  std::vector<std::string> fixed{std::string("(Compensated for ") + shape.headerName};
  std::vector<std::string> fields;
  for (int i = 0; i < shape.parameterCount; ++i) {
    const CutterHeaderWord& word = shape.parameters[static_cast<size_t>(i)];
    fixed.back() += word.lead;
    fields.push_back(CommentText(CutterParameterText(texts, word.parameter)));
    fixed.push_back(word.afterLength ? unitWord : std::string(word.after));
  }
  fixed.back() += ")";
  return JoinFitted(fixed, fields);
}

}  // namespace

std::string CommentText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t len = DecodeUtf8(utf8, i, c);
    if (len == 0) {
      out += ' ';
      ++i;
    } else {
      out += CommentByte(c);
      i += len;
    }
  }
  return out;
}

AxisWord GCodeWriter::MakeAxisWord(char axis, double value) {
  AxisWord w;
  char number[32];
  const size_t length = std::min(FormatFixed4(value, '.', number), sizeof w.text - 2);
  w.text[0] = ' ';
  w.text[1] = axis;
  std::memcpy(w.text + 2, number, length);
  w.size = static_cast<uint8_t>(length + 2);
  return w;
}

bool GCodeWriter::FitsCoordinateWord(double value) { return N4(value).find('E') == std::string::npos; }
bool GCodeWriter::FitsFeedWord(double value) { return N2(value).find('E') == std::string::npos; }

double GCodeWriter::HalfFeed(double feedrate) { return StoreDouble(Extended(feedrate) * 0.5L); }

void GCodeWriter::Header(const JobSettings& job, const ToolpathParameters& p, const ToolpathOptionValues* options) {
  const char sep = job.decimalSeparator;
  const std::string length = job.inches ? " in )" : " mm )";
  const std::string feed = job.inches ? " in/min )" : " mm/min )";
  auto C4 = [sep](double v) { return FormatFixed(v, 4, sep); };
  const JobNumbers& n = p.numbers;
  const double scannedW = StoreDouble(Extended(p.width) * p.stepPerPixel);
  const double scannedH = StoreDouble(Extended(p.height) * p.stepPerPixel);
  const double overallW = StoreDouble(Extended(p.width) * p.stepPerPixel + n.toolDiameter);
  const double overallH = StoreDouble(Extended(p.height) * p.stepPerPixel + n.toolDiameter);
  const double halfFeed = HalfFeed(n.feedrate);

  out_.AppendLine("(Lithophane Toolpath File.)");
  out_.AppendLine(std::string("(Toolpath Creation Program ") + kProgramCredit + ")");
  out_.AppendLine("(Z at top of Work = " + FormatGeneral(n.workZ, sep) + ")");
  out_.AppendLine(QuotingLine({"(Cutter Diameter = ", length}, {job.toolDiameter}));
  out_.AppendLine(QuotingLine({"(Feedrate = ", feed}, {job.feedrate}));
  out_.AppendLine(
      QuotingLine({"(Picture Bottom Left Corner = X", " Y", length}, {job.bottomLeftX, job.bottomLeftY}));
  out_.AppendLine(QuotingLine({"(Tool Clearance above work for Black areas is ", length}, {job.clearance}));
  out_.AppendLine("(Picture Size = " + std::to_string(p.width) + "W, " + std::to_string(p.height) + "H Pixels)");
  out_.AppendLine("(Picture Size scanned by cutter= " + C4(scannedW) + "W, " + C4(scannedH) + "H" + length);
  out_.AppendLine("(Picture Size o/a inc. cutter \xD8= " + C4(overallW) + "W, " + C4(overallH) + "H" + length);
  out_.AppendLine("(Step Per Pixel = " + C4(p.stepPerPixel) + length);
  out_.AppendLine(QuotingLine({"(Max Plunge depth = ", length}, {job.depthAtMaxBrightness}));
  if (options) OptionLines(job, *options);
  SetUpMachine(job, options, p.retractZ);
  out_.AppendLine("(Move to start position)");
  out_.AppendLine("G0 X" + N4(p.originX) + " Y" + N4(p.topY));
  out_.AppendLine("(Half speed feed for first line as it's being plunged)");
  out_.AppendLine("F" + N2(halfFeed));
}

void GCodeWriter::SetUpMachine(const JobSettings& job, const ToolpathOptionValues* options, double retractZ) {
  if (job.inches) {
    out_.AppendLine("(XY Plane, Inch, Absolute distance mode, in/min feedrate)");
    out_.AppendLine("G17 G20 G90 G94");
  } else {
    out_.AppendLine("(XY Plane, Metric, Absolute distance mode, mm/min feedrate)");
    out_.AppendLine("G17 G21 G90 G94");
  }
  out_.AppendLine("(Tool 0, Spindle 1000 rpm. Edit if needed.)");
  out_.AppendLine("T0 S1000");
  spindleOn_ = options && options->spindleOn;
  if (spindleOn_) {
    out_.AppendLine("M3");
    if (options->spindleDelay > 0) {
      out_.AppendLine("(Wait for the spindle to come up to speed)");
      out_.AppendLine(DwellLine(options->spindleDelay));
    }
  }
  out_.AppendLine("(Move to retract plane)");
  out_.AppendLine("G0 Z" + N4(retractZ));
}

std::string GCodeWriter::DwellLine(double seconds) {
  std::string p = FormatFixed(seconds, 3, '.');
  while (p.find('.') != std::string::npos && (p.back() == '0' || p.back() == '.')) p.pop_back();
  return "G4 P" + p;
}

void GCodeWriter::RoughingHeader(const JobSettings& job, const ToolpathParameters& p, const ToolpathOptionValues& o,
                                 double stepover, int levels, double lowestZ) {
  const char sep = job.decimalSeparator;
  const std::string length = job.inches ? " in )" : " mm )";
  const std::string feed = job.inches ? " in/min )" : " mm/min )";
  auto C4 = [sep](double v) { return FormatFixed(v, 4, sep); };
  const JobNumbers& n = p.numbers;
  out_.AppendLine("(Lithophane Roughing Toolpath File. Run it before the finishing program.)");
  out_.AppendLine(std::string("(Toolpath Creation Program ") + kProgramCredit + ")");
  out_.AppendLine("(Z at top of Work = " + FormatGeneral(n.workZ, sep) + ")");
  out_.AppendLine(QuotingLine({"(Roughing Cutter: Flat End Mill, Diameter = ", length}, {job.toolpath.roughDiameter}));
  out_.AppendLine(QuotingLine({"(Feedrate = ", feed}, {job.feedrate}));
  out_.AppendLine(
      QuotingLine({"(Picture Bottom Left Corner = X", " Y", length}, {job.bottomLeftX, job.bottomLeftY}));
  out_.AppendLine(QuotingLine({"(Tool Clearance above work for Black areas is ", length}, {job.clearance}));
  out_.AppendLine("(Roughing Stepover = " + C4(stepover) + length);
  out_.AppendLine("(Roughing Depth of Cut = " + C4(o.roughDepthOfCut) + (job.inches ? " in, " : " mm, ") +
                  std::to_string(levels) + (levels == 1 ? " Level" : " Levels") +
                  (levels > 0 ? ", the lowest at Z " + C4(lowestZ) + ")" : ")"));
  out_.AppendLine("(Stock to Leave over the surface = " + C4(o.stockToLeave) + length);
  SetUpMachine(job, &o, p.retractZ);
  out_.AppendLine("(Plunge at half feed, cut at full feed)");
  out_.AppendLine("F" + N2(n.feedrate));
}

void GCodeWriter::RoughingLevel(int level, int levels, double z, char separator) {
  out_.AppendLine("(Level " + std::to_string(level) + " of " + std::to_string(levels) + " at Z " +
                  FormatFixed(z, 4, separator) + ")");
}

void GCodeWriter::RoughingTraverse(double x, double y, bool rapid) {
  out_.AppendLine(std::string(rapid ? "G0" : "G1") + " X" + N4(x) + " Y" + N4(y));
}

void GCodeWriter::RoughingPlunge(double z, double feedrate) {
  out_.AppendLine("G1 Z" + N4(z) + " F" + N2(HalfFeed(feedrate)));
}

void GCodeWriter::RoughingCut(double x, double feedrate) { out_.AppendLine("G1 X" + N4(x) + " F" + N2(feedrate)); }

void GCodeWriter::RoughingLift(double z, bool rapid) { out_.AppendLine(std::string(rapid ? "G0" : "G1") + " Z" + N4(z)); }

void GCodeWriter::OptionLines(const JobSettings& job, const ToolpathOptionValues& o) {
  const std::string length = job.inches ? " in )" : " mm )";
  if (o.scallopGiven) {
    // One line: the stepover worked out, and the scallop height as typed.
    const std::string unit = job.inches ? " in" : " mm";
    const std::string stepover = "(Stepover = " + FormatFixed(o.stepover, 4, job.decimalSeparator) + unit +
                                 " from a Scallop Height of ";
    out_.AppendLine(QuotingLine({stepover, o.resampled ? unit + ")" : unit + ", not used: no larger than the Step Per Pixel)"},
                                {job.toolpath.scallop}));
    if (o.resampled) {
      out_.AppendLine("(Picture resampled from " + std::to_string(o.pictureWidth) + "W, " +
                      std::to_string(o.pictureHeight) + "H Pixels)");
    }
  } else if (o.stepoverGiven && !o.resampled) {
    // No larger than the picture's own step: the picture is used as it is.
    const std::string unit = job.inches ? " in" : " mm";
    out_.AppendLine(
        QuotingLine({"(Stepover = ", unit + ", not used: no larger than the Step Per Pixel)"}, {job.toolpath.stepover}));
  } else if (o.stepoverGiven) {
    out_.AppendLine(QuotingLine({"(Stepover = ", length}, {job.toolpath.stepover}));
    if (o.resampled) {
      out_.AppendLine("(Picture resampled from " + std::to_string(o.pictureWidth) + "W, " +
                      std::to_string(o.pictureHeight) + "H Pixels)");
    }
  }
  const std::string unitWord = job.inches ? " in" : " mm";
  if (o.cutter) out_.AppendLine(CompensationLine(ShapeInfo(*o.cutter), job.toolpath, unitWord));
  if (o.tone == ToneCurve::Light) {
    out_.AppendLine("(Tone Curve for Light, Stock Thickness = " + FormatFixed(o.stockThickness, 4, job.decimalSeparator) +
                    length);
    out_.AppendLine(QuotingLine({"(Light passed by 1 mm of Stock = ", ")"}, {job.toolpath.transmittance}));
  }
  if (o.tone == ToneCurve::Light && o.gamma != 2.2) {
    out_.AppendLine(QuotingLine({"(Gamma of the Picture's Brightness = ", ")"}, {job.toolpath.gamma}));
  }
  if (ToneControlsInUse(o)) {
    out_.AppendLine(QuotingLine({"(Picture's Brightness adjusted: Contrast = ", ", Brightness = ", ")"},
                                {job.toolpath.contrast, job.toolpath.brightness}));
  }
  if (o.spindleOn) out_.AppendLine("(Spindle started with M3 and stopped with M5)");
  if (!o.stripThickness.empty()) {
    const char sep = job.decimalSeparator;
    const std::string unit = job.inches ? " in" : " mm";
    out_.AppendLine("(Calibration Strip of " + std::to_string(o.stripThickness.size()) + " Cells, each " +
                    FormatFixed(o.stripCellSize, 4, sep) + unit + " square, from Stock " +
                    FormatFixed(o.stripThickness.front(), 4, sep) + unit + " thick)");
    for (size_t k = 0; k < o.stripThickness.size(); ++k) {
      out_.AppendLine("(Cell " + std::to_string(k + 1) + " Thickness = " + FormatFixed(o.stripThickness[k], 4, sep) +
                      length);
    }
  }
  if (o.finish == FinishDirection::Y) out_.AppendLine("(Finished along Y, column by column)");
  if (o.finish == FinishDirection::XY) {
    out_.AppendLine("(Finished along X, then one more pass along Y at the final depth)");
  }
  if (o.roughing) {
    out_.AppendLine(QuotingLine({"(Roughed first with a ", (job.inches ? " in" : " mm") +
                                                               std::string(" Flat End Mill: the surface in one pass)")},
                                {job.toolpath.roughDiameter}));
  }
}

void GCodeWriter::FullFeed(double feedrate, bool column) {
  out_.AppendLine(column ? "(Up to full feed speed now the first column is finished)"
                         : "(Up to full feed speed now the first row is finished)");
  out_.AppendLine("F" + N2(feedrate));
}

void GCodeWriter::ReturnToStart(const ToolpathParameters& p) {
  out_.AppendLine(kNextPassComment);
  out_.AppendLine("G1 Z" + N4(p.retractZ));
  out_.AppendLine("G0 X" + N4(p.originX) + " Y" + N4(p.topY));
}

void GCodeWriter::CrossPassComment() { out_.AppendLine("(One more pass along Y over the final surface)"); }

void GCodeWriter::Closing(const ToolpathParameters& p) {
  out_.AppendLine("(Retract tool at feed speed and finish)");
  out_.AppendLine("G1 Z" + N4(p.retractZ));
  if (spindleOn_) out_.AppendLine("M5");
  out_.AppendLine("M30");
}

void GCodeWriter::CommentLine(std::string_view text) { out_.AppendLine(QuotingLine({"(", ")"}, {text})); }

void GCodeWriter::Preamble(const JobSettings& job, const ToolpathOptionValues* options, double retractZ,
                           double startX, double startY) {
  SetUpMachine(job, options, retractZ);
  out_.AppendLine("(Move to start position)");
  out_.AppendLine("G0 X" + N4(startX) + " Y" + N4(startY));
}

void GCodeWriter::FeedRate(double feed) { out_.AppendLine("F" + N2(feed)); }

void GCodeWriter::FeedTo(double x, double y) { out_.AppendLine("G1 X" + N4(x) + " Y" + N4(y)); }

void GCodeWriter::FeedToZ(double z) { out_.AppendLine("G1 Z" + N4(z)); }

}  // namespace litho
