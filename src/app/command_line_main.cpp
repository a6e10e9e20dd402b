// lithophane-gcode: the window's "Generate Path" run from a terminal, for
// batch work and scripting. Options take the field texts exactly as they
// would be typed in the window.

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "base/numeric_fields.h"
#include "base/version.h"
#include "job/job_settings.h"
#include "job/stored_job.h"
#include "picture/picture_loader.h"
#include "toolpath/generation_run.h"
#include "toolpath/toolpath_parameters.h"

namespace {

constexpr const char* kUsage =
    "usage: lithophane-gcode [options] PICTURE OUTPUT\n"
    "\n"
    "Turns PICTURE (.bmp, .jpg, .jpeg, .gif, .emf or .png) into a lithophane toolpath\n"
    "and writes it as the new G-code file OUTPUT, which must not exist yet.\n"
    "Each TEXT is read as the window reads the field: --name=TEXT or --name TEXT.\n"
    "\n"
    "  --tool-diameter=TEXT   cutter diameter (default 3.0)\n"
    "  --feedrate=TEXT        feedrate, units per minute (default 800)\n"
    "  --bottom-left-x=TEXT   X of the lithophane's bottom left corner (default 0)\n"
    "  --bottom-left-y=TEXT   Y of the lithophane's bottom left corner (default 0)\n"
    "  --work-z=TEXT          Z at the top of the work (default 0)\n"
    "  --clearance=TEXT       tool clearance over black areas (default 1)\n"
    "  --dimension=TEXT       overall width, or height with --height (default 100)\n"
    "  --depth=TEXT           depth at max brightness (default 2.5)\n"
    "  --depth-of-cut=TEXT    depth of cut per pass (default 2.5)\n"
    "  --height               the dimension is the height (default: the width)\n"
    "  --no-rapid             no rapid moves over black areas\n"
    "  --inches               the numbers are inches (default: millimetres)\n"
    "  --settings=FILE        take the defaults from a settings file (Data.ini)\n"
    "  --strict               refuse a TEXT that is not a plain number\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "\n"
    "A TEXT that is not a plain number is read as the window reads it (\"2,5\"\n"
    "where the decimal separator is a point reads 25; an empty or unreadable\n"
    "TEXT gives the default), with a warning on standard error.\n"
    "\n"
    "Exit status: 0 when the file is written, 1 when the run is refused or fails,\n"
    "2 for a usage error.\n";

struct TextOption {
  const char* name;
  std::string litho::JobSettings::*field;
};

constexpr TextOption kTextOptions[] = {
    {"tool-diameter", &litho::JobSettings::toolDiameter},
    {"feedrate", &litho::JobSettings::feedrate},
    {"bottom-left-x", &litho::JobSettings::bottomLeftX},
    {"bottom-left-y", &litho::JobSettings::bottomLeftY},
    {"work-z", &litho::JobSettings::workZ},
    {"clearance", &litho::JobSettings::clearance},
    {"dimension", &litho::JobSettings::dimension},
    {"depth", &litho::JobSettings::depthAtMaxBrightness},
    {"depth-of-cut", &litho::JobSettings::depthOfCut},
};

class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

struct CommandLine {
  bool help = false;
  bool version = false;
  std::string settingsFile;
  // Given on the command line; applied over the settings file's values.
  std::vector<std::pair<std::string litho::JobSettings::*, std::string>> texts;
  bool height = false, noRapid = false, inches = false;
  bool strict = false;
  std::vector<std::string> files;
};

CommandLine Parse(int argc, char** argv) {
  CommandLine cl;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      if (!optionsEnded && arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
      cl.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    const size_t eq = name.find('=');
    const bool hasValue = eq != std::string::npos;
    if (hasValue) {
      value = name.substr(eq + 1);
      name.erase(eq);
    }
    auto flag = [&](bool& target) {
      if (hasValue) throw UsageError("--" + name + " takes no value");
      target = true;
    };
    auto takeValue = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
      return argv[++i];
    };
    if (name == "help") {
      flag(cl.help);
    } else if (name == "version") {
      flag(cl.version);
    } else if (name == "height") {
      flag(cl.height);
    } else if (name == "no-rapid") {
      flag(cl.noRapid);
    } else if (name == "inches") {
      flag(cl.inches);
    } else if (name == "strict") {
      flag(cl.strict);
    } else if (name == "settings") {
      cl.settingsFile = takeValue();
      if (cl.settingsFile.empty()) throw UsageError("--settings needs a file name");
    } else {
      bool known = false;
      for (const TextOption& o : kTextOptions) {
        if (name == o.name) {
          cl.texts.emplace_back(o.field, takeValue());
          known = true;
          break;
        }
      }
      if (!known) throw UsageError("unknown option --" + name);
    }
  }
  if (!cl.help && !cl.version && cl.files.size() != 2) {
    throw UsageError(cl.files.size() < 2 ? "PICTURE and OUTPUT are needed" : "too many file names");
  }
  return cl;
}

