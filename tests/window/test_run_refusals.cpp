// Settings that "Generate Path" refuses once the run has read them: the
// window shows the run's "Warning" box, sets "Conversion Aborted", writes
// nothing and unlocks.

#include <QFile>
#include <QTemporaryDir>

#include "toolpath/raster.h"
#include "toolpath/toolpath_parameters.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

class RunRefusalTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    QFile picture(dir.path() + "/pic.bmp");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    LoadBlankPicture(4, 3);
    form->Edit1->setText(dir.path() + "/pic.bmp");
    form->Edit2->setText(dir.path() + "/pic.nc");
  }
  QTemporaryDir dir;
};

TEST_F(RunRefusalTest, ShowsTheRunsWarningAndWritesNothing) {
  struct Case {
    QLineEdit* TLithophaneForm::*field;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {&TLithophaneForm::Edit8, "-1", litho::kClearanceNegative},
      {&TLithophaneForm::Edit8, "-0,5", litho::kClearanceNegative},  // read as -5 by the clean-up
      {&TLithophaneForm::Edit9, "1e16", litho::kNumbersTooLarge},
      {&TLithophaneForm::Edit4, "1e15", litho::kNumbersTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dialogs.boxes.clear();
    QLineEdit* edit = (*form).*c.field;
    const QString before = edit->text();
    edit->setText(QString::fromLatin1(c.text));
    form->GenerateButton->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, QString::fromLatin1(c.message));
    EXPECT_EQ(dialogs.boxes[0].caption, "Warning");
    EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);
    EXPECT_EQ(form->Label3->text(), "Conversion Aborted");
    EXPECT_FALSE(QFile::exists(dir.path() + "/pic.nc"));
    for (QWidget* w : form->RunLockedControls()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    edit->setText(before);
  }
  // A clearance of 0 runs.
  dialogs.boxes.clear();
  form->Edit8->setText("0");
  form->GenerateButton->click();
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(form->Label3->text().startsWith("Finished, "));
  EXPECT_TRUE(QFile::exists(dir.path() + "/pic.nc"));
}

}  // namespace
}  // namespace litho::app
