// The first-start values: one set of texts and choices for the window, a job
// and the command line, their numbers written with the locale's separator.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "job/job_settings.h"
#include "job/stored_job.h"
#include "settings/lithophane_settings.h"
#include "temp_folder.h"

namespace litho {
namespace {

using testing::TempFolder;
using testing::WriteFile;

using Texts = std::array<std::string, kStoredFieldCount>;

TEST(FirstStartValuesTest, NumbersTakeTheGivenSeparator) {
  EXPECT_EQ(DefaultStoredSettings('.'), StoredSettings{});
  const StoredSettings comma = DefaultStoredSettings(',');
  EXPECT_EQ(comma.fields, (Texts{"3,0", "800", "0", "0", "0", "1", "100", "2,5", "2,5"}));
  EXPECT_TRUE(comma.width);
  EXPECT_TRUE(comma.allowRapid);
  EXPECT_EQ(comma.units, 0);
}

TEST(FirstStartValuesTest, MissingKeysTakeTheGivenDefaults) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  WriteFile(path, "[Lithophane]\nfeedrate=2,5\nDepth=\nUnits=x\n");
  IniFile ini(path);
  StoredSettings defaults = DefaultStoredSettings(',');
  defaults.width = false;
  defaults.units = 1;
  const StoredSettings read = ReadStoredSettings(ini, defaults);
  EXPECT_EQ(read.fields, (Texts{"3,0", "2,5", "0", "0", "0", "1", "100", "", "2,5"}));
  EXPECT_FALSE(read.width);
  EXPECT_TRUE(read.allowRapid);
  EXPECT_EQ(read.units, 1);  // "x" is not a whole number: the default

  defaults.units = 5;  // a default beyond the items is clamped like a stored one
  EXPECT_EQ(ReadStoredSettings(ini, defaults).units, 1);
}

TEST(FirstStartValuesTest, UnitsItemsOtherThanMillimetresAreInches) {
  const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {-1, true}};
  for (const auto& [units, inches] : cases) EXPECT_EQ(UnitsAreInches(units), inches) << units;
}

TEST(FirstStartValuesTest, AJobStartsWithTheStoredDefaults) {
  EXPECT_EQ(StoredSettingsOfJob(JobSettings{}), StoredSettings{});

  const JobSettings comma = FirstStartJob(',');
  EXPECT_EQ(comma.decimalSeparator, ',');
  EXPECT_EQ(comma.toolDiameter, "3,0");
  EXPECT_EQ(comma.depthAtMaxBrightness, "2,5");
  EXPECT_EQ(comma.depthOfCut, "2,5");
  EXPECT_EQ(StoredSettingsOfJob(comma), DefaultStoredSettings(','));
}

TEST(FirstStartValuesTest, StoredSettingsAndAJobCarryTheSameValues) {
  StoredSettings stored;
  stored.fields = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  stored.width = false;
  stored.allowRapid = false;
  for (const int units : {1, -1}) {
    stored.units = units;
    JobSettings job;
    job.pictureFileName = "in.bmp";
    job.decimalSeparator = ',';
    ApplyStoredSettings(stored, job);
    EXPECT_EQ(job.toolDiameter, "a");
    EXPECT_EQ(job.dimension, "g");
    EXPECT_EQ(job.depthOfCut, "i");
    EXPECT_FALSE(job.widthSpecified);
    EXPECT_FALSE(job.allowRapidTraverse);
    EXPECT_TRUE(job.inches) << units;
    EXPECT_EQ(job.pictureFileName, "in.bmp");
    EXPECT_EQ(job.decimalSeparator, ',');
    StoredSettings back = StoredSettingsOfJob(job);
    EXPECT_EQ(back.units, 1);  // no item chosen is kept as inches
    back.units = units;
    EXPECT_EQ(back, stored);
  }
}

}  // namespace
}  // namespace litho
