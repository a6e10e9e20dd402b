#pragma once

#include <string>
#include <string_view>

namespace litho {

// The settings file holds bytes; the window's fields hold characters. A
// stored value is read as UTF-8 when its bytes are valid UTF-8 (a byte order
// mark at its start included, as a character of the text) and as
// Windows-1252 otherwise, and goes back to the file in the encoding it came
// in. The five bytes that Windows-1252 leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) stand for the control characters of the same numbers, so that
// every byte has a character and comes back as itself.
enum class StoredTextEncoding { kUtf8, kWindows1252 };

// A stored value as a field shows it: its characters in UTF-16, as the
// window's text holds them, and the encoding its bytes were read in.
struct ShownText {
  std::u16string text;
  StoredTextEncoding encoding = StoredTextEncoding::kUtf8;
};

ShownText ShowStoredText(std::string_view bytes);

// The bytes for a field's text, in `encoding` where that gives bytes that
// read back as the same text, otherwise in UTF-8: a character Windows-1252
// lacks, or Windows-1252 bytes that would form valid UTF-8, and so read back
// as other characters. A lone surrogate, which no encoding can hold, becomes
// U+FFFD.
std::string StoreShownText(std::u16string_view text, StoredTextEncoding encoding);

// One stored value on its way through a field: the bytes read, the encoding
// they came in and the text the field held once it had been given them.
struct StoredFieldText {
  std::string bytes;
  StoredTextEncoding encoding = StoredTextEncoding::kUtf8;
  std::u16string shown;
};

// The bytes to store for a field that now holds `text`: the bytes read,
// exactly, when the field still holds what it was given for them; otherwise
// the text stored with StoreShownText in the encoding they came in.
std::string BytesToStore(const StoredFieldText& read, std::u16string_view text);

// True when `bytes` are valid UTF-8: no stray or missing continuation bytes,
// no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

}  // namespace litho
