#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/lithophane_settings.h"
#include "settings_test_support.h"
#include "temp_folder.h"

namespace litho {
namespace {

using testing::TempFolder;

// Sets or clears an environment variable for one test and puts it back.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SettingsLocation : public ::testing::Test {
 protected:
  // A program folder this process cannot write: a folder without write
  // permission, or, for the superuser (who writes there regardless), a
  // folder of the kernel's that nobody can add files to.
  std::string ReadOnlyProgramFolder() {
    std::string folder = scratch.File("bin");
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    if (::access(folder.c_str(), W_OK) == 0) folder = "/proc/sys";
    if (::access(folder.c_str(), W_OK) == 0) ADD_FAILURE() << "no folder that cannot be written";
    return folder;
  }

  TempFolder scratch;
};

TEST_F(SettingsLocation, BesideTheProgramWhenItsFolderIsWritable) {
  EnvironmentVariable xdg("XDG_CONFIG_HOME", scratch.File("config").c_str());
  EXPECT_EQ(SettingsPathForProgram(scratch.File("lithophane")), scratch.File("Data.ini"));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("config")));
}

// An installed program keeps its settings per user even in a folder it may
// write (the superuser writes /usr/bin).
TEST_F(SettingsLocation, InTheConfigurationFolderWhenInstalled) {
  std::filesystem::create_directories(scratch.File("usr/bin"));
  std::filesystem::create_directories(scratch.File("usr/share/applications"));
  testing::WriteFile(scratch.File("usr/share/applications/lithophane.desktop"), "[Desktop Entry]\n");
  EnvironmentVariable xdg("XDG_CONFIG_HOME", scratch.File("config").c_str());
  EXPECT_EQ(SettingsPathForProgram(scratch.File("usr/bin/lithophane")), scratch.File("config/lithophane/Data.ini"));
}

// The window's close writes where the next start reads: the configuration
// folder given by XDG_CONFIG_HOME, made when missing; nothing is written
// beside the program.
TEST_F(SettingsLocation, InTheConfigurationFolderWhenTheProgramsFolderIsReadOnly) {
  const std::string program = ReadOnlyProgramFolder() + "/lithophane";
  EnvironmentVariable xdg("XDG_CONFIG_HOME", scratch.File("config").c_str());
  const std::string path = SettingsPathForProgram(program);
  EXPECT_EQ(path, scratch.File("config/lithophane/Data.ini"));
  EXPECT_TRUE(std::filesystem::is_directory(scratch.File("config/lithophane")));

  StoredSettings saved;
  saved.fields[0] = "6.35";
  saved.units = 1;
  saved.allowRapid = false;
  {
    IniFile closing(path);
    WriteStoredSettings(closing, saved);
  }
  IniFile nextStart(SettingsPathForProgram(program));
  EXPECT_EQ(ReadStoredSettings(nextStart), saved);
  EXPECT_FALSE(std::filesystem::exists(SettingsPathForExecutable(program)));
}

TEST_F(SettingsLocation, ConfigurationFolderChoice) {
  const std::string program = ReadOnlyProgramFolder() + "/lithophane";
  const std::string home = scratch.File("home");
  const struct {
    const char* name;
    std::optional<std::string> xdg, home;
    std::string expected;
  } cases[] = {
      {"XDG_CONFIG_HOME wins", scratch.File("xdg"), home, scratch.File("xdg/lithophane/Data.ini")},
      {"unset: HOME/.config", std::nullopt, home, home + "/.config/lithophane/Data.ini"},
      {"empty: HOME/.config", "", home, home + "/.config/lithophane/Data.ini"},
      {"relative: HOME/.config", "relative/config", home, home + "/.config/lithophane/Data.ini"},
      {"no home either: beside the program", std::nullopt, std::nullopt, SettingsPathForExecutable(program)},
      {"relative home: beside the program", std::nullopt, "home", SettingsPathForExecutable(program)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdg ? c.xdg->c_str() : nullptr);
    EnvironmentVariable homeVariable("HOME", c.home ? c.home->c_str() : nullptr);
    EXPECT_EQ(SettingsPathForProgram(program), c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

// A configuration folder that cannot be made still gives its path: writing
// the file then reports "Unable to write to" that path.
TEST_F(SettingsLocation, UnmakeableConfigurationFolderReportsOnWriting) {
  const std::string program = ReadOnlyProgramFolder() + "/lithophane";
  testing::WriteFile(scratch.File("file"), "not a folder");
  EnvironmentVariable xdg("XDG_CONFIG_HOME", scratch.File("file").c_str());
  const std::string path = SettingsPathForProgram(program);
  EXPECT_EQ(path, scratch.File("file/lithophane/Data.ini"));
  IniFile ini(path);
  testing::ExpectUnableToWrite(ini, path);
}

}  // namespace
}  // namespace litho
