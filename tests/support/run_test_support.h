#pragma once

// For the tests of a generation run: a front that records what the run
// shows, the two-by-two picture of the worked example, program lines as the
// file holds them, and a test with a job whose files lie in a scratch folder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "job/job_settings.h"
#include "pictures.h"
#include "temp_folder.h"
#include "toolpath/generation_run.h"
#include "toolpath/run_front.h"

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
