#pragma once

// For the tests of a generation run: a front that records what the run
// shows, the two-by-two picture of the worked example, program lines as the
// file holds them, and a test with a job whose files lie in a scratch folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/job_settings.h"
#include "pictures.h"
#include "temp_folder.h"
#include "toolpath/brightness.h"
#include "toolpath/generation_run.h"
#include "gcode/program_buffer.h"
#include "toolpath/run_front.h"
#include "parameters/toolpath_parameters.h"

namespace litho::testing {

// Records what a run shows, in order.
class RecordingFront : public RunFront {
 public:
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.emplace_back(caption, text);
  }
  std::vector<std::string> statuses;
  std::vector<std::pair<std::string, std::string>> messages;  // caption, text
};

// Joins lines with CR LF after each, as the program file holds them.
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The lines of a program file, each without its CR LF.
inline std::vector<std::string> ProgramLines(const std::string& file) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < file.size()) {
    const size_t end = file.find("\r\n", start);
    lines.push_back(file.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The program a buffer holds, its blocks joined.
inline std::string BufferText(const ProgramBuffer& buffer) {
  std::string out;
  for (std::string_view block : buffer.Blocks()) out += block;
  return out;
}

// A picture of few distinct levels (black, nearly black, grey, white, a
// dark red) in long runs, so that equal depths, merged moves and rapid moves
// occur often; the same picture for the same seed.
inline PictureRaster FewLevelsPicture(int width, int height, uint32_t seed) {
  const uint32_t palette[] = {MakeColour(0, 0, 0),       MakeColour(0, 0, 0),       MakeColour(1, 0, 0),
                              MakeColour(255, 255, 255), MakeColour(100, 100, 100), MakeColour(200, 10, 3),
                              MakeColour(0, 0, 2)};
  PictureRaster pic;
  pic.width = width;
  pic.height = height;
  uint32_t colour = palette[0];
  for (int i = 0; i < width * height; ++i) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 3 == 0) colour = palette[(seed >> 20) % 7];
    pic.pixels.push_back(colour);
  }
  return pic;
}

// Settings and picture sizes that reach the corners of the raster passes.
struct RasterCase {
  const char* name;
  int width, height;
  const char* dimension;
  const char* tool;
  const char* clearance;
  const char* depth;
  const char* cut;
  bool rapid;
  const char* workZ = "0";
};

inline const std::vector<RasterCase>& RasterCases() {
  static const std::vector<RasterCase> cases = {
      {"defaults", 17, 9, "100", "3", "1", "2.5", "2.5", true},
      {"three passes without rapid", 12, 7, "100", "3", "1", "2.5", "1", false},
      {"one column", 1, 6, "100", "3", "1", "2.5", "1.5", true},
      {"one row", 9, 1, "100", "3", "1", "2.5", "1.5", true},
      {"no step", 5, 4, "3", "3", "1", "2.5", "1", true},
      {"negative step", 6, 5, "2", "3", "1", "2.5", "2.5", true},
      {"no clearance", 8, 6, "100", "3", "0", "2.5", "2.5", true},
      // Level 1 lies 5e-17 below the work's top, which rounds to the top itself.
      {"clearance equal to a depth", 8, 6, "100", "3", "0", "3.825e-14", "3.825e-14", true, "1"},
      {"depth of cut below one unit", 6, 4, "100", "3", "1", "2.5", "0.001", true},
      {"tiny step", 7, 5, "1e-13", "0", "1", "2.5", "2.5", true},
  };
  return cases;
}

// One case on one few-levels picture: the picture, its brightness and the
// parameters the case's settings give for it.
struct RasterSample {
  const RasterCase& c;
  uint32_t seed;
  PictureRaster picture;
  BrightnessRaster brightness;
  ToolpathParameters parameters;
};

// Calls `check` with every case on pictures of seeds 1 to `seeds`, leaving
// out the all-black ones.
template <typename Check>
void ForEachRasterSample(uint32_t seeds, Check check) {
  for (const RasterCase& c : RasterCases()) {
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
      RasterSample s{c, seed, FewLevelsPicture(c.width, c.height, seed * 7919u), {}, {}};
      const int maxBrightness = SurveyBrightness(s.picture, s.brightness);
      if (maxBrightness == 0) continue;
      JobSettings job;
      job.dimension = c.dimension;
      job.toolDiameter = c.tool;
      job.clearance = c.clearance;
      job.workZ = c.workZ;
      job.depthAtMaxBrightness = c.depth;
      job.depthOfCut = c.cut;
      s.parameters = DeriveParameters(job, c.width, c.height, maxBrightness);
      check(s);
    }
  }
}

// Black top row; white and grey (100) bottom row: the worked example's picture.
inline PictureRaster TwoByTwo() {
  constexpr uint32_t kBlack = MakeColour(0, 0, 0), kWhite = MakeColour(255, 255, 255),
                     kGrey = MakeColour(100, 100, 100);
  return Picture({{kBlack, kBlack}, {kWhite, kGrey}});
}

// A test of generation runs: a job with its picture and program named in a
// scratch folder, and the front the runs show on.
class RunTest : public ::testing::Test {
 protected:
  RunTest() {
    job.pictureFileName = folder.File("picture.bmp");
    job.gcodeFileName = folder.File("out.nc");
  }
  // The run as it stands: the front keeps what earlier runs showed.
  int64_t Run(const PictureRaster& picture, const RunOptions& options = {}) {
    return GenerateToolpath(job, picture, front, options);
  }
  // A fresh run with no earlier program and a new front: the program's
  // lines, or none when the run wrote no file.
  std::vector<std::string> RunLines(const PictureRaster& picture) {
    front = RecordingFront();
    std::remove(job.gcodeFileName.c_str());
    GenerateToolpath(job, picture, front);
    return ProgramLines(ReadFile(job.gcodeFileName));
  }
  std::string Output() const { return ReadFile(job.gcodeFileName); }

  TempFolder folder;
  JobSettings job;
  RecordingFront front;
};

}  // namespace litho::testing
