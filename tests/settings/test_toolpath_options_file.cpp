#include <gtest/gtest.h>

#include <cstdio>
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
    o[kStepoverKey] = " 0,2 ";
    o[kCutterKey] = "vee";
    o[kVeeAngleKey] = "60";
    o[kToneKey] = "light";
    o[kStockThicknessKey] = "3.2";
    o[kTransmittanceKey] = "0.45";
    o[kSpindleOnKey] = "1";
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
  EXPECT_EQ(back[kStepoverKey], " 0,2 ");
  const ToolpathOptions options = ToolpathOptionsFromStored(back);
  EXPECT_EQ(options.cutter, CutterKind::Vee);
  EXPECT_EQ(options.tone, ToneCurve::Light);
  EXPECT_TRUE(options.spindleOn);
  EXPECT_EQ(StoredFromToolpathOptions(options), back);
}

TEST(ToolpathOptionsFile, UnknownWordsAreErrorsNamingTheKey) {
  StoredToolpathOptions o;
  o[kCutterKey] = "Ball";  // the words are lower case
  EXPECT_THROW(ToolpathOptionsFromStored(o), std::runtime_error);
  o = StoredToolpathOptions{};
  o[kToneKey] = "gamma";
  try {
    ToolpathOptionsFromStored(o);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Tone \"gamma\" is not linear or light");
  }
}

// Blanks around the cutter and tone words, as a hand-edited file has them
// ("Cutter = vee"), are read past, as around a flag; inside a word they are
// not. A settings file given to the command line reads them the same way.
TEST(ToolpathOptionsFile, BlanksAroundTheWordsAreReadPast) {
  TempFolder folder;
  const struct {
    const char* name;
    const char* lines;
    bool known;
    CutterChoice cutter;
    ToneCurve tone;
  } cases[] = {
      {"spaces", "Cutter = vee\nTone = light \n", true, CutterKind::Vee, ToneCurve::Light},
      {"tabs", "Cutter=\tball\t\nTone=\tlinear\n", true, CutterKind::Ball, ToneCurve::Linear},
      {"CR LF", "Cutter = flat \r\nTone=light\r\n", true, CutterKind::Flat, ToneCurve::Light},
      {"blank inside the word", "Cutter = v ee\n", false, std::nullopt, ToneCurve::Linear},
      {"only blanks", "Cutter =  \n", false, std::nullopt, ToneCurve::Linear},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(std::string(c.name) + ".ini");
    litho::testing::WriteFile(path, std::string("[Toolpath Options]\n") + c.lines);
    IniFile file(path);
    const StoredToolpathOptions stored = ReadToolpathOptions(file);
    JobSettings job;
    if (!c.known) {
      EXPECT_THROW(ToolpathOptionsFromStored(stored), std::runtime_error);
      EXPECT_THROW(ApplySettingsFileToJob(path, job), std::runtime_error);
      continue;
    }
    const ToolpathOptions options = ToolpathOptionsFromStored(stored);
    EXPECT_EQ(options.cutter, c.cutter);
    EXPECT_EQ(options.tone, c.tone);
    ApplySettingsFileToJob(path, job);
    EXPECT_EQ(job.toolpath.cutter, c.cutter);
    EXPECT_EQ(job.toolpath.tone, c.tone);
  }
}

// The finishing direction: kept as its word, read back past blanks, a
// missing key is along X, and only the three words are known.
TEST(ToolpathOptionsFile, FinishDirectionKeptAsItsWord) {
  TempFolder folder;
  const struct {
    const char* stored;  // the key's line; empty: no key
    bool known;
    FinishDirection finish;
  } cases[] = {
      {"", true, FinishDirection::X},          {"Finish=x\n", true, FinishDirection::X},
      {"Finish=y\n", true, FinishDirection::Y}, {"Finish = xy \r\n", true, FinishDirection::XY},
      {"Finish=Y\n", false, {}},               {"Finish=yx\n", false, {}},
      {"Finish=\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string path = folder.File("finish.ini");
    litho::testing::WriteFile(path, std::string("[Toolpath Options]\nCutter=ball\n") + c.stored);
    IniFile file(path);
    const StoredToolpathOptions stored = ReadToolpathOptions(file);
    if (!c.known) {
      try {
        ToolpathOptionsFromStored(stored);
        ADD_FAILURE() << "read as known";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Finish \"" + stored[kFinishKey] + "\" is not x, y or xy");
      }
      continue;
    }
    const ToolpathOptions options = ToolpathOptionsFromStored(stored);
    EXPECT_EQ(options.finish, c.finish);
    // A finish other than along X changes the program even alone.
    ToolpathOptions alone;
    alone.finish = c.finish;
    EXPECT_EQ(UsesToolpathOptions(alone), c.finish != FinishDirection::X);
    // Written back as its word, and read back the same.
    std::remove(path.c_str());
    {
      IniFile out(path);
      WriteToolpathOptions(out, StoredFromToolpathOptions(options));
    }
    EXPECT_NE(ReadFile(path).find(std::string("\nFinish=") + FinishDirectionWord(c.finish) + "\n"), std::string::npos);
    IniFile again(path);
    EXPECT_EQ(ToolpathOptionsFromStored(ReadToolpathOptions(again)), options);
  }
}

}  // namespace

namespace {

// The tapered cutter's numbers and the scallop height: read back as typed,
// written only when given or already in the file, so that a file that
// never had them keeps its bytes.
TEST(ToolpathOptionsFile, TaperedCutterAndScallopKeysRoundTrip) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  const std::string plain =
      "[Toolpath Options]\nStepover=\nCutter=none\nVeeAngle=90\nTone=linear\nStockThickness=\n"
      "Transmittance=0.5\nSpindleOn=0\nAutoOrient=0\nRapidRate=\nAcceleration=\nSpindleDelay=3\n"
      "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n";
  {
    IniFile file(path);
    WriteToolpathOptions(file, StoredToolpathOptions{});
  }
  EXPECT_EQ(ReadFile(path), plain);

  StoredToolpathOptions o;
  o[kCutterKey] = "tapered";
  o[kTipRadiusKey] = "0,25";
  o[kTaperAngleKey] = " 6.2";
  o[kScallopKey] = "0.005";
  {
    IniFile file(path);
    WriteToolpathOptions(file, o);
  }
  EXPECT_NE(ReadFile(path).find("Finish=x\nTipRadius=0,25\nTaperAngle= 6.2\nScallop=0.005\n"), std::string::npos)
      << ReadFile(path);
  IniFile again(path);
  const StoredToolpathOptions back = ReadToolpathOptions(again);
  EXPECT_EQ(back, o);
  const ToolpathOptions options = ToolpathOptionsFromStored(back);
  EXPECT_EQ(options.cutter, CutterKind::Tapered);
  EXPECT_EQ(options.tipRadius, "0,25");
  EXPECT_EQ(options.taperAngle, " 6.2");
  EXPECT_EQ(options.scallop, "0.005");
  EXPECT_TRUE(UsesToolpathOptions(options));
  EXPECT_EQ(StoredFromToolpathOptions(options), back);

  // Cleared, the keys stay, empty.
  WriteToolpathOptions(again, StoredToolpathOptions{});
  EXPECT_NE(ReadFile(path).find("Finish=x\nTipRadius=\nTaperAngle=\nScallop=\n"), std::string::npos)
      << ReadFile(path);
  IniFile last(path);
  EXPECT_EQ(ReadToolpathOptions(last), StoredToolpathOptions{});
}

}  // namespace
