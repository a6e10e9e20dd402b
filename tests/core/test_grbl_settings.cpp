// A GRBL `$$` listing read for the machining time, and the estimate with
// each axis's own max rate and acceleration on small programs worked out by
// hand: a diagonal held to its slower axis, an acceleration held to the
// axis that takes most of it, a corner under both axes' accelerations.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/errors.h"
#include "temp_folder.h"
#include "machine/grbl_settings.h"
#include "machine/machining_time.h"

namespace {

using litho::GrblSettings;
using litho::MachineLimits;

constexpr const char* kListing11 =
    "Grbl 1.1h ['$' for help]\r\n$$\r\n$0=10\r\n$1=25\r\n$11=0.010\r\n$12=0.002\r\n$13=1\r\n$100=250.000\r\n"
    "$110=3000.000\r\n$111=1000.000\r\n$112=300.000\r\n$120=1000.000\r\n$121=100.000\r\n$122=50.000\r\n"
    "$130=200.000\r\nok\r\n";
const GrblSettings kSettings11 = {{3000, 1000, 300}, {1000, 100, 50}, 0.01};

// The refusal's text, or "" when the text reads.
std::string Refusal(const std::string& text) {
  try {
    litho::ParseGrblSettings(text, "m.txt");
  } catch (const litho::RunError& e) {
    return e.what();
  }
  return "";
}

TEST(GrblSettings, ListingsReadAndLinesThatDoNotReadAreNamed) {
  EXPECT_EQ(litho::ParseGrblSettings(kListing11, "m.txt"), kSettings11);
  // GRBL 0.9 wrote a comment after each value; some terminals put spaces
  // around '='. Messages, comments and grblHAL's text settings pass.
  const std::string listing09 =
      "$11 = 0.020 (junction deviation, mm)\n$110=1500.000 (x max rate, mm/min)\n$111=1500.000 (y max rate, "
      "mm/min)\n$112=500. (z max rate, mm/min)\n[MSG:'$H'|'$X' to unlock]\n; mine\n(the mill)\n\n$73=My Wifi\n"
      "$120=10.000 (x accel, mm/sec^2)\n$121=10.000 (y accel, mm/sec^2)\n$122=5 (z accel, mm/sec^2)\n$11=0.02\n";
  EXPECT_EQ(litho::ParseGrblSettings(listing09, "m.txt"), (GrblSettings{{1500, 1500, 500}, {10, 10, 5}, 0.02}));
  // A junction deviation of 0: every corner from a stop, as GRBL takes it.
  std::string zero = kListing11;
  zero.replace(zero.find("$11=0.010"), 9, "$11=0");
  EXPECT_EQ(litho::ParseGrblSettings(zero, "m.txt").junctionDeviation, 0);

  struct Case {
    const char* replace;  // the "$110=3000.000" line becomes this
    std::string refusal;
  };
  const std::string line9 = "GRBL settings file m.txt, line 9: ";
  const std::vector<Case> cases = {
      {"$110=fast", line9 + "\"$110=fast\": the X max rate must be a positive number"},
      {"$110=", line9 + "\"$110=\": the X max rate must be a positive number"},
      {"$110=0", line9 + "\"$110=0\": the X max rate must be a positive number"},
      {"$110=-2000", line9 + "\"$110=-2000\": the X max rate must be a positive number"},
      {"$110=1e999", line9 + "\"$110=1e999\": the X max rate must be a positive number"},
      {"$110=1e39", line9 + "\"$110=1e39\": the X max rate must be a positive number"},  // beyond a float
      {"$11=-0.01", line9 + "\"$11=-0.01\": the junction deviation must be a number, not negative"},
      {"$11=0.02", line9 + "\"$11=0.02\": $11 was given before with another value"},
      {"$110 3000", line9 + "\"$110 3000\" is not a setting ($N=value)"},
      {"X110=3000", line9 + "\"X110=3000\" is not a setting ($N=value)"},
      {"error:9", line9 + "\"error:9\" is not a setting ($N=value)"},
      {"G0 X10", line9 + "\"G0 X10\" is not a setting ($N=value)"},
      // GRBL 0.8 numbered its settings otherwise: none of the seven is there.
      {"$3=20000.000 (x v_max, mm/min)", "GRBL settings file m.txt lacks $110 (X max rate): is it the whole "
                                         "listing of GRBL's $$?"},
      {"$110=3000\r\n$111=1000.0", ""},  // the same value again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replace);
    std::string text = kListing11;
    text.replace(text.find("$110=3000.000"), 13, c.replace);
    EXPECT_EQ(Refusal(text), c.refusal);
  }
  EXPECT_EQ(Refusal("ok\n"),
            "GRBL settings file m.txt lacks $11 (junction deviation), $110 (X max rate), $111 (Y max rate), $112 "
            "(Z max rate), $120 (X acceleration), $121 (Y acceleration), $122 (Z acceleration): is it the whole "
            "listing of GRBL's $$?");
  // A long line is named by its beginning.
  EXPECT_EQ(Refusal(std::string(100, 'x')), "GRBL settings file m.txt, line 1: \"" + std::string(60, 'x') +
                                                "...\" is not a setting ($N=value)");
}

TEST(GrblSettings, AFileTooLargeOrNotTextOrMissingIsRefused) {
  litho::testing::TempFolder folder;
  const auto refusal = [&](const std::string& name, const std::string& bytes) -> std::string {
    const std::string path = folder.File(name);
    if (!bytes.empty()) litho::testing::WriteFile(path, bytes);
    try {
      litho::ReadGrblSettingsFile(path);
    } catch (const litho::RunError& e) {
      // From the name on: the folder's path left out.
      std::string text = e.what();
      const std::string inFolder = folder.File("");
      const size_t at = text.find(inFolder);
      return at == std::string::npos ? text : text.substr(at + inFolder.size());
    }
    return "";
  };
  EXPECT_EQ(refusal("good.txt", kListing11), "");
  std::string large = kListing11;
  large.resize(litho::kGrblSettingsFileLimit + 1, '\n');
  EXPECT_EQ(refusal("large.txt", large), "large.txt is too large for a listing of GRBL's $$ (over 64 KiB)");
  large.resize(litho::kGrblSettingsFileLimit);
  EXPECT_EQ(refusal("limit.txt", large), "");
  EXPECT_EQ(refusal("nul.txt", std::string(kListing11) + std::string(1, '\0')), "nul.txt is not a text file");
  EXPECT_EQ(refusal("picture.bmp", "BM\x36\x01\x02\x03"), "picture.bmp is not a text file");
  EXPECT_EQ(refusal("missing.txt", ""), "missing.txt: No such file or directory");
  EXPECT_EQ(refusal("", ""), ": Is a directory");  // the folder itself
  // A FIFO with no writer is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
  EXPECT_EQ(refusal("fifo", ""), "fifo is not a plain file");
  EXPECT_EQ(refusal("/dev/zero", ""), "GRBL settings file /dev/zero is not a plain file");
}

std::string Program(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

MachineLimits PerAxis(const GrblSettings& settings) {
  MachineLimits m;
  litho::ApplyGrblSettings(settings, m);
  return m;
}

TEST(GrblSettings, EachAxisHoldsTheMoveToItsOwnRateAndAcceleration) {
  struct Case {
    const char* what;
    GrblSettings settings;
    std::vector<std::string> lines;
    double seconds;
  };
  const double vc = std::sqrt(2 + std::sqrt(2.0));  // a right-angle corner at 100 mm/s^2, see below
  const GrblSettings fast = {{3000, 1000, 300}, {1e12, 1e12, 1e12}, 0.01};
  const std::vector<Case> cases = {
      // X 30, Y 40: Y takes 0.8 of the 50 mm, so its 1000 mm/min allow
      // 1250 along the move; X's 3000 would allow 5000. 50 mm at 1250: 2.4 s.
      {"a rapid diagonal held to the slower axis", fast, {"G0 X30 Y40"}, 2.4},
      // A feed above what the axes allow is held as a rapid is.
      {"a feed diagonal held to the slower axis", fast, {"F3000", "G1 X30 Y40"}, 2.4},
      // Below it, the feed: 50 mm at 1000 mm/min, 3 s.
      {"a feed under the axes' limits", fast, {"F1000", "G1 X30 Y40"}, 3},
      // Z 1 mm at its 300 mm/min: 0.2 s; then X 10 mm at 3000: 0.2 s.
      {"Z at its own rate", fast, {"G0 Z-1", "G0 X10"}, 0.4},
      // X 3, Y 4 from rest to rest: X's 1000 mm/s^2 allow 1666.7 along the
      // move, Y's 100 allow 125. At 125 mm/s^2 the 5 mm never reach the
      // rate (2500 mm/min, 41.67 mm/s): up to sqrt(125 * 5) = 25 mm/s and
      // down again, 2 * 25 / 125 = 0.4 s.
      {"an acceleration held to the axis with the largest share", {{2000, 2000, 2000}, {1000, 100, 50}, 0.01},
       {"G0 X3 Y4"}, 0.4},
      // F600 (10 mm/s), X 1 mm at X's 100 mm/s^2, then Y 1 mm at Y's 400.
      // The corner's bisector (-1, 1)/sqrt 2 allows 100 sqrt 2 mm/s^2 (X's),
      // so v^2 = 100 sqrt 2 * 0.01 sqrt(1/2) / (1 - sqrt(1/2)) = 2 + sqrt 2.
      // X: 0.1 s up (0.5 mm), (10 - vc) / 100 down to the corner, the rest
      // at 10 mm/s; Y: (10 - vc) / 400 up, 10 / 400 = 0.025 s down
      // (0.125 mm), the rest at 10 mm/s.
      {"a corner under each axis's acceleration",
       {{2000, 2000, 2000}, {100, 400, 50}, 0.01},
       {"F600", "G1 X1", "G1 Y1"},
       0.1 + (10 - vc) / 100 + (1 - 0.5 - (100 - vc * vc) / 200) / 10 + (10 - vc) / 400 + 0.025 +
           (1 - (100 - vc * vc) / 800 - 0.125) / 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const litho::MachiningTime t = litho::EstimateMachiningTime(Program(c.lines), PerAxis(c.settings));
    EXPECT_NEAR(t.seconds, c.seconds, 1e-6);
  }
  // The largest and smallest values a listing may hold give a finite time.
  const std::string far = Program({"G20 F1", "G1 X" + std::string(300, '9'), "G0 X0 Y1e99 Z1", "G1 X1 Y0.001"});
  for (const double v : {3.4e38, 1e-300}) {
    const litho::MachiningTime t = litho::EstimateMachiningTime(far, PerAxis({{v, v, v}, {v, v, v}, v}));
    EXPECT_TRUE(std::isfinite(t.seconds)) << v;
  }
}

TEST(GrblSettings, TheSameLimitOnEveryAxisTimesAsTheSingleRateToTheBit) {
  // Diagonals in all three axes, corners, inches and a short look-ahead.
  const std::string program =
      Program({"G21 G90", "G0 Z5", "G0 X30.3 Y40.1", "F600", "G1 Z-0.7", "G1 X31 Y41.5 Z-0.9", "G1 X12.25 Y3",
               "G20", "G1 X1 Y0.5 Z0.01", "G0 Z0.2", "G21 G1 X0 Y0 Z0", "M30"});
  for (const double a : {50.0, 500.0, 2000.0}) {
    MachineLimits single;
    single.rapidRate = 1700;
    single.acceleration = a;
    single.junctionDeviation = 0.02;
    const MachineLimits perAxis = PerAxis({{1700, 1700, 1700}, {a, a, a}, 0.02});
    const litho::MachiningTime s = litho::EstimateMachiningTime(program, single);
    const litho::MachiningTime p = litho::EstimateMachiningTime(program, perAxis);
    EXPECT_EQ(s.seconds, p.seconds) << a;
    EXPECT_EQ(s.secondsAtProgrammedFeeds, p.secondsAtProgrammedFeeds) << a;
  }
}

TEST(GrblSettings, TheTimeLineNamesTheSettingsInTheJobsUnits) {
  const MachineLimits m = PerAxis({{3000, 1000, 254}, {1000, 100, 50.8}, 0.01});
  EXPECT_EQ(litho::GrblSettingsNote(m, "mill.txt", false, ','),
            " with the GRBL settings of mill.txt (max rates X 3000, Y 1000, Z 254 mm/min, accelerations X 1000, "
            "Y 100, Z 50,8 mm/s^2, junction deviation 0,01 mm)");
  EXPECT_EQ(litho::GrblSettingsNote(m, "mill.txt", true, '.'),
            " with the GRBL settings of mill.txt (max rates X 118.11, Y 39.3701, Z 10 in/min, accelerations X "
            "39.3701, Y 3.93701, Z 2 in/s^2, junction deviation 0.000393701 in)");
}

}  // namespace
