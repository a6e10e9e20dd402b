// lithophane-gcode --settings: the machine's rapid rate and acceleration
// from the settings file's [Toolpath Options], the command line's options
// winning over them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

class CliMachineSettings : public CliTest {
 protected:
  // The machining time line of a run with `args` and a settings file
  // holding `settings` (none when empty).
  std::string TimeLine(std::vector<std::string> args, const std::string& settings = "") {
    std::remove(output.c_str());
    if (!settings.empty()) {
      WriteFile(folder.File("Data.ini"), settings);
      args.push_back("--settings=" + folder.File("Data.ini"));
    }
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const size_t start = r.out.rfind("Machining time");
    return start == std::string::npos ? "no time in: " + r.out : r.out.substr(start);
  }
};

TEST_F(CliMachineSettings, TheFilesValuesAreUsedAndTheOptionsWin) {
  struct Case {
    const char* settings;
    std::vector<std::string> args;
    std::vector<std::string> sameAs;  // without a settings file
  };
  const Case cases[] = {
      {"[Toolpath Options]\r\nRapidRate=4000\r\nAcceleration=5\r\n", {}, {"--rapid-rate=4000", "--acceleration=5"}},
      {"[Toolpath Options]\r\nAcceleration=5\r\n", {"--acceleration=50"}, {"--acceleration=50"}},
      {"[Toolpath Options]\r\nRapidRate=\r\nAcceleration=\r\n", {}, {}},  // empty: the default machine
      {"[Toolpath Options]\r\nRapidRate=fast\r\n", {"--rapid-rate=2000"}, {}},  // the option wins, unread
      // In the file's units, or the command line's.
      {"[Lithophane]\r\nUnits=1\r\n[Toolpath Options]\r\nAcceleration=0.01\r\n", {}, {"--inches", "--acceleration=0.01"}},
      {"[Toolpath Options]\r\nRapidRate=157.48\r\n", {"--inches"}, {"--inches", "--rapid-rate=157.48"}},
  };
  // The cases are told apart by their lines.
  ASSERT_NE(TimeLine({"--acceleration=5"}), TimeLine({}));
  ASSERT_NE(TimeLine({"--rapid-rate=4000"}), TimeLine({}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(TimeLine(c.args, c.settings), TimeLine(c.sameAs));
  }
}

TEST_F(CliMachineSettings, AFilesValueThatIsNotPositiveIsRefusedNamingTheFile) {
  const std::string settings = folder.File("Data.ini");
  for (const char* line : {"RapidRate=0", "RapidRate=-1", "Acceleration=fast", "Acceleration=1e400"}) {
    SCOPED_TRACE(line);
    WriteFile(settings, std::string("[Toolpath Options]\r\n") + line + "\r\n");
    const CliResult r = Run({"--settings=" + settings});
    EXPECT_EQ(r.exitCode, 1);
    const std::string key(line, std::string(line).find('='));
    const std::string text = std::string(line).substr(key.size() + 1);
    EXPECT_EQ(r.err, "lithophane-gcode: Settings file " + settings + ": " + key + " \"" + text +
                         "\" is not a positive number\n");
    EXPECT_FALSE(FileExists(output));
  }
  // A bad option is still a usage error, before the file's value is read.
  const CliResult r = Run({"--settings=" + settings, "--rapid-rate=0"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("lithophane-gcode: --rapid-rate needs a positive number\n", 0), 0u) << r.err;
}

}  // namespace
