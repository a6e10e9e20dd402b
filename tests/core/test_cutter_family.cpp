// The family of cutters: every shape's profile, its closed forms against a
// plain search, and the names and list the fronts take from it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "job/cutter_choice.h"
#include "job/toolpath_options.h"
#include "cutter/cutter.h"

using namespace litho;

namespace {

// One cutter of each shape, a 3 mm tool as a lithophane maker has.
std::vector<CutterProfile> EveryShape() {
  std::vector<CutterProfile> all;
  for (const CutterShapeInfo& s : kCutterShapes) {
    CutterProfile c;
    c.kind = s.kind;
    c.radius = 1.5;
    c.veeAngle = 60;
    c.tipRadius = 0.25;
    c.taperAngle = 6.2;
    all.push_back(c);
  }
  return all;
}

// h(0) = 0; h never falls and bends only upwards (second differences
// within rounding), out to the radius.
TEST(CutterFamily, EveryProfileStartsAtTheTipAndRisesConvexly) {
  for (const CutterProfile& c : EveryShape()) {
    const char* word = c.Info().word;
    EXPECT_EQ(c.Height(0), 0.0) << word;
    constexpr int kSteps = 3000;
    double before = 0, last = c.Height(0);
    for (int i = 1; i <= kSteps; ++i) {
      const double h = c.Height(c.radius * i / kSteps);
      ASSERT_GE(h, last) << word << " at " << i;
      if (i >= 2) EXPECT_GE((h - last) - (last - before), -1e-12) << word << " at " << i;
      before = last, last = h;
    }
  }
}

// Each closed form of the least along a line gives the least a plain
// golden-section search of the same sum finds, for slopes gentle and
// steep, lines through the axis and beside it.
TEST(CutterFamily, ClosedFormsAlongALineMatchTheSearch) {
  for (const CutterProfile& c : EveryShape()) {
    c.Visit([&](const auto& shape) {
      auto sum = [&](double slope, double across, double v) {
        return slope * v + shape.Height(std::min(shape.radius, std::sqrt(v * v + across * across)));
      };
      for (const double slope : {-3.0, -0.4, -0.01, 0.0, 0.05, 0.7, 5.0}) {
        for (const double across : {0.0, 0.1, 0.2, 0.9, 1.49}) {
          const double reach = std::sqrt(c.radius * c.radius - across * across);
          const double closed = shape.LowestAlongLine(slope, across, -reach, reach);
          const double searched = LowestAlongLineBySearch(shape, slope, across, -reach, reach);
          EXPECT_LE(sum(slope, across, closed), sum(slope, across, searched) + 1e-9)
              << c.Info().word << ", slope " << slope << ", across " << across;
        }
      }
    });
  }
}

// Every choice, none too, reads back from its own word; other words, and
// letter case, are refused.
TEST(CutterFamily, WordsRoundTrip) {
  std::vector<CutterChoice> choices{std::nullopt};
  for (const CutterShapeInfo& s : kCutterShapes) choices.push_back(s.kind);
  for (const CutterChoice& choice : choices) {
    CutterChoice read = CutterKind::Tapered;
    if (choice == CutterKind::Tapered) read = std::nullopt;
    ASSERT_TRUE(ParseCutterKind(CutterKindWord(choice), read)) << CutterKindWord(choice);
    EXPECT_EQ(read, choice) << CutterKindWord(choice);
  }
  EXPECT_EQ(CutterWordList(), "none, flat, ball, vee or tapered");
  for (const char* word : {"", "Ball", "v ee", "v", "None", "flat "}) {
    CutterChoice read = CutterKind::Ball;
    EXPECT_FALSE(ParseCutterKind(word, read)) << word;
    EXPECT_EQ(read, CutterKind::Ball) << word;
  }
}

// The window's list is "None" and then the family, each place naming its
// choice and back; each shape's type says what the list says of it.
TEST(CutterFamily, TheWindowsListIsTheFamily) {
  ASSERT_EQ(CutterChoiceCount(), int(kCutterShapes.size()) + 1);
  EXPECT_STREQ(CutterChoiceLabel(0), "None");
  EXPECT_EQ(CutterChoiceAt(0), std::nullopt);
  EXPECT_EQ(CutterChoiceIndex(std::nullopt), 0);
  for (int i = 1; i < CutterChoiceCount(); ++i) {
    const CutterShapeInfo& s = kCutterShapes[size_t(i - 1)];
    EXPECT_EQ(s.kind, CutterKind(i - 1));
    EXPECT_STREQ(CutterChoiceLabel(i), s.label);
    EXPECT_EQ(CutterChoiceAt(i), s.kind);
    EXPECT_EQ(CutterChoiceIndex(s.kind), i);
  }
  EXPECT_EQ(CutterChoiceAt(CutterChoiceCount()), std::nullopt);
  EXPECT_EQ(&FlatCutter::Info(), &kCutterShapes[0]);
  EXPECT_EQ(&BallCutter::Info(), &kCutterShapes[1]);
  EXPECT_EQ(&VeeCutter::Info(), &kCutterShapes[2]);
  EXPECT_EQ(&TaperedCutter::Info(), &kCutterShapes[3]);
  EXPECT_TRUE(VeeCutter::Info().Uses(CutterParameter::VeeAngle));
  EXPECT_FALSE(VeeCutter::Info().Uses(CutterParameter::TipRadius));
  EXPECT_TRUE(TaperedCutter::Info().Uses(CutterParameter::TipRadius));
  EXPECT_TRUE(TaperedCutter::Info().Uses(CutterParameter::TaperAngle));
  EXPECT_FALSE(BallCutter::Info().Uses(CutterParameter::VeeAngle));
}

}  // namespace
