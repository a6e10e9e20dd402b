// The stored texts through the window: what the file holds is shown as its
// characters, whatever its encoding and length, and goes back to the file
// byte for byte unless the user changed it.

#include <string>

#include "window_test_support.h"

namespace litho::app {
namespace {

using litho::testing::ReadFile;
using litho::testing::WriteFile;

// A file as a close writes it, with odd values in the first four fields: a
// Latin-1 micro sign, 40,000 characters, a byte order mark, and UTF-8.
std::string OddFile(const std::string& toolD, const std::string& picY) {
  return "\xEF\xBB\xBF[Lithophane]\r\n"
         "toolD=" + toolD + "\r\n"
         "feedrate=" + std::string(40000, '8') + "\r\n"
         "PicX=\xEF\xBB\xBF" "0\r\n"
         "PicY=" + picY + "\r\n"
         "WorkZ=0\r\nZeroBrightnessClearance=1\r\nSize=100\r\nDepth=2.5\r\nDepthofCut=2.5\r\n"
         "Width=1\r\nAllowRapidTraverse=1\r\nUnits=0\r\n";
}

class StoredFieldTextsTest : public FormTest {
 protected:
  void StartWith(const std::string& bytes) {
    form.reset();
    WriteFile(SettingsPath(), bytes);
    ReopenForm();
  }
};

TEST_F(StoredFieldTextsTest, OddValuesShowAsTheirCharactersAndGoBackByteForByte) {
  const std::string file = OddFile("3\xB5", "\xC2\xB5");
  StartWith(file);
  EXPECT_EQ(form->Edit3->text(), QString::fromUtf16(u"3\u00B5"));
  EXPECT_EQ(form->Edit4->text().size(), 40000);
  EXPECT_TRUE(form->Edit4->text() == QString(40000, '8'));
  EXPECT_EQ(form->Edit5->text(), QString::fromUtf16(u"\uFEFF0"));
  EXPECT_EQ(form->Edit6->text(), QString::fromUtf16(u"\u00B5"));
  form.reset();
  EXPECT_EQ(ReadFile(SettingsPath()), file);
}

TEST_F(StoredFieldTextsTest, AnEditedValueGoesBackInTheEncodingItCameIn) {
  StartWith(OddFile("3\xB5", "\xC2\xB5"));
  form->Edit3->setText(QString::fromUtf16(u"4\u00B5"));  // came as Windows-1252
  form->Edit6->setText(QString::fromUtf16(u"5\u00B5"));  // came as UTF-8
  form->Edit4->setText(QString(50000, '9'));             // longer than Qt's usual limit
  ReopenForm();
  EXPECT_EQ(ReadFile(SettingsPath()), [] {
    std::string expected = OddFile("4\xB5", "5\xC2\xB5");
    const std::string feedrate = "feedrate=" + std::string(40000, '8');
    return expected.replace(expected.find(feedrate), feedrate.size(), "feedrate=" + std::string(50000, '9'));
  }());
  EXPECT_EQ(form->Edit3->text(), QString::fromUtf16(u"4\u00B5"));
  EXPECT_EQ(form->Edit4->text().size(), 50000);
}

}  // namespace
}  // namespace litho::app
