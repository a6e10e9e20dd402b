// Tapered ball-nose finishing as a lithophane maker runs it, timed as the
// whole command-line process: a deterministic 4000 x 3000 photo-like
// picture saved as a 24-bit bitmap, 100 mm wide, 2.5 mm deep in one pass,
// then
//
//   lithophane-gcode --tool-diameter=3.175 --cutter=tapered --tip-radius=0.25
//                    --taper-angle=6.2 --scallop=0.005 PICTURE OUTPUT
//
// started (fork and exec) and waited for, picture reading, compensation,
// gouge-free moves, writing and machining time estimate and all. Prints
// each round's wall time, processor time and peak memory, and the median.
// Goal: 1 s.
//
//   tapered_bench [--rounds N] [--folder DIR] [--exe PATH] [WIDTH HEIGHT] [-- EXTRA OPTIONS...]
//
// Options after "--" are added to the command (for instance another
// cutter, to compare).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "picture/picture_raster.h"

namespace {

using Clock = litho::bench::Clock;

struct Figures {
  double seconds = 0, processor = 0, peakMb = 0;
  int status = -1;
};

Figures RunOnce(const std::string& exe, const std::vector<std::string>& args) {
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The status lines are not part of the figure.
    if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  Figures f;
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  f.seconds = litho::bench::SecondsSince(start);
  f.processor = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  f.peakMb = double(u.ru_maxrss) / 1024;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, width = 4000, height = 3000;
  std::string folder = std::filesystem::temp_directory_path().string(), exe = LITHO_GCODE_EXE;
  std::vector<int> sizes;
  std::vector<std::string> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--exe" && i + 1 < argc) {
      exe = argv[++i];
    } else if (a == "--") {
      extra.assign(argv + i + 1, argv + argc);
      break;
    } else {
      sizes.push_back(std::atoi(a.c_str()));
    }
  }
  if (sizes.size() == 2) width = sizes[0], height = sizes[1];
  const std::string tag = std::to_string(::getpid());
  const std::string picture = folder + "/tapered-bench-" + tag + ".bmp";
  const std::string output = folder + "/tapered-bench-" + tag + ".nc";
  litho::bench::WriteBitmap(litho::bench::PhotoLikePicture(width, height), picture);
  std::vector<std::string> args{"--tool-diameter=3.175", "--cutter=tapered", "--tip-radius=0.25",
                                "--taper-angle=6.2",     "--scallop=0.005"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::printf("picture %d x %d, 100 mm wide, 2.5 mm deep in one pass:\n%s", width, height, exe.c_str());
  for (const std::string& a : args) std::printf(" %s", a.c_str());
  std::printf(" PICTURE OUTPUT\n");
  args.push_back(picture);
  args.push_back(output);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    std::filesystem::remove(output);
    const Figures f = RunOnce(exe, args);
    const uintmax_t bytes = std::filesystem::exists(output) ? std::filesystem::file_size(output) : 0;
    std::printf("round %d: %.3f s  (processor %.3f s, peak %.0f MB), exit %d, %.1f MB written\n", r + 1, f.seconds,
                f.processor, f.peakMb, f.status, double(bytes) / 1e6);
    times.push_back(f.seconds);
  }
  std::sort(times.begin(), times.end());
  std::printf("median %.3f s (goal 1 s)\n", times[times.size() / 2]);
  std::filesystem::remove(output);
  std::filesystem::remove(picture);
  return 0;
}