// Status texts on standard output, boxes on standard error, and a progress
// indicator on standard error when it is a terminal and the run takes more
// than a moment.
class TerminalFront : public litho::RunFront {
 public:
  TerminalFront() : progressShown_(false), terminal_(::isatty(STDERR_FILENO) == 1) {}

  void ShowStatus(const std::string& text) override {
    ClearProgress();
    phaseStart_ = std::chrono::steady_clock::now();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

  void ShowMessage(const std::string& text, const std::string& caption) override {
    ClearProgress();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }

  void ReportProgress(uint64_t done, uint64_t total) override {
    if (!terminal_ || total == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - phaseStart_ < std::chrono::milliseconds(500) || now - lastDrawn_ < std::chrono::milliseconds(100)) {
      return;
    }
    lastDrawn_ = now;
    progressShown_ = true;
    std::fprintf(stderr, "\r%3d%% of the toolpath written", static_cast<int>(done * 100 / total));
    std::fflush(stderr);
  }

  void ClearProgress() {
    if (!progressShown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    progressShown_ = false;
  }

 private:
  bool progressShown_;
  bool terminal_;
  std::chrono::steady_clock::time_point phaseStart_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDrawn_{};
};

// A line on standard error for each numeric field text that is not read as
// typed: read after the clean-up, or empty or unreadable so that the run's
// default stands. Returns how many there were.
int ReportFieldTexts(const litho::JobSettings& job, bool strict) {
  int count = 0;
  for (const TextOption& o : kTextOptions) {
    const std::string& text = job.*o.field;
    const litho::FieldTextValue read =
        litho::ReadFieldText(text, litho::RunFieldDefault(o.field, job), job.decimalSeparator);
    if (read.reading == litho::FieldTextReading::Strict) continue;
    ++count;
    const std::string number = litho::FormatGeneral(read.value, job.decimalSeparator);
    std::fprintf(stderr, "lithophane-gcode: %s: --%s \"%s\" %s %s\n", strict ? "error" : "warning", o.name,
                 text.c_str(), strict ? "would be read as" : "read as", number.c_str());
  }
  return count;
}

int Refuse(const char* text) {
  std::fprintf(stderr, "%s: %s\n", litho::kWarningCaption, text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Numbers in field texts and comments follow the user's locale.
  std::setlocale(LC_ALL, "");

  CommandLine cl;
  try {
    cl = Parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n\n%s", e.what(), kUsage);
    return 2;
  }
  if (cl.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("lithophane-gcode %s\n", litho::kProgramVersion);
    return 0;
  }

  litho::JobSettings job;
  job.toolDiameter = "3.0";  // the window's first-start default
  job.decimalSeparator = litho::LocaleDecimalSeparator();
  try {
    if (!cl.settingsFile.empty()) litho::ApplySettingsFileToJob(cl.settingsFile, job);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n", e.what());
    return 1;
  }
  for (const auto& [field, text] : cl.texts) job.*field = text;
  if (cl.height) job.widthSpecified = false;
  if (cl.noRapid) job.allowRapidTraverse = false;
  if (cl.inches) job.inches = true;
  job.pictureFileName = cl.files[0];
  job.gcodeFileName = cl.files[1];

  std::string refusal = litho::CheckFileNames(job);
  if (refusal.empty()) refusal = litho::CheckFiles(job);
  if (!refusal.empty()) return Refuse(refusal.c_str());
  if (ReportFieldTexts(job, cl.strict) > 0 && cl.strict) return 1;

  litho::PictureRaster picture;
  try {
    if (!litho::LoadPicture(job.pictureFileName, picture)) throw litho::PictureLoadError("unknown kind");
  } catch (const std::exception&) {
    std::fprintf(stderr, "Picture did not load\n");
    return 1;
  }

  TerminalFront front;
  try {
    const int64_t lines = litho::GenerateToolpath(job, picture, front);
    front.ClearProgress();
    return lines > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    front.ClearProgress();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
