/*
 * Checks the conversions between field text and doubles in both directions against exact values
 * and exact bytes. Reading is tested from tables of typed texts, including ones that fall back to
 * the default. Writing is tested in fixed and general form. Two functions are also held against
 * their siblings: ReadFieldText must agree with both TextToFloatOrDefault and StrictTextToFloat,
 * and FormatFixed4 with FormatFixed, so a change to one side has to be carried to the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/numeric_fields.h"

using litho::FormatFixed;
using litho::FormatGeneral;
using litho::TextToFloatOrDefault;

// In the table below, expected equals defaultValue only in rows where the fallback is meant, so a
// wrong fallback shows.
struct ReadCase {
  const char* text;
  double defaultValue;
  double expected;
};

TEST(TextToFloatOrDefault, ReadsFieldsWithThePointAsSeparator) {
  // Characters that don't belong are dropped before a second try: "1,5" becomes 15 and "8OO", with
  // letters O, becomes 8. What still fails gives the default, as "1.2.3" does. Overflow (1e400)
  // also gives the default, but underflow (1e-400) gives 0, and a lone point reads as 0 while a
  // lone minus does not.
  const ReadCase cases[] = {
      {"", 100, 100},        {"   ", 100, 100},   {" 12.5 ", 0, 12.5}, {"12.5mm", 0, 12.5},
      {"1,5", 0, 15},        {"12 34", 0, 1234},  {"abc", 7, 7},       {"-", 7, 7},
      {"e5", 7, 7},          {"1.2.3", 7, 7},     {".", 7, 0},         {"5e", 7, 5},
      {"+7", 0, 7},          {".5", 7, 0.5},      {"5.", 7, 5},        {"-2.5e1", 0, -25},
      {"1E-3", 0, 0.001},    {"\t5", 9, 5},       {"8OO", 0, 8},       {"1e400", 3, 3},
      {"1e-400", 3, 0},      {"  -0  ", 3, 0},    {"2.5e+2", 0, 250},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(TextToFloatOrDefault(c.text, c.defaultValue, '.'), c.expected) << "text: [" << c.text << "]";
  }
}

// --strict takes only plain numbers: the strict conversion's texts without
// a digit, or with an exponent mark but no exponent digits, are told apart;
// their values stay what the window reads.
TEST(ReadFieldText, TellsPlainNumbersFromIncompleteOnes) {
  const struct {
    const char* text;
    char separator;
    litho::FieldTextReading reading;
  } cases[] = {
      {"2.5", '.', litho::FieldTextReading::Strict},     {" -2.5e-3 ", '.', litho::FieldTextReading::Strict},
      {"5.", '.', litho::FieldTextReading::Strict},      {".5E+1", '.', litho::FieldTextReading::Strict},
      {"2,5e1", ',', litho::FieldTextReading::Strict},   {"2.5e", '.', litho::FieldTextReading::Incomplete},
      {"1e", '.', litho::FieldTextReading::Incomplete},  {"1E+", '.', litho::FieldTextReading::Incomplete},
      {"7e- ", '.', litho::FieldTextReading::Incomplete}, {".", '.', litho::FieldTextReading::Incomplete},
      {" -, ", ',', litho::FieldTextReading::Incomplete}, {"2,5e", ',', litho::FieldTextReading::Incomplete},
  };
  for (const auto& c : cases) {
    const litho::FieldTextValue read = litho::ReadFieldText(c.text, 9, c.separator);
    EXPECT_EQ(read.reading, c.reading) << '"' << c.text << '"';
    EXPECT_EQ(read.value, TextToFloatOrDefault(c.text, 9, c.separator)) << '"' << c.text << '"';
    // No text in the table spells -1, so a conversion that returned true without storing a result
    // would fail the last comparison.
    double strict = -1;
    EXPECT_TRUE(litho::StrictTextToFloat(c.text, c.separator, strict)) << '"' << c.text << '"';
    EXPECT_EQ(read.value, strict) << '"' << c.text << '"';
  }
}

TEST(TextToFloatOrDefault, ReadsFieldsWithTheCommaAsSeparator) {
  // A text that converts as it stands keeps its comma as the separator; a unit behind it sends the
  // text through the clean-up, which makes the value ten times larger.
  EXPECT_EQ(TextToFloatOrDefault("2,5", 9, ','), 2.5);
  EXPECT_EQ(TextToFloatOrDefault("2.5", 9, ','), 9);  // the cleaned copy keeps the point
  EXPECT_EQ(TextToFloatOrDefault("2,5mm", 9, ','), 25);  // the clean-up drops the comma
}

TEST(TextToFloatOrDefault, ConvertsExactlyAsADouble) {
  EXPECT_EQ(TextToFloatOrDefault("0.1", 0, '.'), 0.1);
  EXPECT_EQ(TextToFloatOrDefault("2.675", 0, '.'), 2.675);
  // The largest finite double must not be mistaken for an overflow, which would return the default
  // 0.
  EXPECT_EQ(TextToFloatOrDefault("1.7976931348623157e308", 0, '.'), std::numeric_limits<double>::max());
}

struct FormatCase {
  double value;
  int decimals;
  const char* expected;
};

TEST(FormatFixed, RoundsAndWritesAsTheFieldsAndFileExpect) {
  // Halves round away from zero, judged on the stored double: 2.675 is stored slightly below the
  // half and gives 2.67. A result that rounds to zero loses its minus sign. At most 15 significant
  // digits are written and zeros fill the rest, so 12345678901234.56 ends in .6000. From 1E15 on
  // the exponent form takes over and ignores decimals.
  const FormatCase cases[] = {
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.125, 2, "0.13"},
      {2.675, 2, "2.67"},
      {-0.004, 2, "0.00"},
      {-0.005, 2, "-0.01"},
      {-0.0, 2, "0.00"},
      {0.1, 4, "0.1000"},
      {96.99999, 2, "97.00"},
      {123456789012.3456, 4, "123456789012.3460"},
      {999999999999999.9, 2, "1E15"},
      {-1.5e15, 4, "-1.5E15"},
      {0, 4, "0.0000"},
      {-2.4967320261437909, 4, "-2.4967"},
      {-0.98039215686274506, 4, "-0.9804"},
      {400, 2, "400.00"},
      {99999.99996, 4, "100000.0000"},
      {-0.00004, 4, "0.0000"},
      {-0.00005, 4, "-0.0001"},
      {1e300, 4, "1E300"},
      {5e-324, 4, "0.0000"},
      {12345678901234.56, 4, "12345678901234.6000"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatFixed(c.value, c.decimals, '.'), c.expected) << c.value << " with " << c.decimals;
  }
}

TEST(FormatFixed, UsesTheGivenSeparator) {
  EXPECT_EQ(FormatFixed(48.5, 4, ','), "48,5000");
  EXPECT_EQ(FormatFixed(1.5e15, 2, ','), "1,5E15");
  EXPECT_EQ(FormatFixed(-0.001, 2, ','), "0,00");
}

// The quick form for a program's coordinates must give FormatFixed's very
// bytes: at halves exactly representable (k / 2^n), next to them, next to
// decimal halves (where the 18-digit rounding comes first), over every
// magnitude up to and past its own range, and for values with no number.
TEST(FormatFixed4, GivesFormatFixedsBytes) {
  std::vector<double> values = {0.0, -0.0, 1e11, -1e11, 99999999999.99995, 1e15, 5e-324, -5e-324,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::max()};
  // The fixed seed, with plain remainders instead of library distributions, repeats the same draws
  // on every run.
  std::mt19937_64 random(20261216);
  // v, its three neighbours each way, and all of them negated.
  auto nearby = [&values](double v) {
    double below = v, above = v;
    for (int i = 0; i < 3; ++i) {
      below = std::nextafter(below, -INFINITY);
      above = std::nextafter(above, INFINITY);
      values.insert(values.end(), {below, above, -below, -above});
    }
    values.insert(values.end(), {v, -v});
  };
  for (int i = 0; i < 20000; ++i) {
    const int bits = 1 + int(random() % 40);
    // The cap at 52 bits keeps k + 0.5 exact in a double's 53-bit significand. With k = 0 and bits
    // = 4 the value is 0.5 / 16 = 0.03125, exactly halfway between 0.0312 and 0.0313.
    const double k = double(random() % (uint64_t(1) << std::min(bits + 20, 52)));
    nearby(std::ldexp(k + 0.5, -bits));  // exactly representable, many ending in a 5 at the fifth decimal
    // A draw of 12345 gives 1.23455, halfway between two four-decimal results on paper, but its
    // double lies to one side.
    nearby((double(random() % 2000000000000ull) + 0.5) / 1e4);  // decimal halves, not representable
    // The exponent is spread evenly from -9 to just under 13, so small and large magnitudes are
    // equally likely.
    const double magnitude = std::pow(10.0, -9.0 + 22.0 * double(random() % 1000000) / 1e6);
    nearby(magnitude);
  }
  for (char separator : {'.', ','}) {
    for (double v : values) {
      char text[32];
      // The returned length, not a terminating zero, bounds the text.
      const size_t n = litho::FormatFixed4(v, separator, text);
      // Hexfloat prints the failing value exactly; neighbouring doubles could look alike in
      // decimal.
      ASSERT_EQ(std::string(text, n), FormatFixed(v, 4, separator)) << std::hexfloat << v;
    }
  }
}

TEST(FormatGeneral, WritesTheShortestExactForm) {
  // The decimals column is only filler here. Up to 15 significant digits are kept, so the 16-digit
  // integer is rounded and moves to exponent form. Small values stay plain down to 0.00001, and
  // 0.000001 becomes 1E-6.
  const FormatCase cases[] = {
      {0, 0, "0"},         {-1.5, 0, "-1.5"},     {10, 0, "10"},           {0.1, 0, "0.1"},
      {1e20, 0, "1E20"},   {1.5e20, 0, "1.5E20"}, {0.00001, 0, "0.00001"}, {0.000001, 0, "1E-6"},
      {-0.0, 0, "0"},      {123456789012345, 0, "123456789012345"},
      {1234567890123456, 0, "1.23456789012346E15"},
      {2.675, 0, "2.675"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(FormatGeneral(c.value, '.'), c.expected) << c.value;
  EXPECT_EQ(FormatGeneral(-2.5, ','), "-2,5");
}
