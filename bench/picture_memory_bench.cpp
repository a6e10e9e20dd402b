// Peak memory of the whole command-line run on a large picture file: the
// photo-like picture written as a 24-bit and a 32-bit Windows bitmap, and
// `lithophane-gcode` run on each as a user runs it, its peak resident memory
// (ru_maxrss of the child) and wall time reported against the goal of
// 5 bytes a pixel plus 64 MB.
//
//   picture_memory_bench [--folder DIR] [--program PATH] [WIDTHxHEIGHT ...]
//
// Default: 8000x6000 (48 megapixels) in the system's temporary folder, the
// build's own lithophane-gcode (--program: another build's, to compare).

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using Clock = litho::bench::Clock;

void PutLe(uint8_t* at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * i));
}

// Writes the picture as a bottom-up bitmap of 24 or 32 bits a pixel, a row
// at a time.
void WriteBitmap(const litho::PictureRaster& p, int bits, const std::string& name) {
  const size_t stride = (size_t(p.width) * bits / 8 + 3) / 4 * 4;
  const uint64_t dataBytes = uint64_t(stride) * p.height;
  uint8_t head[54] = {'B', 'M'};
  PutLe(head + 2, uint32_t(54 + dataBytes), 4);
  PutLe(head + 10, 54, 4);  // the pixels' offset
  PutLe(head + 14, 40, 4);  // BITMAPINFOHEADER
  PutLe(head + 18, uint32_t(p.width), 4);
  PutLe(head + 22, uint32_t(p.height), 4);
  PutLe(head + 26, 1, 2);
  PutLe(head + 28, uint32_t(bits), 2);
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head), sizeof head);
  std::vector<uint8_t> row(stride);
  for (int y = p.height; y-- > 0;) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.At(x, y);
      uint8_t* px = row.data() + size_t(x) * (bits / 8);
      px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c);
      if (bits == 32) px[3] = 0;
    }
    out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
  }
}

struct Figures {
  bool ok = false;
  double seconds = 0;
  double peakMb = 0;
};

Figures RunGenerator(const std::string& program, const std::string& picture, const std::string& output) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), "lithophane-gcode", "--depth-of-cut=1", picture.c_str(), output.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.peakMb = usage.ru_maxrss / 1024.0;
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::filesystem::remove(output);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = std::filesystem::temp_directory_path().string();
  std::string program = LITHO_GCODE_EXE;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else {
      int w = 0, h = 0;
      if (std::sscanf(a.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) sizes.emplace_back(w, h);
    }
  }
  if (sizes.empty()) sizes = {{8000, 6000}};
  const std::string tag = std::to_string(::getpid());
  const std::string output = folder + "/picture-memory-bench-" + tag + ".nc";

  std::printf("%s --depth-of-cut=1 on bitmaps of the photo-like picture, folder %s\n", program.c_str(),
              folder.c_str());
  std::printf("  picture          file      file MB   peak MB   goal MB   run s\n");
  for (const auto& [width, height] : sizes) {
    const double budgetMb = 5.0 * width * height / 1048576.0 + 64;
    for (int bits : {24, 32}) {
      const std::string picture = folder + "/picture-memory-bench-" + tag + "-" + std::to_string(bits) + ".bmp";
      WriteBitmap(litho::bench::PhotoLikePicture(width, height), bits, picture);
      const double fileMb = double(std::filesystem::file_size(picture)) / 1048576.0;
      const Figures f = RunGenerator(program, picture, output);
      std::filesystem::remove(picture);
      std::printf("  %5d x %-5d  %2d-bit BMP  %8.1f  %8.1f  %8.1f  %6.2f%s\n", width, height, bits, fileMb,
                  f.peakMb, budgetMb, f.seconds, f.ok ? (f.peakMb <= budgetMb ? "" : "  over the goal")
                                                              : "  the run failed");
    }
  }
  return 0;
}
