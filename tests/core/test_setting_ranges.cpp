// The table of settings says what a run accepts: each setting with a range
// is accepted at an end the range includes and inside it, and refused with
// the table's refusal text at an end it leaves out, beyond either end, for
// a fraction where a whole number is asked for, and for a text that is no
// number.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "job/setting_table.h"
#include "toolpath/calibration_strip.h"
#include "toolpath/cut_out.h"
#include "toolpath/machine_values.h"
#include "toolpath/option_values.h"

using namespace litho;

namespace {

// Every reading of the options a run makes; the refusal's text, or an
// empty text when the values are accepted.
std::string Refusal(const JobSettings& job) {
  try {
    ReadToolpathOptionValues(job);
    MachineLimitsOfJob(job);
    ReadCutOutValues(job, 1);
    ReadStripLayout(job);
  } catch (const ToolpathOptionRefusal& e) {
    return e.what();
  }
  return {};
}

struct RangeCase {
  const char* option;
  // The other settings that make the run read it.
  std::vector<std::pair<const char*, const char*>> context;
  const char* inside;
};

const RangeCase kCases[] = {
    {"stepover", {}, "1"},
    {"vee-angle", {{"cutter", "vee"}}, "60"},
    {"tip-radius", {{"cutter", "tapered"}, {"taper-angle", "10"}}, "0.5"},
    {"taper-angle", {{"cutter", "tapered"}, {"tip-radius", "0.5"}}, "10"},
    {"scallop", {{"cutter", "ball"}}, "0.01"},
    {"stock-thickness", {{"tone", "light"}}, "5"},
    {"transmittance", {{"tone", "light"}}, "0.4"},
    {"rapid-rate", {}, "1000"},
    {"acceleration", {}, "100"},
    {"spindle-delay", {{"spindle-on", "1"}}, "2"},
    {"gamma", {{"tone", "light"}}, "3"},
    {"contrast", {}, "2"},
    {"brightness", {}, "0.5"},
    {"strip-steps", {{"tool-diameter", "1"}}, "5"},
    {"rough-diameter", {}, "3"},
    {"rough-stepover", {{"rough-diameter", "3"}}, "1"},
    {"rough-depth-of-cut", {{"rough-diameter", "3"}}, "1"},
    {"stock-to-leave", {{"rough-diameter", "3"}}, "0.1"},
    {"frame", {}, "2"},
    {"tabs", {}, "3"},
    {"tab-width", {}, "2"},
    {"tab-height", {}, "0.5"},
    {"cut-out-diameter", {}, "2"},
};

std::string Number(double value) { return std::to_string(value); }

TEST(SettingRanges, RunsAcceptAndRefuseAsTheTableSays) {
  std::set<std::string> covered;
  for (const RangeCase& c : kCases) {
    const SettingDef* def = FindOption(c.option);
    ASSERT_TRUE(def && def->refusal) << c.option;
    covered.insert(c.option);
    JobSettings base;
    for (const auto& [option, text] : c.context) {
      ASSERT_TRUE(SetSettingFromStoredText(*FindOption(option), base, text)) << option;
    }
    const auto expect = [&](const std::string& text, bool accepted) {
      JobSettings job = base;
      ASSERT_TRUE(SetSettingFromStoredText(*def, job, text));
      EXPECT_EQ(Refusal(job), accepted ? std::string() : std::string(def->refusal)) << c.option << " " << text;
    };
    const SettingRange& r = def->range;
    expect(c.inside, true);
    expect("x", false);
    if (r.low != -std::numeric_limits<double>::infinity()) {
      expect(Number(r.low), r.lowIncluded);
      expect(Number(r.low - 1), false);
    }
    if (r.high != std::numeric_limits<double>::infinity()) {
      expect(Number(r.high), r.highIncluded);
      expect(Number(r.high + 1), false);
    }
    if (r.wholeNumber) expect(Number(r.low + 0.5), false);
  }
  // Every setting with a refusal has its case here.
  for (const SettingDef& def : SettingTable()) {
    if (def.refusal) {
      EXPECT_TRUE(covered.count(def.option)) << def.option;
    }
  }
}

}  // namespace
