#include "settings/lithophane_settings.h"
#include "job/stored_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings_test_support.h"
#include "temp_folder.h"

namespace litho {
namespace {

using litho::testing::ExpectUnableToWrite;
using litho::testing::kFirstStartSettingsFile;
using litho::testing::ReadFile;
using litho::testing::TempFolder;
using litho::testing::WriteFile;

TEST(StoredSettingsTest, FirstStartGivesTheDefaults) {
  TempFolder dir;
  IniFile ini(dir.File("Data.ini"));
  StoredSettings s = ReadStoredSettings(ini);
  EXPECT_EQ(s.fields, (std::array<std::string, 9>{"3.0", "800", "0", "0", "0", "1", "100", "2.5",
                                                  "2.5"}));
  EXPECT_TRUE(s.width);
  EXPECT_TRUE(s.allowRapid);
  EXPECT_EQ(s.units, 0);
  EXPECT_EQ(s, StoredSettings{});
}

TEST(StoredSettingsTest, CloseWritesTheTwelveKeysInOrder) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  IniFile ini(path);
  WriteStoredSettings(ini, StoredSettings{});
  EXPECT_EQ(ReadFile(path), kFirstStartSettingsFile);
}

TEST(StoredSettingsTest, TextsComeBackExactly) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  StoredSettings s;
  s.fields = {"", "abc", " 12 mm ", "\"0\"", "1,5", "=", ";x", "[y]", "0.1181"};
  s.width = false;
  s.allowRapid = false;
  s.units = 1;
  {
    IniFile ini(path);
    WriteStoredSettings(ini, s);
  }
  IniFile again(path);
  EXPECT_EQ(ReadStoredSettings(again), s);
}

TEST(StoredSettingsTest, FlagsAndUnitsFromTheFile) {
  struct Case {
    const char* lines;
    bool width;
    bool allowRapid;
    int units;
  };
  const Case cases[] = {
      {"Units=1\n", true, true, 1},
      {"Units=7\n", true, true, 1},  // the radio group takes at most 1
      {"Units=-5\n", true, true, -1},  // ... and at least -1: nothing selected
      {"Units=-1\n", true, true, -1},
      {"Units=inches\n", true, true, 0},
      {"Width=0\nAllowRapidTraverse=0\n", false, false, 0},
      {"Width=wide\nAllowRapidTraverse=\n", true, true, 0},  // not whole numbers: missing
      {"width=2\nallowrapidtraverse=-1\nUNITS=+1\n", true, true, 1},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("Data.ini");
    WriteFile(path, std::string("[Lithophane]\n") + c.lines);
    IniFile ini(path);
    StoredSettings s = ReadStoredSettings(ini);
    EXPECT_EQ(s.width, c.width) << c.lines;
    EXPECT_EQ(s.allowRapid, c.allowRapid) << c.lines;
    EXPECT_EQ(s.units, c.units) << c.lines;
  }
}

TEST(StoredSettingsTest, NothingSelectedIsWrittenBackAsMinusOne) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, "[Lithophane]\nUnits=-5\n");
  StoredSettings s;
  {
    IniFile ini(path);
    s = ReadStoredSettings(ini);
  }
  IniFile ini(path);
  WriteStoredSettings(ini, s);
  EXPECT_EQ(IniFile(path).ReadString("Lithophane", "Units", ""), "-1");
}

TEST(StoredSettingsTest, OtherSectionsAndCommentsAreKept) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path,
            "; my machine\n"
            "[Machine]\n"
            "Name=Mill 1\n"
            "\n"
            "[Lithophane]\n"
            "; kept too\n"
            "Size=50\n"
            "Extra=yes\n");
  StoredSettings s;
  {
    IniFile ini(path);
    s = ReadStoredSettings(ini);
  }
  EXPECT_EQ(s.fields[6], "50");
  EXPECT_EQ(s.fields[0], "3.0");
  IniFile ini(path);
  WriteStoredSettings(ini, s);
  EXPECT_EQ(ReadFile(path),
            "; my machine\n"
            "[Machine]\n"
            "Name=Mill 1\n"
            "\n"
            "[Lithophane]\n"
            "; kept too\n"
            "Size=50\n"
            "Extra=yes\n"
            "toolD=3.0\n"
            "feedrate=800\n"
            "PicX=0\n"
            "PicY=0\n"
            "WorkZ=0\n"
            "ZeroBrightnessClearance=1\n"
            "Depth=2.5\n"
            "DepthofCut=2.5\n"
            "Width=1\n"
            "AllowRapidTraverse=1\n"
            "Units=0\n");
}

