#include "base/numeric_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace litho {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A C-locale handle for strtod_l, made once.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The magnitude of a finite value as 18 significant decimal digits (rounded
// to nearest) and its decimal exponent: magnitude = 0.d1d2...d18 x 10^exponent.
struct DecimalDigits {
  char digits[18];
  int exponent;
  bool zero;
};

DecimalDigits ExpandDigits(double magnitude) {
  DecimalDigits d{};
  if (magnitude == 0) {
    for (char& c : d.digits) c = '0';
    d.exponent = 1;
    d.zero = true;
    return d;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 17);
  // buf holds d.ddddddddddddddddde[+-]xx
  int n = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p) && n < 18) d.digits[n++] = *p;
  }
  int e = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
  d.exponent = e + 1;
  d.zero = false;
  return d;
}

// Keeps the first `keep` of the 18 digits, rounding half away from zero.
// The result may carry into one more leading digit, which raises `exponent`.
std::string RoundDigits(const DecimalDigits& d, int keep, int& exponent) {
  exponent = d.exponent;
  if (d.zero || keep < 0) return std::string();
  if (keep > 18) keep = 18;
  std::string r(d.digits, d.digits + keep);
  if (keep < 18 && d.digits[keep] >= '5') {
    int i = keep - 1;
    while (i >= 0 && r[i] == '9') r[i--] = '0';
    if (i >= 0) {
      ++r[i];
    } else {
      r.insert(r.begin(), '1');
      ++exponent;
    }
  }
  return r;
}

bool AllZero(const std::string& s) {
  for (char c : s) {
    if (c != '0') return false;
  }
  return true;
}

// "d[.ddd]E<exponent>" from significant digits whose first digit stands
// before the separator; trailing zeros dropped.
std::string Scientific(std::string digits, int exponent, char separator) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out(1, digits[0]);
  if (digits.size() > 1) {
    out += separator;
    out.append(digits, 1, std::string::npos);
  }
  out += 'E';
  out += std::to_string(exponent - 1);
  return out;
}

}  // namespace

char LocaleDecimalSeparator() {
  const lconv* lc = std::localeconv();
  if (lc && lc->decimal_point && lc->decimal_point[0] && !lc->decimal_point[1]) {
    return lc->decimal_point[0];
  }
  return '.';
}

bool StrictTextToFloat(const std::string& text, char separator, double& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  std::string normal;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') normal += '-';
    ++i;
  }
  std::string whole, fraction;
  bool hasSeparator = false;
  while (i < n && IsDigit(text[i])) whole += text[i++];
  if (i < n && text[i] == separator) {
    hasSeparator = true;
    ++i;
    while (i < n && IsDigit(text[i])) fraction += text[i++];
  }
  if (whole.empty() && fraction.empty() && !hasSeparator) return false;
  std::string exponent;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    std::string sign;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-') sign = "-";
      ++i;
    }
    std::string expDigits;
    while (i < n && IsDigit(text[i])) expDigits += text[i++];
    if (!expDigits.empty()) exponent = "e" + sign + expDigits;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;

  normal += whole.empty() ? "0" : whole;
  if (!fraction.empty()) normal += "." + fraction;
  normal += exponent;
  double v = strtod_l(normal.c_str(), nullptr, CLocale());
  if (std::isinf(v) || std::isnan(v)) return false;
  value = v;
  return true;
}

namespace {

// A text that the strict conversion reads, checked for what it lets pass:
// a number without any digit (a lone separator) and an exponent mark
// without digits.
bool IsPlainNumber(const std::string& text) {
  bool digits = false;
  size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (IsDigit(text[i])) digits = true;
  }
  if (!digits) return false;
  if (i == text.size()) return true;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && IsDigit(text[i]);
}

}  // namespace

