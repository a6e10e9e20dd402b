#include "job/units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/checked_math.h"

namespace litho {
namespace {

struct Conversion {
  const char* text;
  bool fromInches;
  const char* result;
};

TEST(UnitsTest, ConvertsFieldTextsBothWays) {
  const Conversion cases[] = {
      // Millimetres to inches.
      {"3", false, "0.1181"},
      {"800", false, "31.4961"},
      {"100", false, "3.9370"},
      {"2.5", false, "0.0984"},
      {"1", false, "0.0394"},
      {"0", false, "0.0000"},
      {"", false, "0.1181"},      // empty: 3 mm
      {"abc", false, "0.1181"},   // not a number: 3 mm
      {"12mm", false, "0.4724"},  // the clean-up finds 12
      {"-25.4", false, "-1.0000"},
      // Halfway cases that only the extended reciprocal of 25.4 gets right: a
      // double reciprocal gives 0.0001 and 1.1405, dividing by 25.4 gives
      // 1.1405 and 0.1241.
      {"0.00381", false, "0.0002"},
      {"28.96997", false, "1.1406"},
      {"3.15087", false, "0.1240"},
      // Back to millimetres: switching there and back does not restore.
      {"0.1181", true, "2.9997"},
      {"31.4961", true, "800.0009"},
      {"3.9370", true, "99.9998"},
      {"0.0984", true, "2.4994"},
      {"0.0394", true, "1.0008"},
      {"0.0000", true, "0.0000"},
      {"", true, "76.2000"},  // empty: 3 in
      {"1", true, "25.4000"},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(ConvertUnitsFieldText(c.text, c.fromInches, '.'), c.result)
        << "'" << c.text << "' from " << (c.fromInches ? "inches" : "mm");
  }
}

TEST(UnitsTest, UsesTheGivenDecimalSeparator) {
  EXPECT_EQ(ConvertUnitsFieldText("2,5", false, ','), "0,0984");
  EXPECT_EQ(ConvertUnitsFieldText("", true, ','), "76,2000");
}

TEST(UnitsTest, ProductBeyondDoubleRangeOverflows) {
  for (const char* text : {"1E307", "-1E307", "7.1E306"}) {
    try {
      ConvertUnitsFieldText(text, true, '.');
      ADD_FAILURE() << text << " converted";
    } catch (const FloatingPointError& e) {
      EXPECT_STREQ(e.what(), kOverflow);
    }
  }
  // Just below the limit, and any size towards inches, still convert.
  EXPECT_NO_THROW(ConvertUnitsFieldText("7.07E306", true, '.'));
  EXPECT_NO_THROW(ConvertUnitsFieldText("1E308", false, '.'));
}

TEST(UnitsTest, CaptionsFollowTheUnitAndTheOrder) {
  EXPECT_EQ(UnitCaption(0, true), "Tool Diameter (in)");
  EXPECT_EQ(UnitCaption(1, true), "Feedrate (in/min)");
  EXPECT_EQ(UnitCaption(0, false), "Tool Diameter (mm)");
  EXPECT_EQ(UnitCaption(1, false), "Feedrate (mm/min)");
  EXPECT_EQ(UnitCaption(6, false), "Dimension (mm)");
  EXPECT_THROW(UnitCaption(9, false), std::out_of_range);
  // The order in which the titles are set is checked on the window's labels.
}

// The nine fields of the window, as a units switch sees them.
struct Fields {
  std::vector<std::string> text;
  std::vector<int> writes;  // field indexes in the order written

  bool Switch(bool toInches, bool& inches) {
    return SwitchUnitFields(
        toInches, inches, '.', [this](int i) { return text[i]; },
        [this](int i, const std::string& t) {
          // Each field is written before the next one is read.
          EXPECT_EQ(static_cast<int>(writes.size()), i);
          writes.push_back(i);
          text[i] = t;
        });
  }
};

TEST(UnitsTest, SwitchConvertsAllFieldsThenSetsTheFlag) {
  Fields f{{"3.0", "800", "0", "0", "0", "1", "100", "2.5", "2.5"}, {}};
  bool inches = false;
  EXPECT_TRUE(f.Switch(true, inches));
  EXPECT_TRUE(inches);
  EXPECT_EQ(f.text, (std::vector<std::string>{"0.1181", "31.4961", "0.0000", "0.0000", "0.0000",
                                              "0.0394", "3.9370", "0.0984", "0.0984"}));
  EXPECT_EQ(f.writes.size(), 9u);

  f.writes.clear();
  EXPECT_TRUE(f.Switch(false, inches));
  EXPECT_FALSE(inches);
  EXPECT_EQ(f.text[0], "2.9997");
  EXPECT_EQ(f.text[1], "800.0009");
}

TEST(UnitsTest, SameUnitOrNoSelectionConvertsNothing) {
  Fields f{{"1", "1", "1", "1", "1", "1", "1", "1", "1"}, {}};
  bool inches = false;
  EXPECT_FALSE(f.Switch(false, inches));
  EXPECT_FALSE(inches);
  inches = true;
  EXPECT_FALSE(f.Switch(true, inches));
  EXPECT_FALSE(f.Switch(UnitsAreInches(-1), inches));  // nothing selected counts as inches
  EXPECT_TRUE(inches);
  EXPECT_TRUE(f.writes.empty());
  EXPECT_EQ(f.text[0], "1");
}

TEST(UnitsTest, OverflowStopsTheSwitchPartWay) {
  Fields f{{"1", "1", "1E307", "1", "1", "1", "1", "1", "1"}, {}};
  bool inches = true;
  try {
    f.Switch(false, inches);
    ADD_FAILURE() << "no overflow";
  } catch (const FloatingPointError& e) {
    EXPECT_STREQ(e.what(), kOverflow);
  }
  EXPECT_TRUE(inches);  // still the old unit
  EXPECT_EQ(f.text, (std::vector<std::string>{"25.4000", "25.4000", "1E307", "1", "1", "1", "1",
                                              "1", "1"}));
  // Picking inches again finds no change of units.
  EXPECT_FALSE(f.Switch(true, inches));
}

}  // namespace
}  // namespace litho