TEST(StoredSettingsTest, UnwritableFileRaisesAtTheFirstKey) {
  TempFolder dir;
  const std::string path = dir.File("missing folder/Data.ini");
  IniFile ini(path);
  ExpectUnableToWrite(ini, path);
}

TEST(StoredSettingsTest, PathBesideTheExecutable) {
  EXPECT_EQ(SettingsPathForExecutable("/opt/litho/bin/lithophane"), "/opt/litho/bin/Data.ini");
  EXPECT_EQ(SettingsPathForExecutable("/lithophane"), "/Data.ini");
  EXPECT_EQ(SettingsPathForExecutable("lithophane"), "./Data.ini");

  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(std::filesystem::equivalent(exe, "/proc/self/exe"));
  EXPECT_EQ(SettingsPathForExecutable(exe),
            (std::filesystem::path(exe).parent_path() / "Data.ini").string());
}

TEST(SettingsFileToJobTest, FileGivesTheJobsDefaults) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path,
            "[Lithophane]\r\n"
            "toolD=0.125\r\nfeedrate=20\r\nPicX=1\r\nPicY=2\r\nWorkZ=0.5\r\n"
            "ZeroBrightnessClearance=0.1\r\nSize=4\r\nDepth=0.1\r\nDepthofCut=0.05\r\n"
            "Width=0\r\nAllowRapidTraverse=0\r\nUnits=1\r\n");
  JobSettings job;
  job.pictureFileName = "in.bmp";
  ApplySettingsFileToJob(path, job);
  EXPECT_EQ(job.toolDiameter, "0.125");
  EXPECT_EQ(job.feedrate, "20");
  EXPECT_EQ(job.bottomLeftX, "1");
  EXPECT_EQ(job.bottomLeftY, "2");
  EXPECT_EQ(job.workZ, "0.5");
  EXPECT_EQ(job.clearance, "0.1");
  EXPECT_EQ(job.dimension, "4");
  EXPECT_EQ(job.depthAtMaxBrightness, "0.1");
  EXPECT_EQ(job.depthOfCut, "0.05");
  EXPECT_FALSE(job.widthSpecified);
  EXPECT_FALSE(job.allowRapidTraverse);
  EXPECT_TRUE(job.inches);
  EXPECT_EQ(job.pictureFileName, "in.bmp");
}

TEST(SettingsFileToJobTest, MissingKeysLeaveTheJobAsItWas) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, "[Lithophane]\nSize=\nUnits=-5\nWidth=x\n");
  JobSettings job;
  const JobSettings before = job;
  ApplySettingsFileToJob(path, job);
  EXPECT_EQ(job.dimension, "");  // present, empty
  EXPECT_TRUE(job.inches);       // -5: nothing selected counts as inches
  EXPECT_EQ(job.toolDiameter, before.toolDiameter);
  EXPECT_EQ(job.widthSpecified, before.widthSpecified);

  WriteFile(path, "");  // an empty file is readable and holds nothing
  JobSettings untouched;
  ApplySettingsFileToJob(path, untouched);
  EXPECT_EQ(untouched.feedrate, before.feedrate);
  EXPECT_FALSE(untouched.inches);
}

TEST(SettingsFileToJobTest, UnreadableFileIsAnError) {
  TempFolder dir;
  std::filesystem::create_directory(dir.File("folder"));
  for (const std::string& path : {dir.File("missing.ini"), dir.File("folder")}) {
    JobSettings job;
    try {
      ApplySettingsFileToJob(path, job);
      ADD_FAILURE() << "read " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace litho
