#include "job/size_readout.h"

#include "base/checked_math.h"
#include "base/numeric_fields.h"

namespace litho {

std::string SizeReadoutText(int pictureWidth, int pictureHeight, bool widthSpecified,
                            const std::string& dimensionText, const std::string& toolDiameterText,
                            bool inches, char separator) {
  const double dimension = TextToFloatOrDefault(dimensionText, 100, separator);
  const double toolDiameter = TextToFloatOrDefault(toolDiameterText, 0, separator);
  const int pixels = widthSpecified ? pictureWidth : pictureHeight;

  // Intermediates in extended precision, each result rounded when stored.
  const double step =
      StoreDouble(CheckedDivide(Extended(dimension) - Extended(toolDiameter), Extended(pixels)));
  const double height = StoreDouble(Extended(pictureHeight) * step + toolDiameter);
  const double width = StoreDouble(Extended(pictureWidth) * step + toolDiameter);

  const std::string stepText = FormatFixed(step, 2, separator);
  const std::string heightText = FormatFixed(height, 2, separator);
  const std::string widthText = FormatFixed(width, 2, separator);
  const char* unit = inches ? "in" : "mm";

  return "Lithophane = " + widthText + unit + " W x " + heightText + unit +
         " H. Step per pixel = " + stepText + unit + ".";
}

}  // namespace litho
