// The window's own map of its controls to the nine numeric fields, and the
// first-start texts it shows in a locale whose decimal separator is a comma.

#include <fstream>
#include <sstream>

#include "comma_locale.h"
#include "job/units.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

QStringList Names(const auto& widgets) {
  QStringList names;
  for (const QWidget* w : widgets) names << w->objectName();
  return names;
}

TEST_F(FormTest, NumericFieldsAndTitlesInTheStoredOrder) {
  EXPECT_EQ(Names(form->NumericFields()),
            QStringList({"Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8", "Edit9", "Edit10", "Edit11"}));
  EXPECT_EQ(Names(form->NumericFieldTitles()), QStringList({"Label11", "Label4", "Label5", "Label6", "Label7",
                                                            "Label8", "Label10", "Label9", "Label12"}));
  // The titles are set in this order.
  QStringList setOrder;
  for (int i : litho::kCaptionOrder) setOrder << form->NumericFieldTitles()[i]->objectName();
  EXPECT_EQ(setOrder, QStringList({"Label11", "Label4", "Label5", "Label6", "Label7", "Label8", "Label9",
                                   "Label12", "Label10"}));
}

TEST_F(FormTest, FirstStartTextsUseTheLocalesDecimalSeparator) {
  const litho::testing::CommaLocale locale;
  const litho::testing::CommaNumbers comma(locale);
  if (!comma.Active()) GTEST_SKIP() << "no comma locale: localedef missing or failed";
  NewForm();
  QStringList fields;
  for (const QLineEdit* field : form->NumericFields()) fields << field->text();
  EXPECT_EQ(fields.join(" | ").toStdString(), "3,0 | 800 | 0 | 0 | 0 | 1 | 100 | 2,5 | 2,5");

  // The tool diameter reads as 3, not as 0: the readout counts the cutter.
  LoadBlankPicture(400, 300);
  form->RadioButton1Click(form->Edit9);
  EXPECT_EQ(form->Label3->text().toStdString(), "Lithophane = 100,00mm W x 75,75mm H. Step per pixel = 0,24mm.");

  form.reset();  // closing saves the texts as shown
  std::ifstream saved(SettingsPath(), std::ios::binary);
  std::ostringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("toolD=3,0\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Depth=2,5\nDepthofCut=2,5\n"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace litho::app
