// The machine's rapid rate and acceleration as typed: one reading rule for
// the preview window, the settings file and the command line.

#include <gtest/gtest.h>

#include <string>

#include "job/job_settings.h"
#include "machine/machine_values.h"
#include "parameters/option_values.h"

namespace {

using litho::ReadMachineValue;

TEST(MachineValues, PlainPositiveNumbersInTheJobsUnitsBecomeMillimetres) {
  struct Case {
    const char* text;
    char separator;
    bool inches;
    bool read;
    double mm;
  };
  const Case cases[] = {
      {"1500", '.', false, true, 1500},
      {" 1.5e3 ", '.', false, true, 1500},  // spaces about a number, as the other fields take them
      {"+250.5", '.', false, true, 250.5},
      {"10", '.', true, true, 254},
      {"0.5", '.', true, true, 12.7},
      {"2,5", ',', false, true, 2.5},
      {"2.5", ',', false, true, 2.5},  // a point is read whatever the separator, as in the other option fields
      {"2,5", '.', false, false, 0},   // a comma only where it is the separator
      {"1e-300", '.', false, true, 1e-300},
      {"1e308", '.', false, true, 1e308},
      {"1e308", '.', true, false, 0},  // beyond a double once in millimetres
      {"1e400", '.', false, false, 0},
      {"", '.', false, false, 0},
      {" ", '.', false, false, 0},
      {"0", '.', false, false, 0},
      {"-0", '.', false, false, 0},
      {"-2000", '.', false, false, 0},
      {"fast", '.', false, false, 0},
      {"2000 mm/min", '.', false, false, 0},
      {"nan", '.', false, false, 0},
      {"inf", '.', false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" separator " + c.separator + (c.inches ? " in" : " mm"));
    double mm = -1;
    EXPECT_EQ(ReadMachineValue(c.text, c.separator, c.inches, mm), c.read);
    if (c.read) {
      EXPECT_DOUBLE_EQ(mm, c.mm);
    } else {
      EXPECT_EQ(mm, -1);  // left alone
    }
  }
}

TEST(MachineValues, TheJobsTextsGiveTheMachineEmptyOnesItsDefaults) {
  litho::JobSettings job;
  const litho::MachineLimits defaults;
  litho::MachineLimits m = litho::MachineLimitsOfJob(job);
  EXPECT_EQ(m.rapidRate, defaults.rapidRate);
  EXPECT_EQ(m.acceleration, defaults.acceleration);
  EXPECT_EQ(m.junctionDeviation, defaults.junctionDeviation);

  job.toolpath.acceleration = "200";
  m = litho::MachineLimitsOfJob(job);
  EXPECT_EQ(m.rapidRate, defaults.rapidRate);
  EXPECT_EQ(m.acceleration, 200);

  job.inches = true;
  job.decimalSeparator = ',';
  job.toolpath.rapidRate = "100";
  job.toolpath.acceleration = "7,5";
  m = litho::MachineLimitsOfJob(job);
  EXPECT_DOUBLE_EQ(m.rapidRate, 2540);
  EXPECT_DOUBLE_EQ(m.acceleration, 190.5);

  // Each refused in its own words; the rapid rate is read first.
  struct Refused {
    const char* rapidRate;
    const char* acceleration;
    const char* refusal;
  };
  const Refused refused[] = {
      {"0", "", litho::kRapidRateRefused},
      {"", "-1", litho::kAccelerationRefused},
      {"x", "y", litho::kRapidRateRefused},
  };
  for (const Refused& r : refused) {
    job.toolpath.rapidRate = r.rapidRate;
    job.toolpath.acceleration = r.acceleration;
    try {
      litho::MachineLimitsOfJob(job);
      ADD_FAILURE() << r.refusal;
    } catch (const litho::ToolpathOptionRefusal& e) {
      EXPECT_STREQ(e.what(), r.refusal);
    }
  }
}

}  // namespace
