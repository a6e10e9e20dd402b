#pragma once

// A locale whose decimal separator is a comma, for tests of the texts that
// follow the user's locale. It is compiled by localedef from a definition
// written here (only the numbers' category, an ASCII character map), so no
// installed locale is needed; LOCPATH points the C library at it.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace litho::testing {

class CommaLocale {
 public:
  static constexpr const char* kName = "comma";

  CommaLocale() {
    std::string pattern = (std::filesystem::temp_directory_path() / "litho-locale-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    folder_ = pattern;
    std::ofstream(folder_ / "comma.def") << "LC_NUMERIC\n"
                                            "decimal_point \",\"\n"
                                            "thousands_sep \"\"\n"
                                            "grouping -1\n"
                                            "END LC_NUMERIC\n";
    std::ofstream map(folder_ / "ascii.cm");
    map << "<code_set_name> ANSI_X3.4-1968\n<escape_char> /\n<mb_cur_min> 1\n<mb_cur_max> 1\nCHARMAP\n";
    for (int c = 0; c < 128; ++c) {
      char line[32];
      std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
      map << line;
    }
    map << "END CHARMAP\n";
    map.close();
    // -c: the categories left undefined are written with the C library's
    // defaults (localedef still says so and exits with 1).
    const std::string command = "localedef -c -i '" + (folder_ / "comma.def").string() + "' -f '" +
                                (folder_ / "ascii.cm").string() + "' '" + (folder_ / kName).string() +
                                "' >/dev/null 2>&1";
    (void)std::system(command.c_str());
    ready_ = std::filesystem::exists(folder_ / kName / "LC_NUMERIC");
  }

  ~CommaLocale() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }

  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // False when localedef is missing or failed; tests then skip.
  bool Ready() const { return ready_; }
  // The value for LOCPATH.
  std::string Folder() const { return folder_.string(); }

 private:
  std::filesystem::path folder_;
  bool ready_ = false;
};

// Switches this process's LC_NUMERIC to the comma locale while it lives.
// Active() is false when the switch did not happen.
class CommaNumbers {
 public:
  explicit CommaNumbers(const CommaLocale& locale) {
    if (!locale.Ready()) return;
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = current ? current : "C";
    if (const char* path = std::getenv("LOCPATH")) savedPath_ = path;
    ::setenv("LOCPATH", locale.Folder().c_str(), 1);
    active_ = std::setlocale(LC_NUMERIC, CommaLocale::kName) != nullptr &&
              std::localeconv()->decimal_point[0] == ',';
  }
  ~CommaNumbers() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (savedPath_) {
      ::setenv("LOCPATH", savedPath_->c_str(), 1);
    } else {
      ::unsetenv("LOCPATH");
    }
  }

  CommaNumbers(const CommaNumbers&) = delete;
  CommaNumbers& operator=(const CommaNumbers&) = delete;

  bool Active() const { return active_; }

 private:
  std::string saved_ = "C";
  std::optional<std::string> savedPath_;
  bool active_ = false;
};

}  // namespace litho::testing
