#pragma once

#include <string>

namespace litho {

// The decimal separator of the user's locale (LC_NUMERIC), as one byte.
// Falls back to '.' when the locale's separator is not a single byte.
char LocaleDecimalSeparator();

// Reads a field's text as a number. Never fails: an empty text, or one that
// neither reads as a number nor does after dropping every character outside
// "1234567890.eE+-", gives `defaultValue`. `separator` is the decimal
// separator accepted (the locale's by default).
double TextToFloatOrDefault(const std::string& text, double defaultValue);
double TextToFloatOrDefault(const std::string& text, double defaultValue, char separator);

// How TextToFloatOrDefault came to its number: the text read as typed, read
// only after the clean-up, or not read at all (empty or unreadable), so the
// default stands. Strict is a plain number: at least one digit, and digits
// after an exponent mark. A text that the strict conversion reads as typed
// but is not plain ("2.5e", "1E+", a lone separator) is Incomplete.
enum class FieldTextReading { Strict, CleanedUp, Default, Incomplete };

struct FieldTextValue {
  double value;  // what TextToFloatOrDefault returns for the same arguments
  FieldTextReading reading;
};

// TextToFloatOrDefault, telling also how the text was read.
FieldTextValue ReadFieldText(const std::string& text, double defaultValue, char separator);

// The strict conversion: leading spaces, optional sign, digits with an
// optional separator and fraction, optional exponent (whose digits may be
// missing), trailing spaces. False on any other text and on overflow.
bool StrictTextToFloat(const std::string& text, char separator, double& value);

// A number with a fixed count of decimals: 18 significant digits rounded
// half away from zero at `decimals` places but never past the 15th
// significant digit; no sign on a value that rounds to zero; the scientific
// form ("1.5E15") from a magnitude of 1e15 on.
std::string FormatFixed(double value, int decimals);
std::string FormatFixed(double value, int decimals, char separator);

// FormatFixed(value, 4, separator) written to `out` (room for 32 bytes),
// its length returned: the same bytes, without the decimal expansion and
// the strings for the values a program holds by the million.
size_t FormatFixed4(double value, char separator, char* out);

// The general number form: at most 15 significant digits, no trailing zeros,
// no separator for a whole number; scientific ("1.5E20", "1E-5") for very
// large or very small magnitudes.
std::string FormatGeneral(double value, char separator);

}  // namespace litho
