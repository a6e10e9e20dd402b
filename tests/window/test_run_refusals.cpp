// Settings that "Generate Path" refuses once the run has read them: the
// window shows the run's "Warning" box, sets "Conversion Aborted", writes
// nothing and unlocks.

#include <QFile>
#include <QTemporaryDir>

#include "toolpath/raster.h"
#include "parameters/toolpath_parameters.h"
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
    bool asked = false;  // not read as typed: the run follows a Yes to the question
  };
  const Case cases[] = {
      {&TLithophaneForm::Edit8, "-1", litho::kClearanceNegative},
      {&TLithophaneForm::Edit8, "-0,5", litho::kClearanceNegative, true},  // read as -5 by the clean-up
      {&TLithophaneForm::Edit9, "1e16", litho::kNumbersTooLarge},
      {&TLithophaneForm::Edit4, "1e15", litho::kNumbersTooLarge},
      {&TLithophaneForm::Edit9, "3", litho::kStepNotPositive},  // the 3 mm cutter's own width
      {&TLithophaneForm::Edit3, "3,175", litho::kStepNotPositive, true},  // read as 3175
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dialogs.boxes.clear();
    dialogs.questions.clear();
    if (c.asked) dialogs.questionAnswers = {true};
    QLineEdit* edit = (*form).*c.field;
    const QString before = edit->text();
    edit->setText(QString::fromLatin1(c.text));
    form->GenerateButton->click();
    EXPECT_EQ(dialogs.questions.size(), c.asked ? 1u : 0u);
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

// A field text that is not read as typed is named in a question before the
// run, No the default: No writes nothing and reads "Conversion Aborted", Yes
// runs with the numbers named. Every such field is named, in the fields'
// order; plain numbers ask nothing (the worked examples).
TEST_F(RunRefusalTest, AsksBeforeRunningOnTextsNotReadAsTyped) {
  form->Edit3->setText("3,175");
  dialogs.questionAnswers = {false};
  form->GenerateButton->click();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text, "Tool Diameter \"3,175\" will be read as 3175.\n\nGenerate anyway?");
  EXPECT_EQ(dialogs.questions[0].caption, "Warning");
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(form->Label3->text(), "Conversion Aborted");
  EXPECT_FALSE(QFile::exists(dir.path() + "/pic.nc"));
  for (QWidget* w : form->RunLockedControls()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

  dialogs.questions.clear();
  form->Edit3->setText("3");
  form->Edit4->setText("8OO");
  form->Edit7->setText("");
  form->Edit11->setText("2.5 mm");
  dialogs.questionAnswers = {true};
  form->GenerateButton->click();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_EQ(dialogs.questions[0].text,
            "Feedrate \"8OO\" will be read as 8.\n"
            "Work Z \"\" will be read as 0.\n"
            "Depth of Cut \"2.5 mm\" will be read as 2.5.\n"
            "\nGenerate anyway?");
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(form->Label3->text().startsWith("Finished, ")) << form->Label3->text().toStdString();
  EXPECT_TRUE(QFile::exists(dir.path() + "/pic.nc"));
}

}  // namespace
}  // namespace litho::app
