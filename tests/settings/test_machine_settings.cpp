// The machine's rapid rate and acceleration in the [Toolpath Options]
// section: kept as typed, after the older keys, and missing from older files.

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

TEST(MachineSettings, KeptAsTypedAfterTheOlderKeysAndReadBack) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  StoredToolpathOptions o;
  o[kRapidRateKey] = " 1500,5 ";
  o[kAccelerationKey] = "fast";  // kept as typed; the window and the command line refuse it when they read it
  o[kAutoOrientKey] = "1";
  {
    IniFile file(path);
    WriteToolpathOptions(file, o);
  }
  EXPECT_EQ(ReadFile(path),
            "[Toolpath Options]\nStepover=\nCutter=none\nVeeAngle=90\nTone=linear\nStockThickness=\n"
            "Transmittance=0.5\nSpindleOn=0\nAutoOrient=1\nRapidRate= 1500,5 \nAcceleration=fast\nSpindleDelay=3\n"
            "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n");
  IniFile again(path);
  const StoredToolpathOptions back = ReadToolpathOptions(again);
  EXPECT_EQ(back, o);
  const ToolpathOptions options = ToolpathOptionsFromStored(back);
  EXPECT_EQ(options.rapidRate, " 1500,5 ");
  EXPECT_EQ(options.acceleration, "fast");
  EXPECT_EQ(StoredFromToolpathOptions(options), back);
  // They change the estimate, not the program.
  EXPECT_FALSE(UsesToolpathOptions(options));
}

TEST(MachineSettings, AnOlderSectionReadsAsTheDefaultMachineAndAWriteAppendsTheKeys) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  const std::string older = "[Toolpath Options]\r\nStepover=0.5\r\nSpindleOn=1\r\nAutoOrient=0\r\n";
  WriteFile(path, older);
  IniFile file(path);
  StoredToolpathOptions o = ReadToolpathOptions(file);
  EXPECT_EQ(o[kRapidRateKey], "");
  EXPECT_EQ(o[kAccelerationKey], "");
  EXPECT_EQ(ToolpathOptionsFromStored(o).rapidRate, "");
  EXPECT_EQ(ReadFile(path), older);  // reading writes nothing

  // A key present is rewritten in its place; the missing ones follow the
  // section's last key.
  WriteFile(path, "[Toolpath Options]\r\nAcceleration=200\r\nStepover=0.5\r\n\r\n[Other]\r\nA=1\r\n");
  IniFile mixed(path);
  o = ReadToolpathOptions(mixed);
  EXPECT_EQ(o[kAccelerationKey], "200");
  o[kRapidRateKey] = "3000";
  WriteToolpathOptions(mixed, o);
  EXPECT_EQ(ReadFile(path),
            "[Toolpath Options]\r\nAcceleration=200\r\nStepover=0.5\r\nCutter=none\r\nVeeAngle=90\r\nTone=linear\r\n"
            "StockThickness=\r\nTransmittance=0.5\r\nSpindleOn=0\r\nAutoOrient=0\r\nRapidRate=3000\r\nSpindleDelay=3\r\n"
            "Gamma=2.2\r\nContrast=1\r\nBrightness=0\r\nStripSteps=10\r\nFinish=x\r\n\r\n"
            "[Other]\r\nA=1\r\n");
}

}  // namespace
