// The light tone curve refuses stock and transmittance whose light cannot be
// computed apart: a thick stock or a dark material leaves the light through
// it at nothing, and the curve at no depth at all, which would be a program
// that never cuts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_test_support.h"
#include "parameters/option_values.h"

using namespace litho;
using namespace litho::testing;

namespace {

using LightToneRefusalTest = RunTest;

TEST_F(LightToneRefusalTest, LightThatCannotBeToldApartIsRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* name;
    const char* stock;  // "" the default, depth + 0.8 mm
    const char* transmittance;
    bool inches;
    bool refused;
  } cases[] = {
      {"the default stock", "", "0.5", false, false},
      {"a thick stock", "1000", "0.5", false, false},
      {"stock through which the light is at its least normal number", "16380", "0.5", false, false},
      {"stock through which the light underflows to nothing", "17000", "0.5", false, true},
      {"stock through which the light is rounded coarsely", "16440", "0.5", false, true},
      {"stock in inches: 17000 mm", "669.3", "0.5", true, true},
      {"a dark material, the default stock", "", "1e-300", false, false},
      {"a dark material, a stock of 20 mm", "20", "1e-300", false, true},
      {"the darkest double, the default stock", "", "4.9406564584124654e-324", false, false},
      {"the darkest double, a stock of 20 mm", "20", "4.9406564584124654e-324", false, true},
      {"almost clear: the light changes by 1e-16", "", "0.9999999999999999", false, true},
      {"nearly clear", "", "0.999999", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    job.toolpath = ToolpathOptions{};
    job.toolpath.tone = ToneCurve::Light;
    job.toolpath.stockThickness = c.stock;
    job.toolpath.transmittance = c.transmittance;
    job.inches = c.inches;
    job.depthAtMaxBrightness = c.inches ? "0.1" : "2.5";
    job.depthOfCut = job.depthAtMaxBrightness;
    const std::vector<std::string> lines = RunLines(TwoByTwo());
    if (c.refused) {
      EXPECT_FALSE(std::filesystem::exists(job.gcodeFileName));
      EXPECT_EQ(front.messages, (std::vector<std::pair<std::string, std::string>>{{kWarningCaption, kLightToneRefused}}));
      EXPECT_EQ(front.statuses.back(), kConversionAborted);
      EXPECT_THROW(ReadToolpathOptionValues(job), ToolpathOptionRefusal);
    } else {
      ASSERT_FALSE(lines.empty());
      EXPECT_TRUE(front.messages.empty());
      // White is cut to the full depth: the curve reached its end.
      const ToolpathOptionValues o = ReadToolpathOptionValues(job);
      const double depth = c.inches ? 0.1 : 2.5;
      EXPECT_NEAR(LightToneDepths(o, depth, c.inches, 765)[765], depth, 5e-5);
    }
  }
}

// The linear curve does not read the light values at all.
TEST_F(LightToneRefusalTest, LinearToneIgnoresTheLightValues) {
  job.toolpath.stockThickness = "17000";
  job.toolpath.transmittance = "1e-300";
  EXPECT_FALSE(RunLines(TwoByTwo()).empty());
  EXPECT_TRUE(front.messages.empty());
}

}  // namespace
