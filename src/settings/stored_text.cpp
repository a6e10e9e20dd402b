#include "settings/stored_text.h"

#include <array>
#include <cstdint>

namespace litho {

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; its unassigned bytes
// stand for the control characters of the same numbers. Every other byte is
// the character of its own number.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at `at`, or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() - at < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The text in Windows-1252; false when it holds a character that the code
// page lacks.
bool ToWindows1252(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    std::size_t i = 0;
    while (i < kWindows1252High.size() && kWindows1252High[i] != c) ++i;
    if (i == kWindows1252High.size()) return false;
    out.push_back(static_cast<char>(0x80 + i));
  }
  return true;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

ShownText ShowStoredText(std::string_view bytes) {
  ShownText shown;
  shown.text.reserve(bytes.size());
  if (IsValidUtf8(bytes)) {
    shown.encoding = StoredTextEncoding::kUtf8;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t length = Utf8SequenceLength(bytes, at);
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
      char32_t c = length == 1 ? byte(0) : byte(0) & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
      AppendUtf16(shown.text, c);
      at += length;
    }
  } else {
    shown.encoding = StoredTextEncoding::kWindows1252;
    for (char b : bytes) {
      const auto c = static_cast<unsigned char>(b);
      shown.text.push_back(c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : char16_t{c});
    }
  }
  return shown;
}

std::string StoreShownText(std::u16string_view text, StoredTextEncoding encoding) {
  if (encoding == StoredTextEncoding::kWindows1252) {
    std::string bytes;
    // Windows-1252 bytes that happen to be valid UTF-8 would be read back as
    // UTF-8; only pure ASCII reads the same either way.
    if (ToWindows1252(text, bytes) && (IsAscii(bytes) || !IsValidUtf8(bytes))) return bytes;
  }
  return ToUtf8(text);
}

std::string BytesToStore(const StoredFieldText& read, std::u16string_view text) {
  if (text == read.shown) return read.bytes;
  return StoreShownText(text, read.encoding);
}

}  // namespace litho
