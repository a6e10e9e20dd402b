// The command line's finishing direction: its words, the settings file's
// key, and the default program left as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_test_support.h"

using namespace litho::testing;

namespace {

using FinishCli = CliTest;

TEST_F(FinishCli, AnUnknownDirectionIsAUsageError) {
  for (const char* option : {"--finish=Y", "--finish=z", "--finish=", "--finish=x,y"}) {
    const CliResult r = Run({option});
    EXPECT_EQ(r.exitCode, 2) << option;
    EXPECT_NE(r.err.find("unknown finishing direction"), std::string::npos) << option << r.err;
    EXPECT_NE(r.err.find("usage: lithophane-gcode"), std::string::npos) << option;
    EXPECT_FALSE(FileExists(output)) << option;
  }
}

// From the command line or the settings file (the command line wins); along
// X the program is the one without the option, byte for byte.
TEST_F(FinishCli, TheDirectionReachesTheProgram) {
  ASSERT_EQ(Run({}).exitCode, 0);
  const std::string plain = ReadFile(output);
  const std::string settings = folder.File("Data.ini");
  WriteFile(settings, "[Toolpath Options]\r\nFinish=xy\r\n");
  const struct {
    std::vector<std::string> args;
    const char* header;  // nullptr: the plain program
    bool cross;          // the pass along Y after the rows
  } cases[] = {
      {{"--finish=x"}, nullptr, false},
      {{"--finish", "y"}, "(Finished along Y, column by column)\r\n", false},
      {{"--finish=xy"}, "(Finished along X, then one more pass along Y at the final depth)\r\n", true},
      {{"--settings=" + settings}, "(Finished along X, then one more pass along Y at the final depth)\r\n", true},
      {{"--settings=" + settings, "--finish=x"}, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::remove(output.c_str());
    const CliResult r = Run(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = ReadFile(output);
    if (!c.header) {
      EXPECT_EQ(file, plain);
      continue;
    }
    EXPECT_NE(file.find(c.header), std::string::npos);
    EXPECT_EQ(file.find("(One more pass along Y over the final surface)\r\n") != std::string::npos, c.cross);
    EXPECT_EQ(file.find("(Up to full feed speed now the first column is finished)\r\n") != std::string::npos, !c.cross);
  }
}

}  // namespace
