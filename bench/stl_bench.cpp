// The STL export from the command line as a user runs it: the photo-like
// picture written as a 24-bit bitmap, then `lithophane-gcode --preview`
// alone and with `--stl`, taken in turns, each run's wall time and peak
// resident memory (ru_maxrss of the child); what the STL adds is the
// difference, against the goal of 2 s and 300 MB. Also the STL's triangle
// count and file size.
//
//   stl_bench [--rounds N] [--folder DIR] [WIDTHxHEIGHT ...]   (default 4000x3000, 3 rounds)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = litho::bench::Clock;

struct Figures {
  bool ok = false;
  double seconds = 0;
  double peakMb = 0;
};

Figures Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("lithophane-gcode"));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(LITHO_GCODE_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.peakMb = usage.ru_maxrss / 1024.0;
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

// Seconds to write `bytes` of zeros to a new file in the folder and fsync
// it: what the disk alone takes for a file of the STL's size.
double DiskSeconds(const std::string& name, uint64_t bytes) {
  const std::vector<char> block(size_t(1) << 20, 0);
  const auto start = Clock::now();
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  for (uint64_t done = 0; done < bytes;) {
    const size_t n = size_t(std::min<uint64_t>(block.size(), bytes - done));
    const ssize_t w = write(fd, block.data(), n);
    if (w <= 0) break;
    done += uint64_t(w);
  }
  fsync(fd);
  close(fd);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::filesystem::remove(name);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = std::filesystem::temp_directory_path().string();
  int rounds = 3;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      int w = 0, h = 0;
      if (std::sscanf(a.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes.emplace_back(w, h);
    }
  }
  if (sizes.empty()) sizes = {{4000, 3000}};
  const std::string tag = folder + "/stl-bench-" + std::to_string(::getpid());
  std::printf("%s --preview, alone and with --stl, %d rounds in turns (best of each), folder %s\n", LITHO_GCODE_EXE,
              rounds, folder.c_str());
  for (const auto& [width, height] : sizes) {
    const std::string picture = tag + ".bmp", png = tag + ".png", stl = tag + ".stl";
    litho::bench::WriteBitmap(litho::bench::PhotoLikePicture(width, height), picture);
    Figures alone{true, 1e30, 1e30}, with{true, 1e30, 1e30};
    uint32_t triangles = 0;
    uint64_t bytes = 0;
    for (int r = 0; r < rounds; ++r) {
      for (bool withStl : {false, true}) {
        std::vector<std::string> args = {"--preview=" + png};
        if (withStl) args.push_back("--stl=" + stl);
        args.push_back(picture);
        const Figures f = Run(args);
        Figures& best = withStl ? with : alone;
        best.ok = best.ok && f.ok;
        best.seconds = std::min(best.seconds, f.seconds);
        best.peakMb = std::min(best.peakMb, f.peakMb);
        if (withStl && f.ok) {
          bytes = std::filesystem::file_size(stl);
          std::ifstream in(stl, std::ios::binary);
          char head[84] = {};
          in.read(head, sizeof head);
          std::memcpy(&triangles, head + 80, 4);
        }
        std::filesystem::remove(png);
        std::filesystem::remove(stl);
      }
    }
    std::filesystem::remove(picture);
    std::printf("  %d x %d: preview %.2f s %.0f MB; with --stl %.2f s %.0f MB; the STL adds %.2f s, %.0f MB "
                "(goal 2 s, 300 MB)%s\n",
                width, height, alone.seconds, alone.peakMb, with.seconds, with.peakMb, with.seconds - alone.seconds,
                with.peakMb - alone.peakMb, alone.ok && with.ok ? "" : "  A RUN FAILED");
    std::printf("  STL: %u triangles, %.1f MB; the disk alone writes as many bytes with fsync in %.2f s\n", triangles,
                double(bytes) / 1048576.0, DiskSeconds(tag + ".disk", bytes));
  }
  return 0;
}
