// The roughing options under [Toolpath Options]: written once roughing is
// used, kept as typed, read back into the job; a file that never had them
// keeps its bytes.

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

TEST(RoughingSettings, WrittenWhenUsedAndReadBack) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  {
    IniFile file(path);
    WriteToolpathOptions(file, StoredToolpathOptions{});
  }
  const std::string without = ReadFile(path);
  EXPECT_EQ(without.find("Rough"), std::string::npos) << without;
  EXPECT_EQ(without.find("StockToLeave"), std::string::npos) << without;
  ToolpathOptions options;
  options.roughDiameter = "6";
  options.stockToLeave = " 0,25 ";
  {
    IniFile file(path);
    WriteToolpathOptions(file, StoredFromToolpathOptions(options));
  }
  const std::string with = ReadFile(path);
  EXPECT_EQ(with, without + "RoughDiameter=6\nStockToLeave= 0,25 \n");
  {
    IniFile file(path);
    EXPECT_EQ(ToolpathOptionsFromStored(ReadToolpathOptions(file)), options);
    EXPECT_TRUE(UsesToolpathOptions(options));
  }
  // Turned off again: the keys stay, empty, and read as no roughing.
  {
    IniFile file(path);
    WriteToolpathOptions(file, StoredToolpathOptions{});
  }
  EXPECT_EQ(ReadFile(path), without + "RoughDiameter=\nStockToLeave=\n");
  IniFile file(path);
  EXPECT_EQ(ToolpathOptionsFromStored(ReadToolpathOptions(file)), ToolpathOptions{});
}

}  // namespace
