// lithophane-gcode: the window's "Generate Path" run from a terminal, for
// batch work and scripting. Options take the field texts exactly as they
// would be typed in the window.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/numeric_fields.h"
#include "base/version.h"
#include "job/job_settings.h"
#include "job/roughing_file.h"
#include "job/setting_table.h"
#include "job/stored_job.h"
#include "picture/exif_orientation.h"
#include "picture/picture_loader.h"
#include "picture/png_writer.h"
#include "toolpath/calibration_strip.h"
#include "toolpath/generation_run.h"
#include "toolpath/light_fit.h"
#include "machine/grbl_settings.h"
#include "toolpath/cut_out.h"
#include "toolpath/heightmap.h"
#include "machine/machine_values.h"
#include "machine/machining_time.h"
#include "gcode/output_file.h"
#include "toolpath/piece_plan.h"
#include "preview/preview.h"
#include "toolpath/roughing.h"
#include "gcode/program_buffer.h"
#include "simulation/stl_export.h"
#include "parameters/toolpath_parameters.h"

namespace {

// The usage text; each field's default is its first-start text.
std::string Usage(const litho::StoredSettings& defaults) {
  std::string usage =
      "usage: lithophane-gcode [options] PICTURE OUTPUT\n"
      "       lithophane-gcode --preview=FILE.png|--relief=FILE.png [options] PICTURE [OUTPUT]\n"
      "       lithophane-gcode --calibration-strip [options] OUTPUT\n"
      "       lithophane-gcode --fit-light=PHOTO [options]\n"
      "       lithophane-gcode --stl=FILE.stl|--heightmap=FILE.png [options] PICTURE [OUTPUT]\n"
      "\n"
      "Turns PICTURE (.bmp, .jpg, .jpeg, .gif, .emf or .png) into a lithophane toolpath\n"
      "and writes it as the new G-code file OUTPUT, which must not exist yet\n"
      "(nor may the pictures' files).\n"
      "Each TEXT is read as the window reads the field: --name=TEXT or --name TEXT.\n"
      "\n";
  usage += litho::UsageOptionLines(defaults.fields);
  usage +=
      "\n"
      "A TEXT that is not a plain number is read as the window reads it (\"2,5\"\n"
      "where the decimal separator is a point reads 25; an empty or unreadable\n"
      "TEXT gives the default), with a warning on standard error.\n"
      "\n"
      "The machining time is estimated as the program is written, as a GRBL 1.1\n"
      "planner times it (junction deviation 0.01 mm, 16 blocks of look-ahead) for the\n"
      "rapid rate and acceleration given, which must be plain positive numbers.\n"
      "With --grbl-settings each move is held to every axis's own max rate ($110-$112,\n"
      "mm/min) and acceleration ($120-$122, mm/s^2), corners to the junction deviation\n"
      "$11, and the time line names them; other lines of the listing are passed over.\n"
      "\n"
      "Exit status: 0 when the file is written, 1 when the run is refused or fails,\n"
      "2 for a usage error.\n";
  return usage;
}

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
  bool strict = false;
  bool calibrationStrip = false;
  std::string settingsFile;
  // The settings given, in the order given, applied over the settings
  // file's: texts and choices' words, and flags.
  std::vector<std::pair<const litho::SettingDef*, std::string>> texts;
  std::vector<std::pair<const litho::SettingDef*, bool>> flags;
  std::string previewFile, reliefFile;  // the simulated piece's pictures
  std::string fitLight;  // the photo or readings to fit the transmittance to
  std::string stlFile, heightmapFile;   // the piece as a solid, the intended surface as heights
  std::vector<std::string> files;

  // The last text given for a setting's option; nullptr when none was.
  const std::string* Given(const char* option) const {
    const std::string* given = nullptr;
    for (const auto& [def, text] : texts) {
      if (std::strcmp(def->option, option) == 0) given = &text;
    }
    return given;
  }
  // The last value a flag was given, by its option or its negation.
  std::optional<bool> FlagGiven(const char* option) const {
    std::optional<bool> given;
    for (const auto& [def, on] : flags) {
      if (std::strcmp(def->option, option) == 0) given = on;
    }
    return given;
  }
};

