#include "toolpath/piece_plan.h"

#include <cmath>

#include "base/checked_math.h"
#include "base/numeric_fields.h"
#include "parameters/option_values.h"

namespace litho {

std::unique_ptr<PiecePlan> PlanPiece(const JobSettings& job, const PictureRaster& picture) {
  auto piece = std::make_unique<PiecePlan>();
  const int maxBrightness = SurveyBrightness(picture, piece->brightness);
  if (maxBrightness < 1) throw RunRefusal(kPictureAllBlack);
  piece->plan = PlanProgram(job, piece->brightness, maxBrightness);
  if (piece->plan.allBlack) throw RunRefusal(kPictureAllBlack);
  piece->options = piece->plan.cutterTrue ? piece->plan.cutterTrue->options : ReadToolpathOptionValues(job);
  return piece;
}

double StockThickness(const JobSettings& job) {
  const char sep = job.decimalSeparator;
  const double depth = std::fabs(TextToFloatOrDefault(job.depthAtMaxBrightness, 2.5, sep));
  const std::string& s = job.toolpath.stockThickness;
  if (s.empty()) return StoreDouble(Extended(depth) + (job.inches ? 0.8L / kMillimetresPerInch : 0.8L));
  double stock = 0;
  if (!(StrictTextToFloat(s, sep, stock) || (sep != '.' && StrictTextToFloat(s, '.', stock))) || !(stock > depth) ||
      !std::isfinite(stock)) {
    throw ToolpathOptionRefusal(kStockThicknessRefused);
  }
  return stock;
}

double StockBottomZ(const JobSettings& job, double workZ) {
  return StoreDouble(Extended(workZ) - Extended(StockThickness(job)));
}

}  // namespace litho
