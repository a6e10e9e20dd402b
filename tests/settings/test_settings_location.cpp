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
  const std::string passwordHome = scratch.File("passwd-home");
  const struct {
    const char* name;
    std::optional<std::string> xdg, home;
    std::string passwordHome;  // the password database's; empty: none
    std::string expected;
  } cases[] = {
      {"XDG_CONFIG_HOME wins", scratch.File("xdg"), home, passwordHome, scratch.File("xdg/lithophane/Data.ini")},
      {"unset: HOME/.config", std::nullopt, home, passwordHome, home + "/.config/lithophane/Data.ini"},
      {"empty: HOME/.config", "", home, passwordHome, home + "/.config/lithophane/Data.ini"},
      {"relative: HOME/.config", "relative/config", home, passwordHome, home + "/.config/lithophane/Data.ini"},
      // Without HOME, the home the password database gives.
      {"no home: the password database's", std::nullopt, std::nullopt, passwordHome,
       passwordHome + "/.config/lithophane/Data.ini"},
      {"relative home: the password database's", std::nullopt, "home", passwordHome,
       passwordHome + "/.config/lithophane/Data.ini"},
      {"empty home: the password database's", "", "", passwordHome, passwordHome + "/.config/lithophane/Data.ini"},
      // No home anywhere: the file beside the program, which cannot be
      // written (an installed program keeps none: see below).
      {"no home either: beside the program", std::nullopt, std::nullopt, "", SettingsPathForExecutable(program)},
      {"relative home, none in the database: beside the program", std::nullopt, "home", "",
       SettingsPathForExecutable(program)},
      {"relative home in the database: beside the program", std::nullopt, std::nullopt, "relative/home",
       SettingsPathForExecutable(program)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvironmentVariable xdg("XDG_CONFIG_HOME", c.xdg ? c.xdg->c_str() : nullptr);
    EnvironmentVariable homeVariable("HOME", c.home ? c.home->c_str() : nullptr);
    EXPECT_EQ(SettingsPathForProgram(program, c.passwordHome), c.expected);
  }
  EXPECT_FALSE(std::filesystem::exists("relative"));
  EXPECT_FALSE(std::filesystem::exists("home"));
}

// An installed program whose folder it may write (the superuser's /usr/bin)
// and a user with no home folder at all: the settings are kept nowhere. The
// window's start reads the defaults, its close is refused with the usual
// message, and nothing is written beside the program.
TEST_F(SettingsLocation, InstalledWithoutAnyHomeKeepsNoSettings) {
  std::filesystem::create_directories(scratch.File("usr/bin"));
  std::filesystem::create_directories(scratch.File("usr/share/applications"));
  testing::WriteFile(scratch.File("usr/share/applications/lithophane.desktop"), "[Desktop Entry]\n");
  EnvironmentVariable xdg("XDG_CONFIG_HOME", nullptr);
  EnvironmentVariable home("HOME", nullptr);
  const std::string program = scratch.File("usr/bin/lithophane");
  const std::string path = SettingsPathForProgram(program, "");
  EXPECT_EQ(path, "");

  IniFile ini(path);
  EXPECT_FALSE(ini.Readable());
  EXPECT_EQ(ReadStoredSettings(ini), StoredSettings{});
  testing::ExpectUnableToWrite(ini, "the settings file: no home folder is known");
  EXPECT_THROW(ini.WriteString("Section", "key", "value"), IniWriteError);
  EXPECT_FALSE(std::filesystem::exists(scratch.File("usr/bin/Data.ini")));

  // With the password database's home the settings go there instead.
  const std::string passwordHome = scratch.File("passwd-home");
  std::filesystem::create_directories(passwordHome);
  EXPECT_EQ(SettingsPathForProgram(program, passwordHome), passwordHome + "/.config/lithophane/Data.ini");
  EXPECT_TRUE(std::filesystem::is_directory(passwordHome + "/.config/lithophane"));
  EXPECT_FALSE(std::filesystem::exists(scratch.File("usr/bin/Data.ini")));
}

// The password database's home is an absolute path of a folder, or nothing.
TEST(PasswordDatabase, HomeIsAnExistingAbsoluteFolderOrNothing) {
  const std::string home = PasswordDatabaseHome();
  if (home.empty()) GTEST_SKIP() << "no home folder in the password database";
  EXPECT_EQ(home[0], '/');
  EXPECT_TRUE(std::filesystem::is_directory(home));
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
