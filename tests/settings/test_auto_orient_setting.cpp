// The stored AutoOrient flag of the [Toolpath Options] section: off when
// missing, written after the other options, and read into a job.

#include <gtest/gtest.h>

#include <string>

#include "job/stored_job.h"
#include "settings/ini_file.h"
#include "settings/toolpath_options_file.h"
#include "temp_folder.h"

using namespace litho;
using litho::testing::ReadFile;
using litho::testing::TempFolder;
using litho::testing::WriteFile;

namespace {

TEST(AutoOrientSetting, ReadWrittenAndCarriedIntoTheJob) {
  struct Case {
    const char* section;  // the [Toolpath Options] lines
    bool autoOrient;
  };
  const Case cases[] = {
      {"", false},
      {"AutoOrient=1\r\n", true},
      {"AutoOrient= +1 \r\n", true},
      {"AutoOrient=0\r\n", false},
      {"AutoOrient=yes\r\n", false},  // not a whole number: as if missing
      {"autoorient=1\r\n", true},     // keys are found in any letter case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    TempFolder folder;
    const std::string path = folder.File("Data.ini");
    WriteFile(path, std::string("[Toolpath Options]\r\n") + c.section);
    IniFile file(path);
    EXPECT_EQ(ReadToolpathOptions(file)[kAutoOrientKey], c.autoOrient ? "1" : "0");
    JobSettings job = FirstStartJob('.');
    ApplySettingsFileToJob(path, job);
    EXPECT_EQ(job.toolpath.autoOrient, c.autoOrient);
    // It turns the picture, but does not make the run a cutter-true one.
    EXPECT_FALSE(UsesToolpathOptions(job.toolpath));
    EXPECT_EQ(StoredFromToolpathOptions(job.toolpath)[kAutoOrientKey], c.autoOrient ? "1" : "0");
  }
}

TEST(AutoOrientSetting, WrittenAfterTheSpindleFlag) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  {
    IniFile file(path);
    StoredToolpathOptions o;
    o[kAutoOrientKey] = "1";
    WriteToolpathOptions(file, o);
  }
  EXPECT_NE(ReadFile(path).find("SpindleOn=0\nAutoOrient=1\n"), std::string::npos) << ReadFile(path);
  IniFile again(path);
  EXPECT_EQ(ReadToolpathOptions(again)[kAutoOrientKey], "1");
}

}  // namespace