FieldTextValue ReadFieldText(const std::string& text, double defaultValue, char separator) {
  if (text.empty()) return {defaultValue, FieldTextReading::Default};
  double v;
  if (StrictTextToFloat(text, separator, v)) {
    return {v, IsPlainNumber(text) ? FieldTextReading::Strict : FieldTextReading::Incomplete};
  }
  std::string cleaned;
  for (char c : text) {
    if (IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') cleaned += c;
  }
  if (StrictTextToFloat(cleaned, separator, v)) return {v, FieldTextReading::CleanedUp};
  return {defaultValue, FieldTextReading::Default};
}

double TextToFloatOrDefault(const std::string& text, double defaultValue, char separator) {
  return ReadFieldText(text, defaultValue, separator).value;
}

double TextToFloatOrDefault(const std::string& text, double defaultValue) {
  return TextToFloatOrDefault(text, defaultValue, LocaleDecimalSeparator());
}

std::string FormatFixed(double value, int decimals, char separator) {
  if (decimals < 0) decimals = 0;
  DecimalDigits d = ExpandDigits(std::fabs(value));
  int keep = d.exponent + decimals;
  if (keep > 15) keep = 15;
  int exponent;
  std::string r = RoundDigits(d, keep, exponent);

  std::string out;
  if (AllZero(r)) {
    out = "0";
    if (decimals > 0) {
      out += separator;
      out.append(static_cast<size_t>(decimals), '0');
    }
    return out;
  }
  if (std::signbit(value)) out = "-";
  if (exponent > 15) return out + Scientific(r, exponent, separator);

  auto digitAt = [&](int index) -> char {
    return index >= 0 && index < static_cast<int>(r.size()) ? r[index] : '0';
  };
  if (exponent <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < exponent; ++i) out += digitAt(i);
  }
  if (decimals > 0) {
    out += separator;
    for (int i = 0; i < decimals; ++i) out += digitAt(exponent + i);
  }
  return out;
}

// For magnitudes under 1e11 the value times 10^4 is worked out exactly, as
// an integer N and a fraction f, and rounded half away from zero. That is
// FormatFixed's result unless its first rounding, to 18 significant
// digits, could carry a fraction just under a half up to one: such
// fractions, and every other value, go the long way.
size_t FormatFixed4(double value, char separator, char* out) {
  const double magnitude = std::fabs(value);
  uint64_t n = 0;
  bool fast = false;
  if (magnitude < 1e11) {
    int exponent = 0;
    const double mantissa = std::frexp(magnitude, &exponent);  // magnitude = mantissa 2^exponent
    const auto bits = static_cast<uint64_t>(mantissa * 0x1p53);  // exact: 53 bits
    const int shift = 53 - exponent;  // magnitude = bits / 2^shift, shift > 0 here
    if (magnitude == 0 || shift >= 120) {
      fast = true;  // 0, or far below the fourth decimal
    } else {
      const unsigned __int128 scaled = static_cast<unsigned __int128>(bits) * 10000u;
      const unsigned __int128 whole = scaled >> shift;
      const unsigned __int128 rest = scaled - (whole << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      n = static_cast<uint64_t>(whole);
      // Digits of N: the 18 significant digits end 18 - digits places
      // after it, a grid at least 10^-3 finer than N's unit here.
      int digits = 1;
      for (uint64_t t = n; t >= 10; t /= 10) ++digits;
      if (rest >= half) {
        ++n;
        fast = true;
      } else {
        // How far below a half the fraction is, against 100 grid steps.
        static constexpr double kMargin[] = {1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,
                                             1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1};
        const double below = static_cast<double>(half - rest) / static_cast<double>(half) * 0.5;
        fast = below > kMargin[digits];
      }
    }
  }
  if (!fast) {
    const std::string text = FormatFixed(value, 4, separator);  // at most 22 bytes
    return text.copy(out, std::min<size_t>(text.size(), 32));
  }
  char* p = out;
  if (n != 0 && std::signbit(value)) *p++ = '-';
  char whole[24];
  int length = 0;
  uint64_t units = n / 10000;
  do {
    whole[length++] = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  while (length > 0) *p++ = whole[--length];
  *p++ = separator;
  uint64_t fraction = n % 10000;
  for (int i = 3; i >= 0; --i) {
    p[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return size_t(p + 4 - out);
}

std::string FormatFixed(double value, int decimals) {
  return FormatFixed(value, decimals, LocaleDecimalSeparator());
}

std::string FormatGeneral(double value, char separator) {
  DecimalDigits d = ExpandDigits(std::fabs(value));
  int exponent;
  std::string r = RoundDigits(d, 15, exponent);
  if (AllZero(r)) return "0";
  while (r.size() > 1 && r.back() == '0') r.pop_back();
  std::string out = std::signbit(value) ? "-" : "";
  // Fixed notation from 0.00001 up to 15 digits before the separator.
  if (exponent > 15 || exponent < -4) return out + Scientific(r, exponent, separator);
  if (exponent <= 0) {
    out += '0';
    out += separator;
    out.append(static_cast<size_t>(-exponent), '0');
    out += r;
    return out;
  }
  std::string whole = r.substr(0, std::min<size_t>(r.size(), static_cast<size_t>(exponent)));
  whole.append(static_cast<size_t>(exponent) - whole.size(), '0');
  out += whole;
  if (r.size() > static_cast<size_t>(exponent)) {
    out += separator;
    out.append(r, static_cast<size_t>(exponent), std::string::npos);
  }
  return out;
}

}  // namespace litho