// Where the options of one run (no setting of the job) go.
constexpr std::pair<const char*, bool CommandLine::*> kRunFlags[] = {
    {"help", &CommandLine::help},
    {"version", &CommandLine::version},
    {"strict", &CommandLine::strict},
    {"calibration-strip", &CommandLine::calibrationStrip},
};
constexpr std::pair<const char*, std::string CommandLine::*> kRunFiles[] = {
    {"settings", &CommandLine::settingsFile},   {"preview", &CommandLine::previewFile},
    {"relief", &CommandLine::reliefFile},       {"stl", &CommandLine::stlFile},
    {"heightmap", &CommandLine::heightmapFile}, {"fit-light", &CommandLine::fitLight},
};

template <class Member, size_t N>
Member RunOptionMember(const std::pair<const char*, Member> (&bindings)[N], const char* option) {
  for (const auto& [name, member] : bindings) {
    if (std::strcmp(name, option) == 0) return member;
  }
  throw std::logic_error(std::string("no place for --") + option);
}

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
    const litho::SettingDef* def = litho::FindOption(name);
    if (!def) throw UsageError("unknown option --" + name);
    if (def->unit == litho::SettingUnit::Flag) {
      if (hasValue) throw UsageError("--" + name + " takes no value");
      const bool on = name == def->option ? def->optionSets : !def->optionSets;
      if (def->section) {
        cl.flags.emplace_back(def, on);
      } else {
        cl.*RunOptionMember(kRunFlags, def->option) = on;
      }
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= argc) throw UsageError("--" + name + " needs a value");
      value = argv[++i];
    }
    if (def->unit == litho::SettingUnit::File && value.empty()) throw UsageError("--" + name + " needs a file name");
    if (def->unit == litho::SettingUnit::Choice && litho::ChoiceIndex(*def, value) < 0) {
      throw UsageError(std::string("unknown ") + def->wordsName + " \"" + value + "\"");
    }
    if (def->section) {
      cl.texts.emplace_back(def, value);
    } else {
      cl.*RunOptionMember(kRunFiles, def->option) = value;
    }
  }
  if (cl.Given("grbl-settings") && (cl.Given("rapid-rate") || cl.Given("acceleration"))) {
    throw UsageError("--grbl-settings gives the machine's rates and accelerations: leave out --rapid-rate and "
                     "--acceleration");
  }
  if (!cl.help && !cl.version && (cl.calibrationStrip || !cl.fitLight.empty())) {
    if (cl.calibrationStrip && !cl.fitLight.empty()) throw UsageError("--calibration-strip and --fit-light go apart");
    if (!cl.previewFile.empty() || !cl.reliefFile.empty()) {
      throw UsageError("--preview and --relief need a picture, not the strip");
    }
    if (cl.calibrationStrip && cl.files.size() != 1) throw UsageError("--calibration-strip needs OUTPUT alone");
    if (!cl.fitLight.empty() && !cl.files.empty()) throw UsageError("--fit-light takes no other file");
    return cl;
  }
  // The stepover is given, or worked out from the scallop height: not both.
  if (cl.Given("stepover") && cl.Given("scallop")) {
    throw UsageError("--scallop and --stepover cannot be given together");
  }
  // With a preview picture to write, the program itself may be left out.
  const bool previewing = !cl.previewFile.empty() || !cl.reliefFile.empty() || !cl.stlFile.empty() ||
                          !cl.heightmapFile.empty();
  if (!cl.help && !cl.version && (cl.files.size() > 2 || cl.files.size() < (previewing ? 1u : 2u))) {
    throw UsageError(cl.files.size() > 2 ? "too many file names"
                     : cl.files.empty() && previewing ? "PICTURE is needed"
                                                      : "PICTURE and OUTPUT are needed");
  }
  // The cut-out's name comes from OUTPUT's.
  if (!cl.help && !cl.version && cl.FlagGiven("cut-out").value_or(false) && cl.files.size() < 2) {
    throw UsageError("--cut-out needs OUTPUT");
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
  for (int i = 0; i < litho::kStoredFieldCount; ++i) {
    // The table starts with the nine fields in their stored order.
    const litho::SettingDef& o = litho::SettingTable()[i];
    const std::string& text = job.*litho::kJobFieldTexts[i];
    const litho::FieldTextValue read = litho::ReadFieldText(text, litho::RunFieldDefault(litho::kJobFieldTexts[i], job),
                                                            job.decimalSeparator);
    if (read.reading == litho::FieldTextReading::Strict) continue;
    ++count;
    const std::string number = litho::FormatGeneral(read.value, job.decimalSeparator);
    std::fprintf(stderr, "lithophane-gcode: %s: --%s \"%s\" %s %s\n", strict ? "error" : "warning", o.option,
                 text.c_str(), strict ? "would be read as" : "read as", number.c_str());
  }
  return count;
}

