// Roughing benchmark: the command-line program as the user runs it, on the
// photo-like 4000 x 3000 picture (a bitmap), 100 mm wide, 2.5 mm deep, a
// 3 mm ball end mill finishing at a stepover of 0.2447 mm (the scallop of
// 5 um it leaves), on a GRBL-style machine (500 mm/s^2, 2000 mm/min rapids,
// feed 800). Two jobs:
//
//   finishing alone   --depth-of-cut=1: three passes, 1 mm each
//   roughing first    --rough-diameter=6 --stock-to-leave=0.3: a 6 mm flat
//                     end mill in levels of 1 mm, then one finishing pass
//
// For each: the process's wall and processor time (the roughing job writes
// both programs), and the machining time line it prints. Then the preview
// of both programs alone (--preview, no OUTPUT): both simulated, each with
// its own cutter.
//
//   roughing_bench [--rounds N] [--folder DIR] [--exe PATH] [WIDTH HEIGHT]
//
// --exe runs another build of lithophane-gcode (to compare before and
// after a change).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "picture/picture_raster.h"

namespace {

using litho::bench::Clock;
using litho::bench::PhotoLikePicture;
using litho::bench::WriteBitmap;

struct Figures {
  double seconds = 0, cpu = 0;
  std::string timeLine;
  bool ok = false;
};

Figures RunCli(const std::vector<std::string>& args, const std::string& stdoutFile) {
  ::sync();
  Figures f;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  f.cpu = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream in(stdoutFile);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Machining time", 0) == 0) f.timeLine = line;
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, width = 4000, height = 3000;
  std::string folder = std::filesystem::temp_directory_path().string(), exe = LITHO_GCODE_EXE;
  std::vector<int> size;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--exe" && i + 1 < argc) {
      exe = argv[++i];
    } else {
      size.push_back(std::atoi(a.c_str()));
    }
  }
  if (size.size() == 2) width = size[0], height = size[1];
  const std::string tag = std::to_string(::getpid());
  const std::string picture = folder + "/roughing-bench-" + tag + ".bmp";
  const std::string output = folder + "/roughing-bench-" + tag + ".nc";
  const std::string roughing = folder + "/roughing-bench-" + tag + "-roughing.nc";
  const std::string printed = folder + "/roughing-bench-" + tag + ".txt";
  WriteBitmap(PhotoLikePicture(width, height), picture);
  const std::vector<std::string> common = {exe,  "--dimension=100", "--depth=2.5",
                                           "--tool-diameter=3", "--cutter=ball", "--stepover=0.2447",
                                           "--feedrate=800",  "--rapid-rate=2000", "--acceleration=500"};
  const std::string png = folder + "/roughing-bench-" + tag + ".png";
  struct Job {
    const char* name;
    std::vector<std::string> args;
    bool previewOnly = false;
  } jobs[] = {
      {"finishing alone, 1 mm passes", {"--depth-of-cut=1"}},
      {"roughing 6 mm + one finishing pass", {"--depth-of-cut=1", "--rough-diameter=6", "--stock-to-leave=0.3"}},
      {"preview of both programs",
       {"--depth-of-cut=1", "--rough-diameter=6", "--stock-to-leave=0.3", "--preview=" + png},
       true},
  };
  std::printf("command line, picture %d x %d (bitmap), 100 mm wide, 2.5 mm deep, ball 3 mm at 0.2447 mm, %d rounds\n",
              width, height, rounds);
  int failures = 0;
  for (const Job& job : jobs) {
    std::vector<std::string> args = common;
    args.insert(args.end(), job.args.begin(), job.args.end());
    args.push_back(picture);
    if (!job.previewOnly) args.push_back(output);
    double best = 1e300, bestCpu = 0;
    std::string timeLine;
    for (int r = 0; r < rounds; ++r) {
      std::error_code error;
      std::filesystem::remove(output, error);
      std::filesystem::remove(roughing, error);
      std::filesystem::remove(png, error);
      const Figures f = RunCli(args, printed);
      if (!f.ok) {
        std::fprintf(stderr, "%s: the run failed\n", job.name);
        ++failures;
        break;
      }
      if (f.seconds < best) best = f.seconds, bestCpu = f.cpu;
      timeLine = f.timeLine;
    }
    std::printf("%-36s best %.2f s (processor %.2f s)\n  %s\n", job.name, best, bestCpu, timeLine.c_str());
  }
  std::error_code error;
  for (const std::string& f : {picture, output, roughing, printed, png}) std::filesystem::remove(f, error);
  return failures ? 1 : 0;
}
