// The table of settings: each key and option named once, defaults that the
// job's own defaults agree with and that lie in their ranges, and keys,
// forms and members that the settings file's reading agrees with.

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "job/setting_table.h"
#include "job/stored_job.h"
#include "settings/ini_file.h"
#include "settings/toolpath_options_file.h"
#include "temp_folder.h"

using namespace litho;
using litho::testing::ReadFile;
using litho::testing::TempFolder;

namespace {

TEST(SettingTable, KeysAndOptionsAreNamedOnce) {
  std::set<std::string> keys, options;
  for (const SettingDef& def : SettingTable()) {
    ASSERT_NE(def.section, nullptr) << def.label;
    EXPECT_TRUE(keys.insert(std::string(def.section) + "/" + def.key).second) << def.key;
  }
  for (auto table : {SettingTable(), RunOptionTable()}) {
    for (const SettingDef& def : table) {
      if (def.option) {
        EXPECT_TRUE(options.insert(def.option).second) << def.option;
      }
      if (def.negation) {
        EXPECT_TRUE(options.insert(def.negation).second) << def.negation;
      }
      EXPECT_EQ(def.meta == nullptr, def.unit == SettingUnit::Flag) << def.label;
      EXPECT_EQ(def.negation == nullptr, def.negationHelp == nullptr) << def.label;
    }
  }
  // The command line lists every option once.
  std::set<const SettingDef*> listed;
  for (const SettingDef* def : CommandLineOptions()) {
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(listed.insert(def).second) << def->option;
  }
  size_t withOption = 0;
  for (auto table : {SettingTable(), RunOptionTable()}) {
    for (const SettingDef& def : table) withOption += def.option ? 1 : 0;
  }
  EXPECT_EQ(listed.size(), withOption);
  EXPECT_GE(SettingTable().size(), 12u + 30u);
  // The table starts with the nine fields in their stored order.
  for (int i = 0; i < kStoredFieldCount; ++i) {
    const auto* member = std::get_if<std::string JobSettings::*>(&SettingTable()[i].member);
    EXPECT_TRUE(member && *member == kJobFieldTexts[i]) << i;
    EXPECT_STREQ(SettingTable()[i].key, kStoredFieldKeys[i].key);
  }
}

TEST(SettingTable, DefaultsAreTheJobsAndInTheirRanges) {
  const JobSettings job;
  for (const SettingDef& def : SettingTable()) {
    EXPECT_EQ(SettingStoredText(def, job), def.defaultText) << def.key;
    if (def.unit == SettingUnit::Choice) {
      EXPECT_GE(ChoiceIndex(def, def.defaultText), 0) << def.key;
      EXPECT_NE(def.wordsName, nullptr) << def.key;
    }
    const std::string text = def.defaultText;
    if (text.empty() || def.stored != StoredForm::Text || def.unit == SettingUnit::File) continue;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    EXPECT_EQ(*end, '\0') << def.key << " " << text;
    EXPECT_TRUE(def.range.Holds(value)) << def.key << " " << text;
    // A run refuses what lies outside a range, and says so.
    EXPECT_EQ(def.range.Bounded(), def.refusal != nullptr) << def.key;
  }
}

TEST(SettingTable, ChoiceWordsAreTheJobsWords) {
  const SettingDef* cutter = FindOption("cutter");
  const SettingDef* tone = FindOption("tone");
  const SettingDef* finish = FindOption("finish");
  ASSERT_TRUE(cutter && tone && finish);
  ASSERT_EQ(cutter->words.size(), 5u);
  for (size_t i = 0; i < cutter->words.size(); ++i) {
    EXPECT_STREQ(cutter->words[i].word, CutterKindWord(CutterChoiceAt(static_cast<int>(i))));
  }
  ASSERT_EQ(tone->words.size(), 2u);
  for (size_t i = 0; i < tone->words.size(); ++i) {
    EXPECT_STREQ(tone->words[i].word, ToneCurveWord(static_cast<ToneCurve>(i)));
  }
  ASSERT_EQ(finish->words.size(), 3u);
  for (size_t i = 0; i < finish->words.size(); ++i) {
    EXPECT_STREQ(finish->words[i].word, FinishDirectionWord(static_cast<FinishDirection>(i)));
  }
  EXPECT_EQ(ChoiceIndex(*cutter, "Ball"), -1);
  // The settings file's refusal of a word lists the table's words.
  for (const SettingDef* def : {cutter, tone, finish}) {
    StoredToolpathOptions stored;
    stored[def->key] = "Z";
    try {
      ToolpathOptionsFromStored(stored);
      ADD_FAILURE() << def->key;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), std::string(def->key) + " \"Z\" is not " + ChoiceWordList(*def));
    }
  }
  EXPECT_EQ(SettingCaption(*FindOption("stepover"), true), "Stepover (in)");
  EXPECT_EQ(SettingCaption(*FindOption("feedrate"), false), "Feedrate (mm/min)");
}