// The machine's limits for the machining time: the options' texts, else
// the settings file's (empty there: the default), plain positive numbers in
// the job's units as the preview window reads them, else GRBL-like
// defaults. Throws UsageError for an option's text, std::runtime_error for
// the file's.
litho::MachineLimits MachineFromOptions(const CommandLine& cl, const litho::JobSettings& job) {
  litho::MachineLimits machine;
  auto read = [&](const char* name, const std::string* text, const char* key, const std::string& stored,
                  double& target) {
    if (text) {
      if (!litho::ReadMachineValue(*text, job.decimalSeparator, job.inches, target)) {
        throw UsageError(std::string("--") + name + " needs a positive number");
      }
    } else if (!stored.empty() && !litho::ReadMachineValue(stored, job.decimalSeparator, job.inches, target)) {
      throw std::runtime_error("Settings file " + cl.settingsFile + ": " + key + " \"" + stored +
                               "\" is not a positive number");
    }
  };
  read("rapid-rate", cl.Given("rapid-rate"), litho::kRapidRateKey, job.toolpath.rapidRate, machine.rapidRate);
  read("acceleration", cl.Given("acceleration"), litho::kAccelerationKey, job.toolpath.acceleration,
       machine.acceleration);
  // Each axis's own limits, from a GRBL $$ listing (RunError when it does not read).
  if (!job.toolpath.grblSettings.empty()) {
    litho::ApplyGrblSettings(litho::ReadGrblSettingsFile(job.toolpath.grblSettings), machine);
  }
  return machine;
}

// The machining time line, with the GRBL settings it was timed with.
std::string TimeLine(const litho::MachiningTime& time, const litho::JobSettings& job,
                     const litho::MachineLimits& machine) {
  std::string line = litho::MachiningTimeText(time, job.decimalSeparator);
  if (machine.perAxis) {
    line += litho::GrblSettingsNote(machine, job.toolpath.grblSettings, job.inches, job.decimalSeparator);
  }
  return line;
}

// The machining time line after the Finished line, estimated while the
// program was written. An estimate that failed leaves the run a success: the
// program is written.
void ReportMachiningTime(const litho::TimedRun& run, const litho::JobSettings& job,
                         const litho::MachineLimits& machine) {
  if (run.time && run.roughingTime) {
    std::string line = litho::RoughingAndFinishingTimeText(*run.roughingTime, *run.time, job.decimalSeparator);
    if (machine.perAxis) {
      line += litho::GrblSettingsNote(machine, job.toolpath.grblSettings, job.inches, job.decimalSeparator);
    }
    std::printf("%s\n", line.c_str());
  } else if (run.time) {
    std::printf("%s\n", TimeLine(*run.time, job, machine).c_str());
  } else {
    std::fprintf(stderr, "lithophane-gcode: no machining time: %s\n", run.noTime.c_str());
  }
}

int Refuse(const char* text) {
  std::fprintf(stderr, "%s: %s\n", litho::kWarningCaption, text);
  return 1;
}

// The pictures asked for, made before any work (see GreyPngFile).
struct PreviewFiles {
  std::optional<litho::GreyPngFile> backlit, relief;
  std::optional<litho::StlFile> stl;
};

