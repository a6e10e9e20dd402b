#pragma once

#include <stdexcept>
#include <string>

namespace litho {

// Arithmetic that would give an infinity or a not-a-number value stops with
// one of these instead, so no such value ever reaches a G-code word.
class FloatingPointError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";
inline constexpr const char* kOverflow = "Floating point overflow";

// Intermediates are kept in the 80-bit extended format and rounded to a
// double only when stored, as the toolpath's arithmetic requires.
using Extended = long double;

// a / b in extended precision: division by zero and 0/0 raise.
Extended CheckedDivide(Extended a, Extended b);

// Rounds an extended intermediate to a double; raises on overflow.
double StoreDouble(Extended value);

}  // namespace litho
