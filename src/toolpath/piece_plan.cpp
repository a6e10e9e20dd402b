#include "toolpath/piece_plan.h"

#include <cmath>

#include "base/checked_math.h"
#include "parameters/option_values.h"

namespace litho {

std::unique_ptr<PiecePlan> PlanPiece(const RunJob& job, const PictureRaster& picture) {
  auto piece = std::make_unique<PiecePlan>();
  const int maxBrightness = SurveyBrightness(picture, piece->brightness);
  if (maxBrightness < 1) throw RunRefusal(kPictureAllBlack);
  piece->plan = PlanProgram(job, piece->brightness, maxBrightness);
  if (piece->plan.allBlack) throw RunRefusal(kPictureAllBlack);
  piece->options = piece->plan.cutterTrue ? piece->plan.cutterTrue->options : job.options.Get();
  return piece;
}

double StockBottomZ(const RunJob& job, double workZ) {
  return StoreDouble(Extended(workZ) - Extended(job.stockThickness.Get()));
}

}  // namespace litho
