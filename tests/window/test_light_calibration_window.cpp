// The preview window's light calibration: "Calibration strip..." saves the
// strip's program through the save dialog, "Fit from a photo..." fills in
// the transmittance, and the tone controls are options like the others.

#include <QLineEdit>
#include <QPushButton>

#include "app/preview_window.h"
#include "window_test_support.h"

namespace litho::app {

namespace {

// Drives the preview window as a user would: a test queues file dialog answers in
// dialogs.fileAnswers, fills in fields, clicks a button, then checks the recorded requests, the
// message boxes and the files on disk. An answer must be queued before the click that uses it.
// OpenPreview goes through the main form, so values typed into the preview can be read back from
// form->PathOptions().
class LightCalibrationWindowTest : public FormTest {
 protected:
  PreviewWindow* OpenPreview() {
    form->PreviewButton->click();
    return form->Preview();
  }
  litho::testing::TempFolder dir;
};

TEST_F(LightCalibrationWindowTest, CalibrationStripIsSavedThroughTheSaveDialogAndNeverReplacesAFile) {
  PreviewWindow* preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  preview->StripStepsEdit->setText("4");
  const QString name = InFolder(dir, "strip.nc");
  dialogs.fileAnswers.push_back(name);
  preview->CalibrationStripButton->click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].kind, FileDialogRequest::Kind::Save);
  const std::string program = litho::testing::ReadFile(name.toStdString());
  EXPECT_NE(program.find("(Calibration Strip of 4 Cells, each 25.0000 mm square, from Stock 3.3000 mm thick)\r\n"),
            std::string::npos);
  // The last of the four cells: 3.3 mm of stock less the default depth of 2.5 mm leaves 0.8 mm.
  EXPECT_NE(program.find("(Cell 4 Thickness = 0.8000 mm )\r\n"), std::string::npos);
  EXPECT_TRUE(dialogs.boxes.empty());
  // The expected status is built from the newlines in the saved bytes, so it must agree with the
  // file itself.
  EXPECT_EQ(preview->StatusLabel->text().toStdString(), litho::FinishedText(std::count(program.begin(), program.end(), '\n')));

  // The same name again: refused, the file kept; a cancelled dialog does nothing.
  dialogs.fileAnswers.push_back(name);
  // Queued behind the name, this answers the second click below, which is why two clicks leave
  // just one box.
  dialogs.fileAnswers.push_back(std::nullopt);
  preview->CalibrationStripButton->click();
  preview->CalibrationStripButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(dialogs.boxes[0].text.contains("An existing converted file will get overwritten"));
  EXPECT_EQ(litho::testing::ReadFile(name.toStdString()), program);
  // Steps the strip cannot have: the refusal, no file.
  preview->StripStepsEdit->setText("40");
  dialogs.fileAnswers.push_back(InFolder(dir, "other.nc"));
  preview->CalibrationStripButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_TRUE(dialogs.boxes[1].text.startsWith("Strip Steps must be a whole number from 3 to 20"));
  EXPECT_FALSE(litho::testing::FileExists(InFolder(dir, "other.nc").toStdString()));
}

TEST_F(LightCalibrationWindowTest, FitFromAPhotoFillsInTheTransmittance) {
  PreviewWindow* preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  const QString readings = InFolder(dir, "meter.csv");
  // Each row is a thickness and the light through it, made as 0.47 to the power of the thickness:
  // 0.47 squared is 0.2209, so the fit has 0.47 as its answer.
  litho::testing::WriteFile(readings.toStdString(), std::string("3.3,0.08277953\n2,0.22090000\n0.8,0.54661090\n"));
  dialogs.fileAnswers.push_back(readings);
  preview->FitLightButton->click();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].kind, FileDialogRequest::Kind::Open);
  EXPECT_EQ(preview->TransmittanceEdit->text(), "0.47");
  EXPECT_EQ(form->PathOptions().transmittance, "0.47");
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Transmittance = 0.47 per mm\n"));

  // Readings that cannot be fitted: the problem named, the field kept.
  litho::testing::WriteFile(InFolder(dir, "bad.csv").toStdString(), std::string("1,10\n2,20\n3,30\n"));
  dialogs.fileAnswers.push_back(InFolder(dir, "bad.csv"));
  preview->FitLightButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  // Light of 10, 20 and 30 at thicknesses 1, 2 and 3 rises instead of falling, so the fit is
  // refused.
  EXPECT_TRUE(dialogs.boxes[1].text.startsWith("The light does not fall as the stock gets thicker"));
  EXPECT_EQ(preview->TransmittanceEdit->text(), "0.47");
}

TEST_F(LightCalibrationWindowTest, ToneControlsAreOptions) {
  PreviewWindow* preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_FALSE(preview->GammaEdit->isEnabled());  // the light tone curve's alone
  preview->GammaEdit->setText("1.8");
  preview->ContrastEdit->setText("1.2");
  preview->BrightnessEdit->setText("-0.1");
  EXPECT_EQ(form->PathOptions().gamma, "1.8");
  EXPECT_EQ(form->PathOptions().contrast, "1.2");
  EXPECT_EQ(form->PathOptions().brightness, "-0.1");
  ReopenForm();
  const std::string saved = litho::testing::ReadFile(SettingsPath());
  // StripSteps was not touched in this test; its 10 is the default, written along with the edited
  // fields.
  EXPECT_NE(saved.find("Gamma=1.8\nContrast=1.2\nBrightness=-0.1\nStripSteps=10\n"), std::string::npos) << saved;
  // The earlier pointer came from the form before it was reopened, so the preview is fetched
  // again.
  preview = OpenPreview();
  EXPECT_EQ(preview->ContrastEdit->text(), "1.2");
}

}  // namespace

}  // namespace litho::app