// Simulates the finished piece and writes the pictures asked for; the
// machining time follows when no program was written to give it. After a
// run that fed `fromRun` with its moves, the piece is that simulation's.
int WritePreviewPictures(PreviewFiles& files, const litho::RunJob& job, const litho::PictureRaster& picture,
                         const litho::MachineLimits& machine, bool printTime,
                         const litho::CutOutPlan* cutOut = nullptr, litho::RunPreview* fromRun = nullptr,
                         const litho::TimedRun* run = nullptr) {
  try {
    std::printf("Simulating the finished piece\n");
    std::fflush(stdout);
    litho::PreviewResult r = fromRun ? fromRun->Result(*run) : litho::ComputePreview(job, picture, machine);
    // With a cut-out, the pictures show it around the piece.
    if (cutOut && (files.backlit || files.relief)) {
      r.backlit = litho::FramedPicture(r.backlit, r.grid, *cutOut,
                                       litho::BacklitFrameGreys(job.light.Get(), cutOut->values));
      r.relief = litho::FramedPicture(r.relief, r.grid, *cutOut, litho::ReliefFrameGreys());
    }
    for (const auto& [file, grey, what] : {std::tuple{&files.backlit, &r.backlit, "Backlit preview"},
                                           std::tuple{&files.relief, &r.relief, "Relief"}}) {
      if (!*file) continue;
      (*file)->Write(grey->width, grey->height, grey->pixels);
      std::printf("%s written to %s (%dx%d pixels)\n", what, (*file)->FileName().c_str(), grey->width, grey->height);
    }
    if (files.stl) {
      litho::PieceSolid solid;
      solid.grid = r.grid;
      solid.depths = std::span<const float>(r.depths.data(), r.depths.size());
      solid.workZ = r.workZ;
      solid.bottomZ = litho::StockBottomZ(job, r.workZ);
      solid.inches = job.inches;
      const uint64_t triangles = files.stl->Write(solid);
      std::printf("STL written to %s (%llu triangles)\n", files.stl->FileName().c_str(),
                  static_cast<unsigned long long>(triangles));
    }
    if (printTime) {
      std::string line = litho::PreviewTimeText(r, job.decimalSeparator);
      if (machine.perAxis) {
        line += litho::GrblSettingsNote(machine, job.typedOptions.grblSettings, job.inches, job.decimalSeparator);
      }
      std::printf("%s\n", line.c_str());
    }
    return 0;
  } catch (const litho::RunRefusal& e) {
    const bool black = std::strcmp(e.what(), litho::kPictureAllBlack) == 0;
    std::fprintf(stderr, "%s: %s\n", black ? litho::kErrorCaption : litho::kWarningCaption, e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

// A name as a path from the root, its folders' links resolved, for telling
// whether two names of the run lead to the same place.
std::filesystem::path ComparablePath(const std::string& name) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(name, error);
  if (error) return std::filesystem::path(name).lexically_normal();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

// True when two names of the run stand for one file: the same path, or the
// same file (device and inode) when both exist.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
    return true;
  }
  return ComparablePath(a) == ComparablePath(b);
}

// The pictures must each have a file of their own: not the picture read,
// not the program written, not each other. Throws UsageError.
void CheckPictureNames(const CommandLine& cl) {
  struct Name {
    const std::string& file;
    const char* what;
  };
  std::vector<Name> others{{cl.files[0], "PICTURE"}};
  if (cl.files.size() > 1) others.push_back({cl.files[1], "OUTPUT"});
  for (const auto& [file, option] : {std::pair{&cl.previewFile, "--preview"}, std::pair{&cl.reliefFile, "--relief"},
                                     std::pair{&cl.stlFile, "--stl"}, std::pair{&cl.heightmapFile, "--heightmap"}}) {
    if (file->empty()) continue;
    for (const Name& other : others) {
      if (SameFile(*file, other.file)) throw UsageError(std::string(option) + " names the same file as " + other.what);
    }
    others.push_back({*file, option});
  }
}

// The cut-out program's name must be a file of its own too. Throws
// UsageError.
void CheckCutOutName(const CommandLine& cl, const std::string& cutOutFile) {
  const std::pair<const std::string*, const char*> others[] = {
      {&cl.files[0], "PICTURE"},       {&cl.files[1], "OUTPUT"},   {&cl.previewFile, "--preview"},
      {&cl.reliefFile, "--relief"}, {&cl.stlFile, "--stl"}, {&cl.heightmapFile, "--heightmap"}};
  for (const auto& [file, what] : others) {
    if (!file->empty() && SameFile(cutOutFile, *file)) {
      throw UsageError("the cut-out program " + cutOutFile + " names the same file as " + what);
    }
  }
}

// The programs and pictures made from the plan besides the program: the
// cut-out and the heightmap, their files made before any work.
struct PieceFiles {
  std::optional<litho::OutputFile> cutOut;
  std::string cutOutName;
  std::optional<litho::GreyPngFile> heightmap;
  std::unique_ptr<litho::PiecePlan> piece;
  std::optional<litho::CutOutPlan> cutOutPlan;
};

// Writes the cut-out program and the heightmap planned. Returns 0, or 1
// after saying why not.
int WritePieceFiles(PieceFiles& files, const litho::RunJob& job) {
  try {
    if (files.cutOut) {
      int64_t lines = 0;
      {
        litho::ProgramBuffer program(*files.cutOut);
        litho::GCodeWriter writer(program);
        WriteCutOut(job, files.piece->plan.params, files.piece->options, *files.cutOutPlan, writer);
        lines = static_cast<int64_t>(program.Lines());
        program.Finish();
      }
      files.cutOut->Save();
      files.cutOut.reset();
      std::printf("Cut-out written to %s (%lld lines, run it last)\n", files.cutOutName.c_str(),
                  static_cast<long long>(lines));
    }
    if (files.heightmap) {
      const litho::Heightmap map = litho::IntendedHeightmap(*files.piece);
      files.heightmap->Write16(map.width, map.height, map.values);
      std::printf("Heightmap written to %s (%dx%d pixels)\n", files.heightmap->FileName().c_str(), map.width,
                  map.height);
    }
    return 0;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s\n", litho::kNotEnoughMemory);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

// The refusal of a picture file name that is taken already (by a file, a
// link, a device, a FIFO or anything else): nothing is ever replaced. A
// folder is refused when the file is made ("Cannot create file").
std::string ExistingPictureRefusal(const std::string& fileName, const char* kind) {
  struct stat st {};
  if (::lstat(fileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::string();
  return std::string("An existing ") + kind + " file will get overwritten.\n\nPlease delete file or change " + kind +
         " file name";
}

// --fit-light: the fit's report on standard output, or why the photo or the
// readings cannot be fitted on standard error (exit 1).
int FitLight(const std::string& fileName, const litho::JobSettings& typed) {
  const litho::RunJob job(typed);
  try {
    const litho::LightFit fit = litho::FitLightFromFile(fileName, job);
    std::fputs(litho::LightFitReport(fit, job).c_str(), stdout);
    return 0;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "lithophane-gcode: %s\n", litho::kNotEnoughMemory);
  } catch (const litho::ToolpathOptionRefusal& e) {
    return Refuse(e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lithophane-gcode: %s: %s\n", fileName.c_str(), e.what());
  }
  return 1;
}

// --calibration-strip: the strip's program, written and reported as a
// picture's.
int CalibrationStrip(const CommandLine& cl, litho::JobSettings& job) {
  job.gcodeFileName = cl.files[0];
  if (litho::FileExists(job.gcodeFileName)) return Refuse(litho::kWouldOverwrite);
  if (ReportFieldTexts(job, cl.strict) > 0 && cl.strict) return 1;
  litho::MachineLimits machine;
  try {
    machine = MachineFromOptions(cl, job);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n", e.what());
    return 1;
  }
  TerminalFront front;
  try {
    const litho::TimedRun run = litho::GenerateCalibrationStrip(litho::StripJob(job), front, machine);
    front.ClearProgress();
    if (run.lines > 0) ReportMachiningTime(run, job, machine);
    return run.lines > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    front.ClearProgress();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Numbers in field texts and comments follow the user's locale.
  std::setlocale(LC_ALL, "");
  // A reader that goes away (| head -1) must not end the run: the status
  // lines are lost, the file is still written.
  std::signal(SIGPIPE, SIG_IGN);
  litho::RemoveTemporaryFilesOnSignals();
  const char separator = litho::LocaleDecimalSeparator();
  const std::string usage = Usage(litho::DefaultStoredSettings(separator));

  CommandLine cl;
  try {
    cl = Parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n\n%s", e.what(), usage.c_str());
    return 2;
  }
  if (cl.help) {
    std::fputs(usage.c_str(), stdout);
    return 0;
  }
  if (cl.version) {
    std::printf("lithophane-gcode %s\n", litho::kProgramVersion);
    return 0;
  }
  try {
    if (cl.files.size() > 0 && !cl.calibrationStrip) CheckPictureNames(cl);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n\n%s", e.what(), usage.c_str());
    return 2;
  }

  litho::JobSettings job = litho::FirstStartJob(separator);
  try {
    if (!cl.settingsFile.empty()) litho::ApplySettingsFileToJob(cl.settingsFile, job);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n", e.what());
    return 1;
  }
  for (const auto& [def, text] : cl.texts) {
    litho::SetSettingFromStoredText(*def, job, text);
    // A stepover given here stands over a settings file's scallop height.
    if (std::strcmp(def->option, "stepover") == 0) job.toolpath.scallop.clear();
  }
  for (const auto& [def, on] : cl.flags) litho::SetSettingFlag(*def, job, on);
  // The command line's machine wins over a settings file's GRBL settings.
  if (!cl.Given("grbl-settings") && (cl.Given("rapid-rate") || cl.Given("acceleration"))) {
    job.toolpath.grblSettings.clear();
  }
  if (!cl.fitLight.empty()) return FitLight(cl.fitLight, job);
  if (cl.calibrationStrip) return CalibrationStrip(cl, job);
  job.pictureFileName = cl.files[0];
  const bool previewOnly = cl.files.size() == 1;
  job.gcodeFileName = previewOnly ? std::string() : cl.files[1];
  litho::MachineLimits machine;
  try {
    machine = MachineFromOptions(cl, job);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n\n%s", e.what(), usage.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lithophane-gcode: %s\n", e.what());
    return 1;
  }

  // The cut-out is written beside a program only: a settings file's choice
  // does not apply when OUTPUT is left out.
  const bool cuttingOut = job.toolpath.cutOut && !previewOnly;
  const std::string cutOutFile = cuttingOut ? litho::CutOutFileName(job.gcodeFileName) : std::string();
  if (cuttingOut) {
    try {
      CheckCutOutName(cl, cutOutFile);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "lithophane-gcode: %s\n\n%s", e.what(), usage.c_str());
      return 2;
    }
  }

  std::string refusal;
  if (previewOnly) {
    if (!litho::FileExists(job.pictureFileName)) refusal = litho::kPictureMissing;
  } else {
    refusal = litho::CheckFileNames(job);
    if (refusal.empty()) refusal = litho::CheckFiles(job);
  }
  // The pictures never replace anything.
  if (refusal.empty()) refusal = ExistingPictureRefusal(cl.previewFile, "preview");
  if (refusal.empty()) refusal = ExistingPictureRefusal(cl.reliefFile, "relief");
  if (refusal.empty()) refusal = ExistingPictureRefusal(cl.stlFile, "STL");
  if (refusal.empty()) refusal = ExistingPictureRefusal(cl.heightmapFile, "heightmap");
  if (refusal.empty()) refusal = ExistingPictureRefusal(cutOutFile, "cut-out");
  if (!refusal.empty()) return Refuse(refusal.c_str());
  if (ReportFieldTexts(job, cl.strict) > 0 && cl.strict) return 1;

  const bool previewing = !cl.previewFile.empty() || !cl.reliefFile.empty() || !cl.stlFile.empty();
  // Every text read once, for the engine.
  const litho::RunJob readJob(job);
  // Every option of the run is checked before a file is made: the preview's
  // own (the light through the stock) too, which the program does not read.
  PreviewFiles previewFiles;
  if (previewing) {
    try {
      readJob.light.Get();
    } catch (const litho::ToolpathOptionRefusal& e) {
      return Refuse(e.what());
    }
    try {
      if (!cl.previewFile.empty()) previewFiles.backlit.emplace(cl.previewFile);
      if (!cl.reliefFile.empty()) previewFiles.relief.emplace(cl.reliefFile);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  // The solid's bottom and the cut-out's values are read before a file is
  // made too.
  try {
    if (!cl.stlFile.empty()) readJob.stockThickness.Get();
    if (cuttingOut) litho::ReadCutOutValues(job, 1);
  } catch (const litho::ToolpathOptionRefusal& e) {
    return Refuse(e.what());
  }
  PieceFiles pieceFiles;
  try {
    if (!cl.stlFile.empty()) previewFiles.stl.emplace(cl.stlFile);
    if (!cl.heightmapFile.empty()) pieceFiles.heightmap.emplace(cl.heightmapFile);
    if (cuttingOut) {
      pieceFiles.cutOutName = cutOutFile;
      pieceFiles.cutOut.emplace(cutOutFile);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  litho::PictureRaster picture;
  litho::PictureDataWarnings damage;
  try {
    if (!litho::LoadPicture(job.pictureFileName, picture, &damage)) {
      throw litho::PictureLoadError("the name does not end in .bmp, .jpg, .jpeg, .gif, .emf or .png");
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Picture did not load: not enough memory\n");
    return 1;
  } catch (const std::exception& e) {
    // The window's status line says no more; a script's user needs the reason.
    std::fprintf(stderr, "Picture did not load: %s\n", e.what());
    return 1;
  }
  if (job.toolpath.autoOrient) {
    try {
      litho::TurnUpright(picture, litho::PictureFileOrientation(job.pictureFileName));
    } catch (const std::bad_alloc&) {
      // Turning a quarter takes a second picture.
      std::fprintf(stderr, "%s\n", litho::kNotEnoughMemory);
      return 1;
    }
  }
  // Loaded as the window loads it, but the user of a script sees nothing of
  // the picture: say that part of it was filled in.
  if (damage.endedEarly) {
    std::fprintf(stderr, "Warning: the picture file ends early; the missing part of the picture is filled in\n");
  } else if (damage.damaged) {
    std::fprintf(stderr, "Warning: the picture file is damaged; parts of the picture may be wrong\n");
  }

  // The cut-out and the heightmap are planned from the picture before the
  // program is written: their refusals come before any file.
  if (pieceFiles.cutOut || pieceFiles.heightmap) {
    try {
      pieceFiles.piece = litho::PlanPiece(readJob, picture);
      if (pieceFiles.cutOut) pieceFiles.cutOutPlan = litho::PlanCutOut(readJob, pieceFiles.piece->plan.params);
      // The cut-out needs the plan's numbers alone: the brightness goes
      // back before the program's run takes its own.
      if (!pieceFiles.heightmap) {
        pieceFiles.piece->brightness = litho::BrightnessRaster();
        if (pieceFiles.piece->plan.cutterTrue) pieceFiles.piece->plan.cutterTrue->resampled = litho::BrightnessRaster();
      }
    } catch (const litho::RunRefusal& e) {
      const bool black = std::strcmp(e.what(), litho::kPictureAllBlack) == 0;
      std::fprintf(stderr, "%s: %s\n", black ? litho::kErrorCaption : litho::kWarningCaption, e.what());
      return 1;
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "%s\n", litho::kNotEnoughMemory);
      return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }

  if (previewOnly) {
    if (previewing && WritePreviewPictures(previewFiles, readJob, picture, machine, true) != 0) return 1;
    return WritePieceFiles(pieceFiles, readJob);
  }
  TerminalFront front;
  try {
    // The picture is not needed once its brightness is measured, unless a
    // preview follows; the preview's simulation takes the run's moves.
    std::optional<litho::RunPreview> runPreview;
    litho::RunOptions runOptions;
    if (previewing) runOptions.watcher = &runPreview.emplace(readJob, picture);
    const litho::TimedRun run = previewing
                                    ? litho::GenerateTimedToolpath(readJob, picture, front, machine, runOptions)
                                    : litho::GenerateTimedToolpath(readJob, std::move(picture), front, machine);
    const int64_t lines = run.lines;
    front.ClearProgress();
    if (lines > 0 && !job.toolpath.roughDiameter.empty()) {
      std::printf("Roughing toolpath saved as %s: run it first\n", litho::RoughingFileName(job.gcodeFileName).c_str());
    }
    if (lines > 0) ReportMachiningTime(run, job, machine);
    if (lines > 0 && WritePieceFiles(pieceFiles, readJob) != 0) return 1;
    if (lines > 0 && previewing) {
      return WritePreviewPictures(previewFiles, readJob, picture, machine, false,
                                  pieceFiles.cutOutPlan ? &*pieceFiles.cutOutPlan : nullptr, &*runPreview, &run);
    }
    return lines > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    front.ClearProgress();
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
