/*
 * Builds the lines of a G-code program and hands them one by one to a MoveSink, which may be the
 * writer that puts them into the program buffer. Text typed by the user is first encoded for a
 * comment, then shortened to the room its line leaves, then joined with the fixed words. Moves
 * start as plain numbers; they are formatted into words, and the number is read back from the
 * word, so sinks that want text and sinks that want numbers agree. The machine's set-up records
 * whether the spindle was started and the closing reads it, so both must run on the same
 * ProgramParts, set-up first.
 */
#include "gcode/gcode_writer.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "base/checked_math.h"
#include "base/numeric_fields.h"
#include "gcode/gcode_line.h"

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
  // A ")" from a field would end the G-code comment early and leave the rest to be read as
  // commands, so brackets replace both signs, one byte for one.
  if (c == '(') return '[';
  if (c == ')') return ']';
  char byte = ' ';
  // In these two ranges the code point and the Windows-1252 byte are the same number. Other
  // characters go through the table, whose zero entries cannot match because c is at least 0x80
  // there.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    byte = static_cast<char>(c);
  } else {
    for (int i = 0; i < 32; ++i) {
      if (kCp1252High[i] == c) byte = static_cast<char>(0x80 + i);
    }
  }
  // Where char is signed, a byte from 0x80 on is negative and would pass for a control character
  // below 0x20, so the tests use the unsigned value. They look at the encoded byte, not the
  // character: an en dash (U+2013) becomes 0x96, which is a controller command and so turns into a
  // blank, while the euro sign becomes 0x80 and stays.
  const auto b = static_cast<unsigned char>(byte);
  if (b < 0x20 || b == 0x7F || kControllerCommandBytes.find(byte) != std::string_view::npos) return ' ';
  return byte;
}

// Decodes one UTF-8 character; returns its length, or 0 for a byte that does
// not start a valid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c) {
  // The caller must pass an i inside the text. When the result is 0, c may hold a half-built value
  // and must not be used.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = b(i);
  size_t len;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    // min is the smallest character that needs this many bytes; it is compared once the sequence
    // is complete.
    len = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before the loop reads its following
  // bytes.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms, values past the end of Unicode and surrogates. For example, 0xC0 0xAF
  // decodes to 0x2F, which is below the two-byte minimum of 0x80.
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
  // With room for 20 bytes and texts of 4, 30 and 12, the 4 is kept (share 6) and leaves 16, the
  // 12 is cut to its share of 8, and the 30 is cut to the remaining 8.
  size_t total = 0;
  for (const std::string& t : texts) total += t.size();
  if (total <= room) return;
  // Indexes are sorted instead of the texts, since the texts must stay in the order in which the
  // line quotes them. Going from short to long lets the room a short text leaves unused raise the
  // share of the longer ones.
  std::vector<size_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return texts[a].size() < texts[b].size(); });
  size_t left = room;
  for (size_t k = 0; k < order.size(); ++k) {
    std::string& text = texts[order[k]];
    const size_t share = left / (order.size() - k);
    if (text.size() > share) {
      // The texts hold one byte per character by now, so a cut cannot split a character.
      text.resize(share > 3 ? share - 3 : 0);
      text += "...";
    }
    // left is unsigned, so what is taken off is capped at what remains; otherwise it would wrap
    // round to a huge room.
    left -= std::min(left, text.size());
  }
}

// fixed[0] texts[0] fixed[1] ... fixed[n], the texts (comment texts
// already) fitted to the line's length.
template <typename Fixed>
std::string JoinFitted(const Fixed& fixed, std::vector<std::string> texts) {
  // The fixed pieces are never shortened; the texts get what they leave. "(Cutter Diameter = " and
  // " mm )" take 19 and 5 bytes, so the field may take 227 of the 251.
  size_t fixedBytes = 0;
  for (std::string_view f : fixed) fixedBytes += f.size();
  FitTexts(texts, kMaxLineBytes > fixedBytes ? kMaxLineBytes - fixedBytes : 0);
  std::string line;
  // fixed must hold exactly one piece more than texts: the loop uses one before each text and the
  // last is read after it.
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
  // Encoding comes before fitting because the limit counts written bytes: an accented letter of
  // two UTF-8 bytes can take one in the line.
  std::vector<std::string> texts;
  for (std::string_view f : fields) texts.push_back(CommentText(f));
  return JoinFitted(fixed, std::move(texts));
}