// A text other than the default for each setting, as Data.ini keeps it.
std::string OtherText(const SettingDef& def, size_t index) {
  switch (def.stored) {
    case StoredForm::Word:
      return def.words.back().word;
    case StoredForm::Flag:
    case StoredForm::UnitsItem:
      return std::string(def.defaultText) == "1" ? "0" : "1";
    case StoredForm::Text:
      break;
  }
  return std::to_string(index + 2) + ".5";
}

// The table's keys, forms and members against the settings file's own
// reading and writing: every setting stored under the table's key reads
// back into the table's member, and the file's writer writes the table's
// keys of the options' section in the table's order.
TEST(SettingTable, KeysAndMembersAgreeWithTheSettingsFile) {
  TempFolder folder;
  const std::string path = folder.File("Data.ini");
  JobSettings expected;
  {
    IniFile file(path);
    const auto table = SettingTable();
    for (size_t i = 0; i < table.size(); ++i) {
      const std::string text = OtherText(table[i], i);
      ASSERT_TRUE(SetSettingFromStoredText(table[i], expected, text)) << table[i].key;
      EXPECT_EQ(SettingStoredText(table[i], expected), text) << table[i].key;
      file.Update(table[i].section, {{table[i].key, text}});
    }
  }
  JobSettings read = FirstStartJob('.');
  ApplySettingsFileToJob(path, read);
  EXPECT_TRUE(read == expected);
  for (const SettingDef& def : SettingTable()) {
    EXPECT_EQ(SettingStoredText(def, read), SettingStoredText(def, expected)) << def.key;
  }

  const std::string written = folder.File("written.ini");
  {
    IniFile file(written);
    WriteToolpathOptions(file, StoredFromToolpathOptions(expected.toolpath));
  }
  std::vector<std::string> writtenKeys, tableKeys;
  std::istringstream lines(ReadFile(written));
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) writtenKeys.push_back(line.substr(0, eq));
  }
  for (const SettingDef& def : SettingTable()) {
    if (std::string(def.section) == kToolpathOptionsSection) tableKeys.push_back(def.key);
  }
  EXPECT_EQ(writtenKeys, tableKeys);
}

TEST(SettingTable, StoredTextsThatDoNotReadLeaveTheJob) {
  JobSettings job;
  const JobSettings before = job;
  EXPECT_FALSE(SetSettingFromStoredText(*FindOption("cutter"), job, "Ball"));
  EXPECT_FALSE(SetSettingFromStoredText(*FindOption("spindle-on"), job, "yes"));
  EXPECT_FALSE(SetSettingFromStoredText(*FindOption("inches"), job, "1.5"));
  EXPECT_FALSE(SetSettingFromStoredText(*FindOption("preview"), job, "x.png"));
  EXPECT_TRUE(job == before);
  // Blanks around a word are not part of it; any units item but 0 is inches.
  EXPECT_TRUE(SetSettingFromStoredText(*FindOption("tone"), job, " light\t"));
  EXPECT_EQ(job.toolpath.tone, ToneCurve::Light);
  EXPECT_TRUE(SetSettingFromStoredText(*FindOption("inches"), job, "-1"));
  EXPECT_TRUE(job.inches);
}

}  // namespace
