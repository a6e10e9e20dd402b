#pragma once

// Running the command-line generator in the tests: the executable with its
// arguments in the C locale, its standard output, error and exit code; and
// small bitmaps to feed it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_test_support.h"

namespace litho::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs lithophane-gcode with `args`; its output goes through files in `folder`.
inline CliResult RunGcodeCli(const TempFolder& folder, const std::vector<std::string>& args) {
  const std::string outPath = folder.File(".stdout"), errPath = folder.File(".stderr");
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(LITHO_GCODE_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C", 1);
    execv(LITHO_GCODE_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

// A bottom-up 24-bit Windows bitmap; rows given top first, colours as 0xRRGGBB.
inline std::string Bitmap24File(const std::vector<std::vector<uint32_t>>& rows) {
  auto put16 = [](std::string& s, unsigned v) { s += char(v & 0xFF), s += char(v >> 8); };
  auto put32 = [&](std::string& s, unsigned v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
  const unsigned h = rows.size(), w = rows[0].size();
  const unsigned stride = (w * 3 + 3) / 4 * 4;
  std::string s = "BM";
  put32(s, 54 + stride * h);
  put32(s, 0);
  put32(s, 54);
  put32(s, 40), put32(s, w), put32(s, h), put16(s, 1), put16(s, 24);
  put32(s, 0), put32(s, stride * h), put32(s, 2835), put32(s, 2835), put32(s, 0), put32(s, 0);
  for (unsigned y = h; y-- > 0;) {
    std::string row;
    for (uint32_t c : rows[y]) row += char((c >> 16) & 0xFF), row += char((c >> 8) & 0xFF), row += char(c & 0xFF);
    row.resize(stride, '\0');
    s += row;
  }
  return s;
}

}  // namespace litho::testing
