#include "machine/grbl_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/numeric_fields.h"
#include "parameters/option_values.h"

namespace litho {

namespace {

// The settings read, by their numbers, and what they are called in a refusal.
struct Known {
  int number;
  const char* name;
  double GrblSettings::*single;
  double (GrblSettings::*axes)[3];
  int axis;
};

constexpr Known kKnown[] = {
    {11, "junction deviation", &GrblSettings::junctionDeviation, nullptr, 0},
    {110, "X max rate", nullptr, &GrblSettings::maxRate, 0},
    {111, "Y max rate", nullptr, &GrblSettings::maxRate, 1},
    {112, "Z max rate", nullptr, &GrblSettings::maxRate, 2},
    {120, "X acceleration", nullptr, &GrblSettings::acceleration, 0},
    {121, "Y acceleration", nullptr, &GrblSettings::acceleration, 1},
    {122, "Z acceleration", nullptr, &GrblSettings::acceleration, 2},
};
constexpr size_t kKnownCount = sizeof(kKnown) / sizeof(kKnown[0]);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// A line as a refusal quotes it: its first 60 bytes.
std::string Quoted(std::string_view line) {
  constexpr size_t kShown = 60;
  std::string shown(line.substr(0, kShown));
  if (line.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

bool PassedOver(std::string_view line) {
  if (line.empty() || line == "$$") return true;
  if (StartsWithNoCase(line, "ok") && Trimmed(line.substr(2)).empty()) return true;
  const char first = line.front();
  if (first == '(' || first == ';' || first == '[') return true;
  return StartsWithNoCase(line, "grbl");  // the welcome line
}

}  // namespace

GrblSettings ParseGrblSettings(std::string_view text, const std::string& fileName) {
  const std::string in = "GRBL settings file " + fileName;
  GrblSettings settings;
  bool seen[kKnownCount] = {};
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    const std::string_view line = Trimmed(raw);
    if (PassedOver(line)) continue;
    const std::string where = in + ", line " + std::to_string(lineNumber) + ": " + Quoted(line);
    // $N=value
    size_t i = 1;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    const std::string_view digits = line.substr(1, i - 1);
    std::string_view rest = Trimmed(line.substr(i));
    if (line.front() != '$' || digits.empty() || digits.size() > 4 || rest.empty() || rest.front() != '=') {
      throw RunError(where + " is not a setting ($N=value)");
    }
    const int number = std::atoi(std::string(digits).c_str());
    size_t k = 0;
    while (k < kKnownCount && kKnown[k].number != number) ++k;
    if (k == kKnownCount) continue;  // a setting the planner's time does not use
    rest = Trimmed(rest.substr(1));
    // A comment after the value, as GRBL 0.9 wrote: "(x max rate, mm/min)".
    const size_t comment = rest.find('(');
    if (comment != std::string_view::npos && rest.back() == ')') rest = Trimmed(rest.substr(0, comment));
    double value = 0;
    const Known& known = kKnown[k];
    const bool deviation = known.single != nullptr;
    // GRBL keeps its settings in single-precision floats: no listing holds
    // more, and the planner's squares of such values stay finite.
    if (!StrictTextToFloat(std::string(rest), '.', value) || !(value <= FLT_MAX) ||
        !(deviation ? value >= 0 : value > 0)) {
      throw RunError(where + ": the " + known.name + " must be a " +
                     (deviation ? "number, not negative" : "positive number"));
    }
    if (value == 0) value = 0;  // no -0
    double& target = deviation ? settings.*known.single : (settings.*known.axes)[known.axis];
    if (seen[k] && target != value) {
      throw RunError(where + ": $" + std::to_string(number) + " was given before with another value");
    }
    seen[k] = true;
    target = value;
  }
  std::string missing;
  for (size_t k = 0; k < kKnownCount; ++k) {
    if (seen[k]) continue;
    missing += (missing.empty() ? "" : ", ") + std::string("$") + std::to_string(kKnown[k].number) + " (" +
               kKnown[k].name + ")";
  }
  if (!missing.empty()) throw RunError(in + " lacks " + missing + ": is it the whole listing of GRBL's $$?");
  return settings;
}

GrblSettings ReadGrblSettingsFile(const std::string& fileName) {
  const auto fail = [&fileName](int error) {
    return RunError("Cannot read GRBL settings file " + fileName + ": " + std::strerror(error));
  };
  // Opened without waiting (a FIFO with no writer would hold the run up),
  // and read only when it is a plain file.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw fail(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw fail(errno);
  if (S_ISDIR(st.st_mode)) throw fail(EISDIR);
  if (!S_ISREG(st.st_mode)) throw RunError("GRBL settings file " + fileName + " is not a plain file");
  // One byte more than the limit tells a file that is too large.
  std::vector<char> buffer(kGrblSettingsFileLimit + 1);
  size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t got = ::read(fd, buffer.data() + size, buffer.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fail(errno);
    if (got == 0) break;
    size += size_t(got);
  }
  if (size > kGrblSettingsFileLimit) {
    throw RunError("GRBL settings file " + fileName + " is too large for a listing of GRBL's $$ (over " +
                   std::to_string(kGrblSettingsFileLimit / 1024) + " KiB)");
  }
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(buffer[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f) {
      throw RunError("GRBL settings file " + fileName + " is not a text file");
    }
  }
  return ParseGrblSettings(std::string_view(buffer.data(), size), fileName);
}

void ApplyGrblSettings(const GrblSettings& settings, MachineLimits& machine) {
  machine.perAxis = true;
  for (int a = 0; a < 3; ++a) {
    machine.axisRapidRate[a] = settings.maxRate[a];
    machine.axisAcceleration[a] = settings.acceleration[a];
  }
  machine.junctionDeviation = settings.junctionDeviation;
}

std::string GrblSettingsNote(const MachineLimits& machine, const std::string& fileName, bool inches,
                             char decimalSeparator) {
  const auto shown = [inches, decimalSeparator](double mm) {
    if (!inches) return FormatGeneral(mm, decimalSeparator);
    // Six significant digits: a thousandth of an inch or finer for any value.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", mm / kMillimetresPerInch);
    return FormatGeneral(std::strtod(text, nullptr), decimalSeparator);
  };
  const auto axes = [&shown](const double (&values)[3]) {
    return "X " + shown(values[0]) + ", Y " + shown(values[1]) + ", Z " + shown(values[2]);
  };
  const std::string unit = inches ? "in" : "mm";
  return " with the GRBL settings of " + fileName + " (max rates " + axes(machine.axisRapidRate) + " " + unit +
         "/min, accelerations " + axes(machine.axisAcceleration) + " " + unit + "/s^2, junction deviation " +
         shown(machine.junctionDeviation) + " " + unit + ")";
}

}  // namespace litho
