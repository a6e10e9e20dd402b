#include "base/checked_math.h"

#include <cmath>

namespace litho {

Extended CheckedDivide(Extended a, Extended b) {
  if (b == 0) {
    throw FloatingPointError(a == 0 ? kInvalidOperation : kDivisionByZero);
  }
  Extended q = a / b;
  if (std::isinf(q)) throw FloatingPointError(kOverflow);
  return q;
}

double StoreDouble(Extended value) {
  if (std::isnan(value)) throw FloatingPointError(kInvalidOperation);
  double d = static_cast<double>(value);
  if (std::isinf(d)) throw FloatingPointError(kOverflow);
  return d;
}

}  // namespace litho
