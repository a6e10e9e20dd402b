// Generation run benchmark: deterministic photo-like pictures, the default
// settings with a depth of cut of 1 (three passes), the run as the command
// line makes it (the picture handed over). Each run is a child process of
// its own, so its peak memory (VmHWM) is its own; between runs the same
// number of bytes is written with `dd if=/dev/zero bs=4M conv=fsync` in the
// same folder, alternately, each after a sync so that neither meets a disk
// still busy with the other's bytes.
//
//   toolpath_bench [--rounds N] [--folder DIR] [WIDTHxHEIGHT ...]
//
// Default: 3 rounds of 4000x3000 and 8000x6000 in the system's temporary
// folder. Goals: the whole run within 1.15 times dd's time, peak memory
// within 5 bytes a pixel plus 64 MB.
//
//   toolpath_bench --cli [--exe PATH]... [--rounds N] [--folder DIR] [WIDTHxHEIGHT ...]
//
// The command line as the user runs it: the picture saved as a 24-bit
// bitmap, then `lithophane-gcode --depth-of-cut=1 PICTURE OUTPUT` started
// (fork and exec) and waited for, machining time estimate and all; its wall
// time against dd writing the same bytes durably, alternately. Each --exe
// is measured in every round (default: the build's own lithophane-gcode),
// so that two builds compare on the same machine at the same time; an --exe
// may carry options for the program after its path, separated by spaces
// ("build/src/app/lithophane-gcode --grbl-settings=mill.txt"). Default
// size 4000x3000. Goal: within 1.15 times dd's time.

#include <fcntl.h>
#include <sys/time.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "picture/picture_raster.h"
#include "toolpath/generation_run.h"

namespace {

using Clock = litho::bench::Clock;

using litho::bench::PhotoLikePicture;
using litho::bench::WriteBitmap;

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS").
double StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key) + 1);
  }
  return 0;
}

class TimingFront : public litho::RunFront {
 public:
  void ShowStatus(const std::string& text) override { marks.emplace_back(text, Clock::now()); }
  void ShowMessage(const std::string& text, const std::string&) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  double Seconds(const std::string& from, const std::string& to) const {
    Clock::time_point a{}, b{};
    for (const auto& [t, at] : marks) {
      if (t == from) a = at;
      if (t == to) b = at;
    }
    return std::chrono::duration<double>(b - a).count();
  }
  std::vector<std::pair<std::string, Clock::time_point>> marks;
};

struct RunFigures {
  double seconds = 0, survey = 0, build = 0, save = 0;
  double bytes = 0, lines = 0;
  double pictureMb = 0;  // resident once the picture is made
  double peakMb = 0;     // VmHWM at the end
};

// One generation run in a child process.
RunFigures MeasureRun(int width, int height, const std::string& output) {
  ::sync();  // the disk quiet, not still busy with the bytes of the last measurement
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    RunFigures f;
    litho::PictureRaster picture = PhotoLikePicture(width, height);
    f.pictureMb = StatusKb("VmRSS:") / 1024;
    litho::JobSettings job;
    job.gcodeFileName = output;
    job.depthOfCut = "1";
    TimingFront front;
    const auto start = Clock::now();
    f.lines = double(litho::GenerateToolpath(job, std::move(picture), front));
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.peakMb = StatusKb("VmHWM:") / 1024;
    f.survey = front.Seconds("Checking max brightness values", "Writing toolpath");
    f.build = front.Seconds("Writing toolpath", "Saving File");
    f.save = front.Seconds("Saving File", "Clearing Memory");
    f.bytes = double(std::filesystem::file_size(output));
    (void)!write(fds[1], &f, sizeof f);
    _exit(0);
  }
  close(fds[1]);
  RunFigures f;
  if (read(fds[0], &f, sizeof f) != ssize_t(sizeof f)) std::fprintf(stderr, "the run failed\n");
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove(output);
  return f;
}

