#pragma once

// Running the command-line generator in the tests: the executable with its
// arguments, by default in the C locale, its standard output, error and exit
// code; and the small pictures fed to it.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

// Where and how the generator runs.
struct CliLaunch {
  int stdoutFd = -1;         // -1: /dev/null
  int stderrFd = -1;         // -1: /dev/null
  std::string locale = "C";  // LC_ALL
  std::string locpath;       // LOCPATH, where the locale is found; empty: unset
  const rlimit* fileSizeLimit = nullptr;
  const rlimit* addressSpaceLimit = nullptr;
};

// Starts lithophane-gcode with `args` and returns its process id without
// waiting for it.
inline pid_t StartGcodeCli(const std::vector<std::string>& args, const CliLaunch& launch = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(launch.stdoutFd >= 0 ? launch.stdoutFd : null, 1);
    dup2(launch.stderrFd >= 0 ? launch.stderrFd : null, 2);
    if (launch.fileSizeLimit) setrlimit(RLIMIT_FSIZE, launch.fileSizeLimit);
    if (launch.addressSpaceLimit) setrlimit(RLIMIT_AS, launch.addressSpaceLimit);
    std::vector<char*> argv{const_cast<char*>(LITHO_GCODE_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", launch.locale.c_str(), 1);
    if (launch.locpath.empty()) {
      unsetenv("LOCPATH");
    } else {
      setenv("LOCPATH", launch.locpath.c_str(), 1);
    }
    execv(LITHO_GCODE_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the generator; its exit code, or -1 when a signal ended it.
inline int WaitForGcodeCli(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs lithophane-gcode with `args` to its end; its output goes through
// files in `folder`. The launch's descriptors are not used.
inline CliResult RunGcodeCli(const TempFolder& folder, const std::vector<std::string>& args, CliLaunch launch = {}) {
  const std::string outPath = folder.File(".stdout"), errPath = folder.File(".stderr");
  launch.stdoutFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  launch.stderrFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = StartGcodeCli(args, launch);
  close(launch.stdoutFd);
  close(launch.stderrFd);
  CliResult r;
  r.exitCode = WaitForGcodeCli(pid);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

// The two-by-two picture as a 24-bit Windows bitmap file.
inline std::string TwoByTwoBitmap() {
  const Bytes bytes = Bitmap24(TwoByTwo());
  return std::string(bytes.begin(), bytes.end());
}

// A test with a scratch folder, a picture in it and the name of the program
// to write there.
class CliTest : public ::testing::Test {
 protected:
  explicit CliTest(const std::string& pictureBytes = TwoByTwoBitmap()) {
    picture = folder.File("picture.bmp");
    output = folder.File("out.nc");
    WriteFile(picture, pictureBytes);
  }
  // The generator on `args` followed by the picture and the output.
  CliResult Run(std::vector<std::string> args) {
    args.push_back(picture);
    args.push_back(output);
    return RunGcodeCli(folder, args);
  }

  TempFolder folder;
  std::string picture, output;
};

}  // namespace litho::testing
