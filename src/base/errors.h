#pragma once

#include <stdexcept>

namespace litho {

// A failure that ends a run and goes to the error box: the output file that
// cannot be created or written, a picture too large for memory. Arithmetic
// errors have their own type (FloatingPointError, base/checked_math.h).
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace litho
