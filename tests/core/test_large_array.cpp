// Memory for large arrays: huge-page mappings, kept when given back and
// handed out again.

#include <gtest/gtest.h>

#include <cstdint>

#include "base/large_array.h"

using namespace litho;

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

TEST(LargeArray, AnArrayGivenBackIsHandedOutAgainForOneOfAboutItsSize) {
  ReleaseKeptArrays();
  void* first = AllocateLarge(40 * kMiB);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % (2 * kMiB), 0u) << "aligned for huge pages";
  FreeLarge(first, 40 * kMiB);
  // Smaller, but more than half: the same memory, cut to size.
  void* second = AllocateLarge(30 * kMiB);
  EXPECT_EQ(second, first);
  FreeLarge(second, 30 * kMiB);
  // Much smaller: fresh memory; the kept array stays for a later one.
  void* small = AllocateLarge(4 * kMiB);
  EXPECT_NE(small, first);
  void* third = AllocateLarge(29 * kMiB);
  EXPECT_EQ(third, first);
  FreeLarge(small, 4 * kMiB);
  FreeLarge(third, 29 * kMiB);
  ReleaseKeptArrays();
}

TEST(LargeArray, VectorsStartFromTheirOwnValuesInKeptMemory) {
  ReleaseKeptArrays();
  {
    LargeVector<float> dirty(3 * kMiB, 7.0f);
  }
  LargeVector<float> zeros(3 * kMiB);
  for (std::size_t i = 0; i < zeros.size(); i += 4096) ASSERT_EQ(zeros[i], 0.0f) << i;
  LargeVector<float> ones(3 * kMiB / 2, 1.0f);
  EXPECT_EQ(ones.back(), 1.0f);
  ReleaseKeptArrays();
}

}  // namespace
