#include "job/size_readout.h"

#include <gtest/gtest.h>

#include "base/checked_math.h"

namespace litho {
namespace {

struct ReadoutCase {
  int width, height;
  bool widthSpecified;
  const char* dimension;
  const char* toolDiameter;
  bool inches;
  char separator;
  const char* expected;
};

TEST(SizeReadout, TextsForPicturesAndFields) {
  const ReadoutCase cases[] = {
      {400, 300, true, "100", "3", false, '.',
       "Lithophane = 100.00mm W x 75.75mm H. Step per pixel = 0.24mm."},
      {400, 300, false, "100", "3", false, '.',
       "Lithophane = 132.33mm W x 100.00mm H. Step per pixel = 0.32mm."},
      {640, 480, true, "4", "0.125", true, '.',
       "Lithophane = 4.00in W x 3.03in H. Step per pixel = 0.01in."},
      // A tool wider than the dimension: a negative step that rounds to zero, shown unsigned.
      {400, 300, true, "2", "3", false, '.',
       "Lithophane = 2.00mm W x 2.25mm H. Step per pixel = 0.00mm."},
      // Empty dimension reads as 100; unreadable tool diameter as 0.
      {400, 300, true, "", "abc", false, '.',
       "Lithophane = 100.00mm W x 75.00mm H. Step per pixel = 0.25mm."},
      // Clean-up keeps the digits of "12mm".
      {400, 300, true, "12mm", "0", false, '.',
       "Lithophane = 12.00mm W x 9.00mm H. Step per pixel = 0.03mm."},
      // The locale's separator both ways.
      {400, 300, true, "100,5", "0,5", false, ',',
       "Lithophane = 100,50mm W x 75,50mm H. Step per pixel = 0,25mm."},
      // Height specified: a zero width does not matter.
      {0, 50, false, "10", "0", false, '.',
       "Lithophane = 0.00mm W x 10.00mm H. Step per pixel = 0.20mm."},
  };
  for (const ReadoutCase& c : cases) {
    EXPECT_EQ(SizeReadoutText(c.width, c.height, c.widthSpecified, c.dimension, c.toolDiameter,
                              c.inches, c.separator),
              c.expected)
        << c.width << "x" << c.height << " D=" << c.dimension << " T=" << c.toolDiameter;
  }
}

struct FailureCase {
  int width, height;
  bool widthSpecified;
  const char* dimension;
  const char* toolDiameter;
  const char* message;
};

TEST(SizeReadout, ArithmeticFailuresRaise) {
  const FailureCase cases[] = {
      {0, 0, true, "100", "3", kDivisionByZero},     // empty picture
      {400, 0, false, "100", "3", kDivisionByZero},  // zero height, height specified
      {0, 0, true, "3", "3", kInvalidOperation},     // 0 / 0
      {1, 1, true, "1e308", "-1e308", kOverflow},    // the step itself
      {1, 65535, true, "1e308", "0", kOverflow},     // the height from the step
      {65535, 1, false, "1e308", "0", kOverflow},    // the width from the step
  };
  for (const FailureCase& c : cases) {
    try {
      SizeReadoutText(c.width, c.height, c.widthSpecified, c.dimension, c.toolDiameter, false, '.');
      ADD_FAILURE() << "no error for " << c.width << "x" << c.height << " D=" << c.dimension;
    } catch (const FloatingPointError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.width << "x" << c.height << " D=" << c.dimension;
    }
  }
}

}  // namespace
}  // namespace litho
