// Generation run benchmark: a deterministic 4000 x 3000 photo-like picture,
// the default settings with a depth of cut of 1 (three passes). Prints pixel
// visits per second, output megabytes per second and peak memory.
//
//   toolpath_bench [WIDTH HEIGHT]

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_raster.h"
#include "toolpath/generation_run.h"

namespace {

using Clock = std::chrono::steady_clock;

// Smooth shading, a few round shapes and a little sensor noise, like a photo.
litho::PictureRaster PhotoLikePicture(int width, int height) {
  litho::PictureRaster p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<size_t>(width) * height);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      double level = 0.5 + 0.3 * std::sin(6.0 * u + 2.0 * v) * std::cos(4.0 * v - u);
      const double dx = u - 0.6, dy = v - 0.4;
      if (dx * dx + dy * dy < 0.04) level = 0.9 - 2.0 * (dx * dx + dy * dy);
      if (u < 0.1 && v > 0.8) level = 0;  // a black corner
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 29) - 4;
      const int grey = std::clamp(int(level * 255) + (level > 0 ? noise : 0), 0, 255);
      const int r = std::clamp(grey + 10, 0, 255), g = grey, b = std::clamp(grey - 10, 0, 255);
      p.pixels[static_cast<size_t>(y) * width + x] = litho::MakeColour(uint8_t(r), uint8_t(g), uint8_t(b));
    }
  }
  return p;
}

double UserSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6;
}

double SystemSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
}

class TimingFront : public litho::RunFront {
 public:
  void ShowStatus(const std::string& text) override {
    marks.emplace_back(text, Clock::now());
    cpu.emplace_back(text, UserSeconds());
    system.emplace_back(text, SystemSeconds());
  }
  static double Between(const std::vector<std::pair<std::string, double>>& marks, const std::string& from,
                        const std::string& to) {
    double a = 0, b = 0;
    for (const auto& [t, at] : marks) {
      if (t == from) a = at;
      if (t == to) b = at;
    }
    return b - a;
  }
  std::vector<std::pair<std::string, double>> cpu, system;
  void ShowMessage(const std::string& text, const std::string&) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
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

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  const litho::PictureRaster picture = PhotoLikePicture(width, height);

  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string output = (folder / ("toolpath-bench-" + std::to_string(::getpid()) + ".nc")).string();
  litho::JobSettings job;
  job.gcodeFileName = output;
  job.depthOfCut = "1";

  TimingFront front;
  const auto start = Clock::now();
  const int64_t lines = litho::GenerateToolpath(job, picture, front);
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  const double bytes = double(std::filesystem::file_size(output));
  std::filesystem::remove(output);

  const double survey = front.Seconds("Checking max brightness values", "Writing toolpath");
  const double build = front.Seconds("Writing toolpath", "Saving File");
  const double save = front.Seconds("Saving File", "Clearing Memory");
  const double passes = 3;
  const double visits = double(width) * height * passes;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMb = usage.ru_maxrss / 1024.0;
  const double pixels = double(width) * height;
  const double budgetMb = bytes / 1048576.0 + 8 * pixels / 1048576.0 + 64;

  std::printf("picture            %d x %d, %.0f passes\n", width, height, passes);
  std::printf("lines              %lld\n", static_cast<long long>(lines));
  std::printf("output             %.1f MB\n", bytes / 1e6);
  std::printf("survey             %.3f s\n", survey);
  const double buildUser = TimingFront::Between(front.cpu, "Writing toolpath", "Saving File");
  const double buildSystem = TimingFront::Between(front.system, "Writing toolpath", "Saving File");
  std::printf("build              %.3f s  (%.0f million pixel visits/s)\n", build, visits / build / 1e6);
  std::printf("  processor time   %.3f s in the program (%.0f million pixel visits/s), %.3f s in the system\n",
              buildUser, visits / buildUser / 1e6, buildSystem);
  std::printf("save               %.3f s  (%.0f MB/s written)\n", save, bytes / save / 1e6);
  std::printf("whole run          %.3f s  (%.0f MB/s of output)\n", total, bytes / total / 1e6);
  std::printf("peak memory        %.1f MB  (budget: output + 8 B/pixel + 64 MB = %.1f MB)\n", peakMb, budgetMb);
  return 0;
}
