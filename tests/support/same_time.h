#pragma once

// Two machining time estimates equal in every figure, to the bit: the same
// moves planned in the same order give the same sums.

#include <gtest/gtest.h>

#include "machine/machining_time.h"

namespace litho::testing {

inline void ExpectSameTime(const MachiningTime& a, const MachiningTime& b) {
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.secondsAtProgrammedFeeds, b.secondsAtProgrammedFeeds);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.moves, b.moves);
  EXPECT_EQ(a.cuttingMm, b.cuttingMm);
  EXPECT_EQ(a.rapidMm, b.rapidMm);
  EXPECT_EQ(a.passes, b.passes);
  EXPECT_EQ(a.inches, b.inches);
}

}  // namespace litho::testing