// "(Compensated for " and the shape's name, then each of its own numbers
// as typed, between its words.
std::string CompensationLine(const CutterShapeInfo& shape, const ToolpathOptions& texts, const std::string& unitWord) {
  // The last entry of fixed is the piece still being built. Each parameter completes it with its
  // lead, adds its text and opens the next piece, which keeps fixed one longer than fields; a
  // shape with no parameters gives a single piece.
  std::vector<std::string> fixed{std::string("(Compensated for ") + shape.headerName};
  std::vector<std::string> fields;
  for (int i = 0; i < shape.parameterCount; ++i) {
    const CutterHeaderWord& word = shape.parameters[static_cast<size_t>(i)];
    fixed.back() += word.lead;
    fields.push_back(CommentText(CutterParameterText(texts, word.parameter)));
    fixed.push_back(word.afterLength ? unitWord : std::string(word.after));
  }
  fixed.back() += ")";
  // The fields have been through CommentText above, so they go straight to JoinFitted.
  return JoinFitted(fixed, fields);
}

}  // namespace

std::string CommentText(std::string_view utf8) {
  std::string out;
  // Each decoded character or invalid byte gives one output byte, so the result is never longer
  // than the input.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t len = DecodeUtf8(utf8, i, c);
    if (len == 0) {
      // Moving on by a single byte lets decoding pick up again at the next valid character. A lone
      // 0xE2 0x80 at the end of a text gives two blanks.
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
  // The blank and the axis letter take two of the 31 bytes, so the number is held to 29. No
  // closing zero is relied on; size gives the length, 9 for " X12.3456".
  const size_t length = std::min(FormatFixed4(value, '.', number), sizeof w.text - 2);
  w.text[0] = ' ';
  w.text[1] = axis;
  std::memcpy(w.text + 2, number, length);
  w.size = static_cast<uint8_t>(length + 2);
  return w;
}

// Looking for the exponent in the formatted text, instead of comparing the value with a limit,
// keeps the answer in step with the formatter that makes the words.
bool GCodeWriter::FitsCoordinateWord(double value) { return N4(value).find('E') == std::string::npos; }
bool GCodeWriter::FitsFeedWord(double value) { return N2(value).find('E') == std::string::npos; }

double GCodeWriter::HalfFeed(double feedrate) { return StoreDouble(Extended(feedrate) * 0.5L); }

void ProgramParts::Header(const RunJob& job, const ToolpathParameters& p, const ToolpathOptionValues* options) {
  const char sep = job.decimalSeparator;
  const std::string length = job.inches ? " in )" : " mm )";
  const std::string feed = job.inches ? " in/min )" : " mm/min )";
  auto C4 = [sep](double v) { return FormatFixed(v, 4, sep); };
  const JobNumbers& n = p.numbers;
  // The scanned size is pixels times step, and the overall size adds one cutter diameter, a radius
  // at either side. A width of 100 pixels at 0.1 with a diameter of 3 gives 10.0000 and 13.0000.
  const double scannedW = StoreDouble(Extended(p.width) * p.stepPerPixel);
  const double scannedH = StoreDouble(Extended(p.height) * p.stepPerPixel);
  const double overallW = StoreDouble(Extended(p.width) * p.stepPerPixel + n.toolDiameter);
  const double overallH = StoreDouble(Extended(p.height) * p.stepPerPixel + n.toolDiameter);
  const double halfFeed = GCodeWriter::HalfFeed(n.feedrate);

  s_.Comment("(Lithophane Toolpath File.)");
  s_.Comment(std::string("(Toolpath Creation Program ") + kProgramCredit + ")");
  s_.Comment("(Z at top of Work = " + FormatGeneral(n.workZ, sep) + ")");
  // Settings quoted from job.typed appear as the user entered them; the sizes further down are
  // worked out and formatted here with the job's separator.
  s_.Comment(QuotingLine({"(Cutter Diameter = ", length}, {job.typed.toolDiameter}));
  s_.Comment(QuotingLine({"(Feedrate = ", feed}, {job.typed.feedrate}));
  s_.Comment(
      QuotingLine({"(Picture Bottom Left Corner = X", " Y", length}, {job.typed.bottomLeftX, job.typed.bottomLeftY}));
  s_.Comment(QuotingLine({"(Tool Clearance above work for Black areas is ", length}, {job.typed.clearance}));
  s_.Comment("(Picture Size = " + std::to_string(p.width) + "W, " + std::to_string(p.height) + "H Pixels)");
  s_.Comment("(Picture Size scanned by cutter= " + C4(scannedW) + "W, " + C4(scannedH) + "H" + length);
  // This line does not pass through CommentText, so the diameter sign is written directly as its
  // Windows-1252 byte. The "=" right after it ends the hex escape; a digit or a letter from A to F
  // there would be taken into it.
  s_.Comment("(Picture Size o/a inc. cutter \xD8= " + C4(overallW) + "W, " + C4(overallH) + "H" + length);
  s_.Comment("(Step Per Pixel = " + C4(p.stepPerPixel) + length);
  s_.Comment(QuotingLine({"(Max Plunge depth = ", length}, {job.typed.depthAtMaxBrightness}));
  if (options) OptionLines(job, *options);
  SetUpMachine(job, options, p.retractZ);
  s_.Comment("(Move to start position)");
  // The set-up has already raised the tool to the retract plane, so this rapid in X and Y runs at
  // that height.
  To(true, &p.originX, &p.topY, nullptr);
  s_.Comment("(Half speed feed for first line as it's being plunged)");
  // The feed stays in force for the moves of the first scanline until FullFeed replaces it.
  FeedRate(halfFeed);
}

void ProgramParts::SetUpMachine(const RunJob& job, const ToolpathOptionValues* options, double retractZ) {
  s_.Comment(job.inches ? "(XY Plane, Inch, Absolute distance mode, in/min feedrate)"
                        : "(XY Plane, Metric, Absolute distance mode, mm/min feedrate)");
  s_.Units(job.inches);
  s_.Comment("(Tool 0, Spindle 1000 rpm. Edit if needed.)");
  s_.Tool();
  // Assigned in either case, so a value left by an earlier set-up does not reach this program's
  // Closing. Null options mean no spindle lines.
  spindleOn_ = options && options->spindleOn;
  if (spindleOn_) {
    s_.Spindle(true);
    // A delay of zero or less writes no dwell, which also keeps a negative P out of the program.
    if (options->spindleDelay > 0) {
      s_.Comment("(Wait for the spindle to come up to speed)");
      s_.Dwell(options->spindleDelay);
    }
  }
  s_.Comment("(Move to retract plane)");
  // Z moves alone and first, so that the tool is up before a later line moves it sideways.
  To(true, nullptr, nullptr, &retractZ);
}

std::string GCodeWriter::DwellLine(double seconds) {
  // Zeros are stripped only while a point is left, so the whole part is untouched: "2.500" becomes
  // "2.5", and "10.000" becomes "10", not "1".
  std::string p = FormatFixed(seconds, 3, '.');
  while (p.find('.') != std::string::npos && (p.back() == '0' || p.back() == '.')) p.pop_back();
  return "G4 P" + p;
}

void ProgramParts::RoughingHeader(const RunJob& job, const ToolpathParameters& p, const ToolpathOptionValues& o,
                                 double stepover, int levels, double lowestZ) {
  const char sep = job.decimalSeparator;
  const std::string length = job.inches ? " in )" : " mm )";
  const std::string feed = job.inches ? " in/min )" : " mm/min )";
  auto C4 = [sep](double v) { return FormatFixed(v, 4, sep); };
  const JobNumbers& n = p.numbers;
  s_.Comment("(Lithophane Roughing Toolpath File. Run it before the finishing program.)");
  s_.Comment(std::string("(Toolpath Creation Program ") + kProgramCredit + ")");
  s_.Comment("(Z at top of Work = " + FormatGeneral(n.workZ, sep) + ")");
  s_.Comment(QuotingLine({"(Roughing Cutter: Flat End Mill, Diameter = ", length}, {job.typedOptions.roughDiameter}));
  s_.Comment(QuotingLine({"(Feedrate = ", feed}, {job.typed.feedrate}));
  s_.Comment(
      QuotingLine({"(Picture Bottom Left Corner = X", " Y", length}, {job.typed.bottomLeftX, job.typed.bottomLeftY}));
  s_.Comment(QuotingLine({"(Tool Clearance above work for Black areas is ", length}, {job.typed.clearance}));
  s_.Comment("(Roughing Stepover = " + C4(stepover) + length);
  // With no levels there is no lowest one, so the line ends at "0 Levels)" and lowestZ is not
  // used.
  s_.Comment("(Roughing Depth of Cut = " + C4(o.roughDepthOfCut) + (job.inches ? " in, " : " mm, ") +
                  std::to_string(levels) + (levels == 1 ? " Level" : " Levels") +
                  (levels > 0 ? ", the lowest at Z " + C4(lowestZ) + ")" : ")"));
  s_.Comment("(Stock to Leave over the surface = " + C4(o.stockToLeave) + length);
  SetUpMachine(job, &o, p.retractZ);
  s_.Comment("(Plunge at half feed, cut at full feed)");
  // Unlike Header, this makes no move to a start position and sets the full feed at once, since
  // RoughingPlunge states its own half feed.
  FeedRate(n.feedrate);
}

void ProgramParts::RoughingLevel(int level, int levels, double z, char separator) {
  s_.Comment("(Level " + std::to_string(level) + " of " + std::to_string(levels) + " at Z " +
                  FormatFixed(z, 4, separator) + ")");
}

// When not rapid, the move carries no F word and runs at the feed last stated, which is the
// plunge's half feed if no cut has followed it.
void ProgramParts::RoughingTraverse(double x, double y, bool rapid) { To(rapid, &x, &y, nullptr); }

void ProgramParts::RoughingPlunge(double z, double feedrate) {
  const double half = GCodeWriter::HalfFeed(feedrate);
  // The half feed stays in force after this move, which is why RoughingCut states the full feed
  // again.
  To(false, nullptr, nullptr, &z, &half);
}

void ProgramParts::RoughingCut(double x, double feedrate) { To(false, &x, nullptr, nullptr, &feedrate); }

void ProgramParts::RoughingLift(double z, bool rapid) { To(rapid, nullptr, nullptr, &z); }

void ProgramParts::OptionLines(const RunJob& job, const ToolpathOptionValues& o) {
  const std::string length = job.inches ? " in )" : " mm )";
  // A scallop height is looked at first because the stepover is then a worked-out number: it is
  // formatted here, and the typed scallop text is what gets quoted.
  if (o.scallopGiven) {
    // One line: the stepover worked out, and the scallop height as typed.
    const std::string unit = job.inches ? " in" : " mm";
    // QuotingLine takes views, so this string needs a name that outlives the call; the pieces
    // joined inside the call live until its statement ends.
    const std::string stepover = "(Stepover = " + FormatFixed(o.stepover, 4, job.decimalSeparator) + unit +
                                 " from a Scallop Height of ";
    s_.Comment(QuotingLine({stepover, o.resampled ? unit + ")" : unit + ", not used: no larger than the Step Per Pixel)"},
                                {job.typedOptions.scallop}));
    if (o.resampled) {
      s_.Comment("(Picture resampled from " + std::to_string(o.pictureWidth) + "W, " +
                      std::to_string(o.pictureHeight) + "H Pixels)");
    }
  } else if (o.stepoverGiven && !o.resampled) {
    // No larger than the picture's own step: the picture is used as it is.
    const std::string unit = job.inches ? " in" : " mm";
    s_.Comment(
        QuotingLine({"(Stepover = ", unit + ", not used: no larger than the Step Per Pixel)"}, {job.typedOptions.stepover}));
  } else if (o.stepoverGiven) {
    s_.Comment(QuotingLine({"(Stepover = ", length}, {job.typedOptions.stepover}));
    if (o.resampled) {
      s_.Comment("(Picture resampled from " + std::to_string(o.pictureWidth) + "W, " +
                      std::to_string(o.pictureHeight) + "H Pixels)");
    }
  }
  const std::string unitWord = job.inches ? " in" : " mm";
  // The unit word goes only after those shape parameters that are lengths; the others take the
  // closing words from the shape's own table.
  if (o.cutter) s_.Comment(CompensationLine(ShapeInfo(*o.cutter), job.typedOptions, unitWord));
  if (o.tone == ToneCurve::Light) {
    s_.Comment("(Tone Curve for Light, Stock Thickness = " + FormatFixed(o.stockThickness, 4, job.decimalSeparator) +
                    length);
    s_.Comment(QuotingLine({"(Light passed by 1 mm of Stock = ", ")"}, {job.typedOptions.transmittance}));
  }
  if (o.tone == ToneCurve::Light && o.gamma != 2.2) {
    s_.Comment(QuotingLine({"(Gamma of the Picture's Brightness = ", ")"}, {job.typedOptions.gamma}));
  }
  if (ToneControlsInUse(o)) {
    s_.Comment(QuotingLine({"(Picture's Brightness adjusted: Contrast = ", ", Brightness = ", ")"},
                                {job.typedOptions.contrast, job.typedOptions.brightness}));
  }
  if (o.spindleOn) s_.Comment("(Spindle started with M3 and stopped with M5)");
  // The test also guards front(), which needs at least one cell. The first cell's thickness is
  // given as the stock's.
  if (!o.stripThickness.empty()) {
    const char sep = job.decimalSeparator;
    const std::string unit = job.inches ? " in" : " mm";
    s_.Comment("(Calibration Strip of " + std::to_string(o.stripThickness.size()) + " Cells, each " +
                    FormatFixed(o.stripCellSize, 4, sep) + unit + " square, from Stock " +
                    FormatFixed(o.stripThickness.front(), 4, sep) + unit + " thick)");
    for (size_t k = 0; k < o.stripThickness.size(); ++k) {
      s_.Comment("(Cell " + std::to_string(k + 1) + " Thickness = " + FormatFixed(o.stripThickness[k], 4, sep) +
                      length);
    }
  }
  if (o.finish == FinishDirection::Y) s_.Comment("(Finished along Y, column by column)");
  if (o.finish == FinishDirection::XY) {
    s_.Comment("(Finished along X, then one more pass along Y at the final depth)");
  }
  if (o.roughing) {
    s_.Comment(QuotingLine({"(Roughed first with a ", (job.inches ? " in" : " mm") +
                                                               std::string(" Flat End Mill: the surface in one pass)")},
                                {job.typedOptions.roughDiameter}));
  }
}

void ProgramParts::FullFeed(double feedrate, bool column) {
  s_.Comment(column ? "(Up to full feed speed now the first column is finished)"
                         : "(Up to full feed speed now the first row is finished)");
  // Replaces the half feed that Header set, so it belongs after the first scanline and before the
  // second.
  FeedRate(feedrate);
}

void ProgramParts::ReturnToStart(const ToolpathParameters& p) {
  // The boundary comes before the moves, so a reader that counts passes by it sees the return as
  // part of the new pass. The tool then leaves the work at feed before the rapid crosses it.
  s_.PassBoundary();
  To(false, nullptr, nullptr, &p.retractZ);
  To(true, &p.originX, &p.topY, nullptr);
}

void ProgramParts::CrossPassComment() { s_.Comment("(One more pass along Y over the final surface)"); }

void ProgramParts::Closing(double retractZ) {
  s_.Comment("(Retract tool at feed speed and finish)");
  // The tool is lifted before the spindle stops, so it is still turning while it leaves the work.
  To(false, nullptr, nullptr, &retractZ);
  if (spindleOn_) s_.Spindle(false);
  s_.ProgramEnd();
}

// The outer parentheses are fixed pieces, so shortening a long text cannot remove the closing one;
// parentheses within the text become square brackets.
void ProgramParts::CommentLine(std::string_view text) { s_.Comment(QuotingLine({"(", ")"}, {text})); }

void ProgramParts::Preamble(const RunJob& job, const ToolpathOptionValues* options, double retractZ,
                           double startX, double startY) {
  // No feed is written here, so the caller has to give one with FeedRate before the first FeedTo
  // or FeedToZ.
  SetUpMachine(job, options, retractZ);
  s_.Comment("(Move to start position)");
  To(true, &startX, &startY, nullptr);
}

void ProgramParts::FeedRate(double feed) { s_.FeedRate(MakeFeed(feed)); }

void ProgramParts::FeedTo(double x, double y) { To(false, &x, &y, nullptr); }

void ProgramParts::FeedToZ(double z) { To(false, nullptr, nullptr, &z); }

void ProgramParts::To(bool rapid, const double* x, const double* y, const double* z, const double* feed) {
  // The move points at these locals, so its coordinates are valid only until MoveTo returns; a
  // sink that keeps them must copy them. At least one of x, y and z must be given.
  Coordinate cx, cy, cz, cf;
  Move m;
  m.rapid = rapid;
  if (x) m.x = &(cx = MakeCoordinate('X', *x));
  if (y) m.y = &(cy = MakeCoordinate('Y', *y));
  if (z) m.z = &(cz = MakeCoordinate('Z', *z));
  if (feed) m.feed = &(cf = MakeFeed(*feed));
  s_.MoveTo(m);
}

void GCodeWriter::PassBoundary() { out_.AppendLine(kNextPassComment); }

Coordinate MakeCoordinate(char axis, double value) {
  Coordinate c;
  c.word = GCodeWriter::MakeAxisWord(axis, value);
  // Reading the number back from the text after the blank and letter gives the rounded value:
  // 1.23456 makes the word " X1.2346" and the value 1.2346.
  c.value = WordNumber(std::string_view(c.word.text + 2, c.word.size - 2U));
  return c;
}

Coordinate MakeFeed(double feed) {
  Coordinate c;
  // Two decimals, so 400 makes " F400.00" with a size of 8. The leading blank suits a move line; a
  // sink that writes the feed on its own line can skip it.
  const std::string number = N2(feed);
  const size_t length = std::min(number.size(), sizeof c.word.text - 2);
  c.word.text[0] = ' ';
  c.word.text[1] = 'F';
  std::memcpy(c.word.text + 2, number.data(), length);
  c.word.size = static_cast<uint8_t>(length + 2);
  c.value = WordNumber(number);
  return c;
}

}  // namespace litho
