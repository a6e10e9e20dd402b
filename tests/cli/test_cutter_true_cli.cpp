// The command-line generator's cutter-true options: their words, their
// refusals, and the settings file's section for them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "run_test_support.h"

using namespace litho::testing;

namespace {

struct CliResult {
  int exitCode = -1;
  std::string err;
};

CliResult RunCli(const TempFolder& folder, const std::vector<std::string>& args) {
  const std::string errPath = folder.File(".stderr");
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(LITHO_GCODE_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    setenv("LC_ALL", "C", 1);
    execv(LITHO_GCODE_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CliResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = ReadFile(errPath);
  unlink(errPath.c_str());
  return r;
}

// A 24-bit bitmap of two rows: black, black over white, grey.
std::string TwoByTwoBitmap() {
  std::string s = "BM";
  auto put16 = [&s](unsigned v) { s += char(v & 0xFF), s += char(v >> 8); };
  auto put32 = [&](unsigned v) { put16(v & 0xFFFF), put16(v >> 16); };
  put32(54 + 16), put32(0), put32(54);
  put32(40), put32(2), put32(2), put16(1), put16(24);
  put32(0), put32(16), put32(2835), put32(2835), put32(0), put32(0);
  s += std::string("\xFF\xFF\xFF\x64\x64\x64\0\0", 8);  // bottom row first
  s += std::string(8, '\0');
  return s;
}

class CutterTrueCli : public ::testing::Test {
 protected:
  CutterTrueCli() {
    picture = folder.File("picture.bmp");
    output = folder.File("out.nc");
    WriteFile(picture, TwoByTwoBitmap());
  }
  TempFolder folder;
  std::string picture, output;
};

TEST_F(CutterTrueCli, UnknownCutterOrToneIsAUsageError) {
  for (const char* option : {"--cutter=round", "--cutter=Ball", "--tone=dark", "--tone", "--spindle-on=1"}) {
    const CliResult r = RunCli(folder, {option, picture, output});
    EXPECT_EQ(r.exitCode, 2) << option;
    EXPECT_NE(r.err.find("usage: lithophane-gcode"), std::string::npos) << option;
    EXPECT_FALSE(FileExists(output)) << option;
  }
}

TEST_F(CutterTrueCli, BadValuesAreRefused) {
  const CliResult r = RunCli(folder, {"--cutter=vee", "--vee-angle=180", picture, output});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Warning: V Cutter Angle must be"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(output));
}

TEST_F(CutterTrueCli, OptionsReachTheProgram) {
  const CliResult r = RunCli(folder, {"--cutter=ball", "--tone=light", "--stock-thickness=4", "--transmittance=0.3",
                                      "--stepover=1", "--spindle-on", picture, output});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string file = ReadFile(output);
  for (const char* line : {"(Stepover = 1 mm )\r\n", "(Compensated for a Ball End Cutter)\r\n",
                           "(Tone Curve for Light, Stock Thickness = 4.0000 mm )\r\n",
                           "(Light passed by 1 mm of Stock = 0.3)\r\n", "T0 S1000\r\nM3\r\n", "M5\r\nM30\r\n"}) {
    EXPECT_NE(file.find(line), std::string::npos) << line;
  }
}

TEST_F(CutterTrueCli, SettingsFileSectionIsReadAndTheCommandLineWins) {
  const std::string settings = folder.File("Data.ini");
  WriteFile(settings,
            "[Lithophane]\r\ntoolD=3\r\n[Toolpath Options]\r\nCutter=vee\r\nVeeAngle=60\r\nSpindleOn=1\r\n"
            "Tone=linear\r\n");
  ASSERT_EQ(RunCli(folder, {"--settings=" + settings, picture, output}).exitCode, 0);
  std::string file = ReadFile(output);
  EXPECT_NE(file.find("(Compensated for a V Cutter of 60 degrees)\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\nM3\r\n"), std::string::npos);

  std::remove(output.c_str());
  ASSERT_EQ(RunCli(folder, {"--settings=" + settings, "--cutter=none", "--no-spindle-on", picture, output}).exitCode, 0);
  file = ReadFile(output);
  EXPECT_EQ(file.find("Compensated"), std::string::npos);
  EXPECT_EQ(file.find("\r\nM3\r\n"), std::string::npos);

  std::remove(output.c_str());
  WriteFile(settings, "[Toolpath Options]\r\nCutter=round\r\n");
  const CliResult bad = RunCli(folder, {"--settings=" + settings, picture, output});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("Cutter \"round\""), std::string::npos) << bad.err;
  EXPECT_FALSE(FileExists(output));
}

}  // namespace
