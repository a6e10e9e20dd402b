// Settings file benchmark: the window's opening read and closing write of
// Data.ini for files of 16 MB in three shapes (blank lines, short keys of the
// section, one long value). Prints processor seconds, wall seconds and the
// peak memory of the process.
//
//   settings_bench [MEGABYTES]

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double ProcessorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakMegabytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

template <typename Step>
void Measure(const char* shape, const char* what, Step step) {
  const double cpu = ProcessorSeconds();
  const Clock::time_point start = Clock::now();
  step();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-16s %-6s %7.3f s processor %7.3f s wall, peak %ld MB\n", shape, what,
              ProcessorSeconds() - cpu, wall, PeakMegabytes());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16) * 1000000;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("settings_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "Data.ini").string();

  std::string keys = "[Lithophane]\n";
  while (keys.size() < size) keys += "k" + std::to_string(keys.size()) + "=1\n";
  std::string value = "[Lithophane]\nfeedrate=";
  value.resize(size, '7');
  value += "\n";
  const std::pair<const char*, std::string> shapes[] = {
      {"blank lines", std::string(size, '\n')}, {"keys", keys}, {"one long value", value}};

  for (const auto& [shape, text] : shapes) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    litho::StoredSettings settings;
    Measure(shape, "open", [&] {
      litho::IniFile ini(path);
      settings = litho::ReadStoredSettings(ini);
    });
    settings.units = 1;
    Measure(shape, "close", [&] {
      litho::IniFile ini(path);
      litho::WriteStoredSettings(ini, settings);
    });
  }
  std::filesystem::remove_all(folder);
  return 0;
}
