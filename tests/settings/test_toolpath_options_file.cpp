#include <gtest/gtest.h>

#include <string>

#include "job/stored_job.h"
#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"
#include "settings/toolpath_options_file.h"
#include "temp_folder.h"

using namespace litho;
using litho::testing::ReadFile;
using litho::testing::TempFolder;

namespace {

TEST(ToolpathOptionsFile, MissingKeysAreEveryOptionOff) {
  TempFolder folder;
  IniFile file(folder.File("Data.ini"));
  EXPECT_EQ(ReadToolpathOptions(file), StoredToolpathOptions{});
  EXPECT_EQ(ToolpathOptionsFromStored(StoredToolpathOptions{}), ToolpathOptions{});
  EXPECT_FALSE(UsesToolpathOptions(ToolpathOptionsFromStored(StoredToolpathOptions{})));
}

TEST(ToolpathOptionsFile, WrittenInASectionOfTheirOwnAndReadBack) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  {
    IniFile file(path);
    WriteStoredSettings(file, StoredSettings{});
    StoredToolpathOptions o;
    o.stepover = " 0,2 ";
    o.cutter = "vee";
    o.veeAngle = "60";
    o.tone = "light";
    o.stockThickness = "3.2";
    o.transmittance = "0.45";
    o.spindleOn = true;
    WriteToolpathOptions(file, o);
  }
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("[Toolpath Options]\nStepover= 0,2 \nCutter=vee\nVeeAngle=60\nTone=light\n"
                      "StockThickness=3.2\nTransmittance=0.45\nSpindleOn=1\n"),
            std::string::npos)
      << text;
  IniFile again(path);
  EXPECT_EQ(ReadStoredSettings(again), StoredSettings{});  // the window's section is untouched
  const StoredToolpathOptions back = ReadToolpathOptions(again);
  EXPECT_EQ(back.stepover, " 0,2 ");
  const ToolpathOptions options = ToolpathOptionsFromStored(back);
  EXPECT_EQ(options.cutter, CutterKind::Vee);
  EXPECT_EQ(options.tone, ToneCurve::Light);
  EXPECT_TRUE(options.spindleOn);
  EXPECT_EQ(StoredFromToolpathOptions(options), back);
}

TEST(ToolpathOptionsFile, UnknownWordsAreErrorsNamingTheKey) {
  StoredToolpathOptions o;
  o.cutter = "Ball";  // the words are lower case
  EXPECT_THROW(ToolpathOptionsFromStored(o), std::runtime_error);
  o = StoredToolpathOptions{};
  o.tone = "gamma";
  try {
    ToolpathOptionsFromStored(o);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Tone \"gamma\" is not linear or light");
  }
}

}  // namespace