// dd writing `bytes` zero bytes durably; its wall time.
double MeasureDd(uint64_t bytes, const std::string& file) {
  const std::string of = "of=" + file, count = "count=" + std::to_string(bytes);
  ::sync();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execlp("dd", "dd", "if=/dev/zero", of.c_str(), "bs=4M", count.c_str(), "iflag=count_bytes", "conv=fsync",
           nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "dd failed\n");
  std::filesystem::remove(file);
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct CliFigures {
  double seconds = 0;  // wall, from fork to the end of the process
  double cpu = 0;      // its user and system time
  double bytes = 0;
  bool ok = false;
};

// One run of the command-line program, as the user starts it.
CliFigures MeasureCli(const std::string& exe, const std::string& picture, const std::string& output) {
  ::sync();
  CliFigures f;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    // The path, then the options it carries, then the run's own.
    std::vector<std::string> words;
    for (size_t at = 0; at < exe.size();) {
      const size_t end = std::min(exe.find(' ', at), exe.size());
      if (end > at) words.push_back(exe.substr(at, end - at));
      at = end + 1;
    }
    for (const std::string& w : {std::string("--depth-of-cut=1"), picture, output}) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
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
  std::error_code error;
  f.bytes = double(std::filesystem::file_size(output, error));
  if (!f.ok) std::fprintf(stderr, "%s failed\n", exe.c_str());
  std::filesystem::remove(output, error);
  return f;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int CommandLineBench(const std::vector<std::string>& exes, int rounds, const std::string& folder,
                     const std::vector<std::pair<int, int>>& sizes) {
  const std::string tag = std::to_string(::getpid());
  const std::string picture = folder + "/toolpath-bench-" + tag + ".bmp";
  const std::string output = folder + "/toolpath-bench-" + tag + ".nc";
  const std::string ddFile = folder + "/toolpath-bench-dd-" + tag;
  for (const auto& [width, height] : sizes) {
    WriteBitmap(PhotoLikePicture(width, height), picture);
    std::printf("command line, picture %d x %d (bitmap), --depth-of-cut=1, %d rounds, folder %s\n", width, height,
                rounds, folder.c_str());
    std::printf("  load average at the start %s\n", LoadAverage().c_str());
    std::printf("  round  program  wall s   cpu s     dd s   ratio   output MB\n");
    std::vector<std::vector<double>> walls(exes.size()), cpus(exes.size()), ratios(exes.size());
    std::vector<double> lastBytes(exes.size(), 0);
    for (int r = 0; r < rounds; ++r) {
      for (size_t e = 0; e < exes.size(); ++e) {
        // Alternate which goes first, so neither always meets a disk still
        // busy with the other's bytes.
        CliFigures f;
        double dd = 0;
        if (r % 2 == 0) {
          f = MeasureCli(exes[e], picture, output);
          dd = MeasureDd(uint64_t(f.bytes), ddFile);
        } else {
          dd = MeasureDd(uint64_t(lastBytes[e]), ddFile);  // the size the last round wrote
          f = MeasureCli(exes[e], picture, output);
        }
        lastBytes[e] = f.bytes;
        if (!f.ok) return 1;
        walls[e].push_back(f.seconds);
        cpus[e].push_back(f.cpu);
        ratios[e].push_back(f.seconds / dd);
        std::printf("  %5d  %7zu  %6.3f  %6.3f  %6.3f  %6.3f  %10.1f\n", r + 1, e + 1, f.seconds, f.cpu, dd,
                    f.seconds / dd, f.bytes / 1e6);
      }
    }
    for (size_t e = 0; e < exes.size(); ++e) {
      std::printf("  program %zu %s\n    median: wall %.3f s, cpu %.3f s, wall / dd %.3f (goal 1.15)\n", e + 1,
                  exes[e].c_str(), Median(walls[e]), Median(cpus[e]), Median(ratios[e]));
    }
    std::printf("  load average at the end %s\n", LoadAverage().c_str());
  }
  std::filesystem::remove(picture);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::string folder = std::filesystem::temp_directory_path().string();
  std::vector<std::pair<int, int>> sizes;
  bool commandLine = false;
  std::vector<std::string> exes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cli") {
      commandLine = true;
    } else if (a == "--exe" && i + 1 < argc) {
      exes.push_back(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else {
      int w = 0, h = 0;
      if (std::sscanf(a.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes.emplace_back(w, h);
    }
  }
  if (commandLine) {
    if (exes.empty()) exes.push_back(LITHO_GCODE_EXE);
    if (sizes.empty()) sizes = {{4000, 3000}};
    return CommandLineBench(exes, rounds, folder, sizes);
  }
  if (sizes.empty()) sizes = {{4000, 3000}, {8000, 6000}};

  const std::string tag = std::to_string(::getpid());
  const std::string output = folder + "/toolpath-bench-" + tag + ".nc";
  const std::string ddFile = folder + "/toolpath-bench-dd-" + tag;

  for (const auto& [width, height] : sizes) {
    const double pixels = double(width) * height;
    std::printf("picture %d x %d, 3 passes, %d rounds, folder %s\n", width, height, rounds, folder.c_str());
    std::printf("  round   run s  (survey  build   save)     dd s   ratio   output MB   peak MB\n");
    std::vector<double> ratios, runs, dds, peaks;
    std::vector<double> ratiosRunFirst, ratiosDdFirst;
    RunFigures last;
    for (int r = 0; r < rounds; ++r) {
      // Alternate which goes first, so neither always meets a disk still
      // busy with the other's bytes.
      RunFigures f;
      double dd = 0;
      if (r % 2 == 0) {
        f = MeasureRun(width, height, output);
        dd = MeasureDd(uint64_t(f.bytes), ddFile);
      } else {
        const RunFigures sizeOnly = last;
        dd = MeasureDd(uint64_t(sizeOnly.bytes), ddFile);
        f = MeasureRun(width, height, output);
      }
      last = f;
      ratios.push_back(f.seconds / dd);
      (r % 2 == 0 ? ratiosRunFirst : ratiosDdFirst).push_back(f.seconds / dd);
      runs.push_back(f.seconds);
      dds.push_back(dd);
      peaks.push_back(f.peakMb);
      std::printf("  %5d  %6.3f  (%6.3f %6.3f %6.3f)  %6.3f  %6.3f  %10.1f  %8.1f\n", r + 1, f.seconds, f.survey,
                  f.build, f.save, dd, f.seconds / dd, f.bytes / 1e6, f.peakMb);
    }
    const double budgetMb = 5 * pixels / 1048576.0 + 64;
    std::printf("  lines %.0f, output %.1f MB\n", last.lines, last.bytes / 1e6);
    std::printf("  median: run %.3f s, dd %.3f s, run / dd %.3f (goal 1.15)\n", Median(runs), Median(dds),
                Median(ratios));
    // On some disks (virtual ones that treat zeros specially) dd's time
    // depends on what was written just before it; both orders are shown.
    std::printf("  median run / dd where the run went first %.3f, where dd went first %.3f\n", Median(ratiosRunFirst),
                Median(ratiosDdFirst));
    double runTotal = 0, ddTotal = 0;
    for (size_t i = 0; i < runs.size(); ++i) runTotal += runs[i], ddTotal += dds[i];
    std::printf("  all rounds: run %.3f s, dd %.3f s, run / dd %.3f\n", runTotal, ddTotal, runTotal / ddTotal);
    std::printf("  peak memory %.1f MB (picture alone %.1f MB; goal 5 B/pixel + 64 MB = %.1f MB)\n",
                *std::max_element(peaks.begin(), peaks.end()), last.pictureMb, budgetMb);
  }
  return 0;
}
