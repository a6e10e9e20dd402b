// The cut-out's options in the [Toolpath Options] section: written once
// one is set, kept as typed, and read back through the job's options.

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

constexpr const char* kOlderKeys =
    "[Toolpath Options]\nStepover=\nCutter=none\nVeeAngle=90\nTone=linear\nStockThickness=\n"
    "Transmittance=0.5\nSpindleOn=0\nAutoOrient=0\nRapidRate=\nAcceleration=\nSpindleDelay=3\n"
    "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n";

TEST(CutOutSettings, WrittenOnceSetAndReadBack) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  // Unset: the file holds the older keys alone.
  {
    IniFile file(path);
    WriteToolpathOptions(file, StoredToolpathOptions());
  }
  EXPECT_EQ(ReadFile(path), kOlderKeys);

  StoredToolpathOptions o;
  o[kCutOutKey] = "1";
  o[kFrameKey] = "3,5";
  o[kTabsKey] = "0";
  o[kTabWidthKey] = "6";
  o[kTabHeightKey] = "";
  o[kCutOutDiameterKey] = "6.35";
  {
    IniFile file(path);
    WriteToolpathOptions(file, o);
  }
  EXPECT_EQ(ReadFile(path), std::string(kOlderKeys) +
                                "CutOut=1\nFrame=3,5\nTabs=0\nTabWidth=6\nTabHeight=\nCutOutDiameter=6.35\n");
  IniFile again(path);
  const StoredToolpathOptions back = ReadToolpathOptions(again);
  EXPECT_EQ(back, o);
  const ToolpathOptions options = ToolpathOptionsFromStored(back);
  EXPECT_TRUE(options.cutOut);
  EXPECT_EQ(options.frame, "3,5");
  EXPECT_EQ(options.tabs, "0");
  EXPECT_EQ(options.cutOutDiameter, "6.35");
  EXPECT_EQ(StoredFromToolpathOptions(options), back);
  // The cut-out never makes the lithophane's program a different one.
  EXPECT_FALSE(UsesToolpathOptions(options));

  // Turned off again: the keys stay, saying so.
  {
    IniFile file(path);
    WriteToolpathOptions(file, StoredToolpathOptions());
  }
  EXPECT_EQ(ReadFile(path),
            std::string(kOlderKeys) + "CutOut=0\nFrame=\nTabs=4\nTabWidth=\nTabHeight=\nCutOutDiameter=\n");
}

}  // namespace
