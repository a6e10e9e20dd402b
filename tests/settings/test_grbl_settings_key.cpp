// The path of a GRBL `$$` listing under [Toolpath Options]: written once
// there is one (a file without it keeps its bytes), cleared in its place,
// read back into the job's options.

#include <gtest/gtest.h>

#include <string>

#include "job/stored_job.h"
#include "settings/ini_file.h"
#include "settings/toolpath_options_file.h"
#include "temp_folder.h"

using namespace litho;
using litho::testing::ReadFile;
using litho::testing::TempFolder;

namespace {

TEST(GrblSettingsKey, WrittenOnceGivenClearedInItsPlaceAndReadBack) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  const std::string keys =
      "[Toolpath Options]\nStepover=\nCutter=none\nVeeAngle=90\nTone=linear\nStockThickness=\n"
      "Transmittance=0.5\nSpindleOn=0\nAutoOrient=0\nRapidRate=\nAcceleration=\nSpindleDelay=3\n"
      "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n";
  StoredToolpathOptions o;
  {
    IniFile file(path);
    WriteToolpathOptions(file, o);
  }
  EXPECT_EQ(ReadFile(path), keys);  // none given: no key

  o[kGrblSettingsKey] = "/home/me/mill $$.txt";
  {
    IniFile file(path);
    WriteToolpathOptions(file, o);
  }
  EXPECT_EQ(ReadFile(path), keys + "GrblSettings=/home/me/mill $$.txt\n");
  IniFile again(path);
  const StoredToolpathOptions back = ReadToolpathOptions(again);
  EXPECT_EQ(back, o);
  const ToolpathOptions options = ToolpathOptionsFromStored(back);
  EXPECT_EQ(options.grblSettings, o[kGrblSettingsKey]);
  EXPECT_EQ(StoredFromToolpathOptions(options), back);
  EXPECT_FALSE(UsesToolpathOptions(options));  // the estimate's, not the program's

  o[kGrblSettingsKey].clear();
  WriteToolpathOptions(again, o);
  EXPECT_EQ(ReadFile(path), keys + "GrblSettings=\n");
}

}  // namespace
