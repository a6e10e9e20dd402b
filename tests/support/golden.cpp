#include "golden.h"

#include <algorithm>

#include "temp_folder.h"

namespace litho::testing {

const std::vector<GoldenCase>& GoldenCases() {
  static const std::vector<GoldenCase> cases = {
      // Black top row; white and grey (100, 100, 100) bottom row; the
      // first-start settings with a 3 mm cutter: one pass.
      {"two_by_two", "two_by_two.bmp", '.', 31},
      // The same with a 1.5 mm depth of cut: two passes.
      {"two_by_two_two_passes", "two_by_two.bmp", '.', 38},
      // The same in inches: only the unit texts and G20 change.
      {"two_by_two_inches", "two_by_two.bmp", '.', 31},
      // A 5 x 2 raster: white, white, black, black, white over black, black,
      // black and two of the faintest red (1, 0, 0); runs held back, rapid
      // moves over black.
      {"five_by_two", "five_by_two.bmp", '.', 36},
      // The 2 x 2 picture where the locale's separator is a comma: comments
      // follow it, G and F words keep the point.
      {"two_by_two_comma", "two_by_two.bmp", ',', 31},
  };
  return cases;
}

const GoldenCase& GoldenCaseNamed(const std::string& name) {
  for (const GoldenCase& c : GoldenCases()) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no worked example named " << name;
  static const GoldenCase none;
  return none;
}

std::string GoldenPath(const std::string& fileName) { return std::string(LITHO_GOLDEN_DIR) + "/" + fileName; }

std::string GoldenCase::SettingsPath() const { return GoldenPath(name + ".ini"); }
std::string GoldenCase::PicturePath() const { return GoldenPath(picture); }
std::string GoldenCase::Program() const { return ReadFile(GoldenPath(name + ".nc")); }

::testing::AssertionResult SameProgram(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const size_t lineStart = actual.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
  const auto line = [from](const std::string& text) {
    const size_t end = text.find("\r\n", from);
    return from >= text.size() ? std::string("(end of file)") : text.substr(from, end - from);
  };
  const long lineNumber = 1 + std::count(actual.begin(), actual.begin() + from, '\n');
  return ::testing::AssertionFailure() << "the programs differ from line " << lineNumber << " on (byte " << at
                                       << "): got \"" << line(actual) << "\", expected \"" << line(expected) << "\"; "
                                       << actual.size() << " bytes against " << expected.size();
}

}  // namespace litho::testing
