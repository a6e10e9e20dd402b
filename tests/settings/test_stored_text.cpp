// Stored values between the file's bytes and the fields' characters: UTF-8
// when valid, Windows-1252 otherwise, and back in the encoding they came in.

#include "settings/stored_text.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"
#include "temp_folder.h"

namespace litho {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

constexpr auto kUtf8 = StoredTextEncoding::kUtf8;
constexpr auto kWindows1252 = StoredTextEncoding::kWindows1252;

TEST(StoredTextTest, ReadAsUtf8WhenValidElseAsWindows1252) {
  struct Case {
    const char* name;
    std::string bytes;
    StoredTextEncoding encoding;
    std::u16string shown;
  };
  const Case cases[] = {
      {"plain", "3.0", kUtf8, u"3.0"},
      {"empty", "", kUtf8, u""},
      {"micro sign, Latin-1", "2\xB5m", kWindows1252, u"2\u00B5m"},
      {"micro sign, UTF-8", "2\xC2\xB5m", kUtf8, u"2\u00B5m"},
      {"byte order mark", "\xEF\xBB\xBF" "3.0", kUtf8, u"\uFEFF3.0"},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF", kUtf8, u"\uFEFF\uFEFF"},
      {"beyond 16 bits", "\xF0\x9F\x98\x80", kUtf8, u"\U0001F600"},
      {"Windows-1252 range", "\x80\x81\x9F", kWindows1252, u"\u20AC\u0081\u0178"},
      {"overlong slash", "\xC0\xAF", kWindows1252, u"\u00C0\u00AF"},
      {"encoded surrogate", "\xED\xA0\x80", kWindows1252, u"\u00ED\u00A0\u20AC"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kWindows1252, u"\u00F4\u0090\u20AC\u20AC"},
      {"cut sequence", "\xE2\x82", kWindows1252, u"\u00E2\u201A"},
      {"NUL byte", std::string("a\0b", 3), kUtf8, std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShownText shown = ShowStoredText(c.bytes);
    EXPECT_EQ(shown.encoding, c.encoding);
    EXPECT_TRUE(shown.text == c.shown);
    EXPECT_EQ(StoreShownText(shown.text, shown.encoding), c.bytes);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.encoding == kUtf8);
  }
}

TEST(StoredTextTest, EveryByteComesBackAsItself) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const ShownText shown = ShowStoredText(one);
    ASSERT_EQ(shown.text.size(), 1u) << b;
    EXPECT_EQ(StoreShownText(shown.text, shown.encoding), one) << b;
    all += one;
  }
  const ShownText shown = ShowStoredText(all);
  EXPECT_EQ(shown.encoding, kWindows1252);
  EXPECT_EQ(StoreShownText(shown.text, shown.encoding), all);
}

TEST(StoredTextTest, AnEditedTextGoesBackInItsEncodingWhereThatReadsTheSame) {
  struct Case {
    const char* name;
    std::u16string text;
    StoredTextEncoding cameIn;
    std::string bytes;
  };
  const Case cases[] = {
      {"Latin-1 stays Latin-1", u"5\u00B5", kWindows1252, "5\xB5"},
      {"euro sign in Windows-1252", u"\u20AC", kWindows1252, "\x80"},
      {"ASCII either way", u"12.5", kWindows1252, "12.5"},
      {"a character Windows-1252 lacks", u"5\u00B5\u2192", kWindows1252, "5\xC2\xB5\xE2\x86\x92"},
      // "\xC3\xA9" would read back as one character, U+00E9.
      {"bytes that would form UTF-8", u"\u00C3\u00A9", kWindows1252, "\xC3\x83\xC2\xA9"},
      {"UTF-8 stays UTF-8", u"5\u00B5", kUtf8, "5\xC2\xB5"},
      {"lone surrogate", std::u16string(1, char16_t{0xD800}), kUtf8, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = StoreShownText(c.text, c.cameIn);
    EXPECT_EQ(bytes, c.bytes);
    if (c.text.size() != 1 || c.text[0] != 0xD800) {
      EXPECT_TRUE(ShowStoredText(bytes).text == c.text) << "reads back as other characters";
    }
  }
}

TEST(StoredTextTest, AValueLeftAloneGoesBackByteForByte) {
  // Unchanged, the bytes read go back as they are, not rebuilt from the
  // text: even where the field holds other text than the bytes give (a
  // control that altered what it was given).
  const StoredFieldText read{"\xB5\xC2\xB5", kWindows1252, u"shown"};
  EXPECT_EQ(BytesToStore(read, u"shown"), "\xB5\xC2\xB5");
  EXPECT_EQ(BytesToStore(read, u"\u00B5"), "\xB5");  // edited
  EXPECT_EQ(BytesToStore(StoredFieldText{}, u""), "");
}

TEST(StoredTextTest, TheFileCarriesLongValuesAndByteOrderMarksUnchanged) {
  TempFolder dir;
  const std::string path = dir.File("Data.ini");
  const std::string before =
      "\xEF\xBB\xBF[Lithophane]\n"
      "toolD=\xB5\n"
      "feedrate=" + std::string(40000, '8') + "\n"
      "PicX=\xEF\xBB\xBF" "0\n";
  WriteFile(path, before);
  StoredSettings s;
  {
    IniFile ini(path);
    s = ReadStoredSettings(ini);
  }
  EXPECT_EQ(s.fields[0], "\xB5");
  EXPECT_EQ(s.fields[1].size(), 40000u);
  EXPECT_EQ(s.fields[2], "\xEF\xBB\xBF" "0");
  IniFile ini(path);
  WriteStoredSettings(ini, s);
  // The three lines as they were, the missing keys added after them.
  EXPECT_EQ(ReadFile(path),
            before +
                "PicY=0\nWorkZ=0\nZeroBrightnessClearance=1\nSize=100\nDepth=2.5\nDepthofCut=2.5\n"
                "Width=1\nAllowRapidTraverse=1\nUnits=0\n");
}

}  // namespace
}  // namespace litho
