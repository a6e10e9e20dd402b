// The preview window's spindle delay beside the spindle's check box, and its
// "GRBL settings..." button: a `$$` listing chosen through the dialog seam
// times with each axis's limits, is named under the time, is kept in
// [Toolpath Options] and can be cleared; a file that is no listing is told
// in a box and not kept.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/preview_window.h"
#include "parameters/option_values.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

using namespace std::chrono_literals;

// In place of the engine: keeps the job and the machine of each call.
struct Recorder {
  // Guards job and machine, which a computation writes while the test may be reading them from its
  // own thread.
  std::mutex mutex;
  litho::JobSettings job;
  litho::MachineLimits machine;
  std::atomic<int> calls{0};

  // Overwrites what the call before left, so Job() and Machine() give the latest call of either
  // kind. Both values change under one lock and therefore belong to the same call.
  void Keep(const litho::JobSettings& j, const litho::MachineLimits& m) {
    const std::lock_guard<std::mutex> lock(mutex);
    job = j;
    machine = m;
    ++calls;
  }
  // The returned function keeps a pointer to this recorder, so the recorder has to live as long as
  // the window can still call it. The 7 lines differ from the 9 of TimeFunction(), which keeps the
  // two kinds of result apart.
  PreviewWindow::Computer Function() {
    return [this](const litho::JobSettings& j, const litho::PictureRaster&, const litho::MachineLimits& m,
                  const std::atomic<bool>*, const std::function<void(double)>&) {
      Keep(j, m);
      litho::PreviewResult result;
      result.time.lines = 7;
      result.time.passes = 1;
      return result;
    };
  }
  PreviewWindow::TimeComputer TimeFunction() {
    return [this](const litho::JobSettings& j, const litho::PictureRaster&, const litho::MachineLimits& m,
                  const std::atomic<bool>*, const std::function<void(double)>&) {
      Keep(j, m);
      litho::MachiningTime time;
      time.lines = 9;
      time.passes = 1;
      return time;
    };
  }
  // Returns a copy made under the lock, so the caller can examine it while a later call overwrites
  // the member.
  litho::MachineLimits Machine() {
    const std::lock_guard<std::mutex> lock(mutex);
    return machine;
  }
  litho::JobSettings Job() {
    const std::lock_guard<std::mutex> lock(mutex);
    return job;
  }
};

class PreviewGrblTest : public FormTest {
 protected:
  // The replacements go in right after the click, before the event loop runs again, so that the
  // first computation already uses them. Gives null when the form has no preview.
  PreviewWindow* OpenPreview(Recorder& recorder) {
    form->PreviewButton->click();
    PreviewWindow* preview = form->Preview();
    if (preview) {
      preview->SetComputer(recorder.Function());
      preview->SetTimeComputer(recorder.TimeFunction());
    }
    return preview;
  }
  // Handles events itself, because the test body occupies the thread on which the window's events
  // have to run. After 20 seconds it gives up and returns false, so that a computation that hangs
  // fails the test instead of blocking it.
  static bool WaitIdle(PreviewWindow* preview) {
    QElapsedTimer clock;
    clock.start();
    while (preview->Busy()) {
      if (clock.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  std::string Saved() { return litho::testing::ReadFile(SettingsPath()); }
  // The section's last line as the window stores it.
  std::string LastLine() {
    // Takes the text between the last two line feeds; the file must not be empty and must end with
    // one. For "A=1\nB=2\n" end is 7 and start is 3, so three characters from index 4 are
    // returned: "B=2". With one line only, start is npos, start + 1 wraps to 0 and the whole line
    // comes back.
    const std::string saved = Saved();
    const size_t end = saved.size() - 1, start = saved.rfind('\n', end - 1);
    return saved.substr(start + 1, end - start - 1);
  }
};

TEST_F(PreviewGrblTest, TheSpindleDelayIsEnabledWithTheSpindleReachesTheRunAndIsStored) {
  LoadBlankPicture(8, 6);
  Recorder recorder;
  PreviewWindow* preview = OpenPreview(recorder);
  ASSERT_TRUE(WaitIdle(preview));
  // Beside the check box, in the same row of the options.
  auto* fields = qobject_cast<QFormLayout*>(preview->findChild<QGroupBox*>("OptionsBox")->layout());
  ASSERT_NE(fields, nullptr);
  int spindleRow = -1;
  QFormLayout::ItemRole role;
  // getWidgetPosition gives row -1 for a widget outside the form, so the check below also proves
  // that the box is in it. The role is needed only to make the call.
  fields->getWidgetPosition(preview->SpindleOnBox, &spindleRow, &role);
  ASSERT_GE(spindleRow, 0);
  QLayoutItem* beside = fields->itemAt(spindleRow, QFormLayout::FieldRole);
  // The field side of the row has to hold a layout and not a lone widget; indexOf then gives -1 if
  // the edit is not directly in that layout.
  ASSERT_TRUE(beside && beside->layout());
  EXPECT_GE(beside->layout()->indexOf(preview->SpindleDelayEdit), 0);
  EXPECT_EQ(preview->SpindleDelayEdit->text(), "3");
  // Its tip says what a run takes, as the table of settings does.
  EXPECT_TRUE(preview->SpindleDelayEdit->toolTip().endsWith("\nSpindle Delay must be a number of seconds from 0 to 3600"))
      << preview->SpindleDelayEdit->toolTip().toStdString();
  EXPECT_FALSE(preview->SpindleDelayEdit->isEnabled());
  preview->SpindleOnBox->setChecked(true);
  EXPECT_TRUE(preview->SpindleDelayEdit->isEnabled());
  preview->SpindleDelayEdit->setText("1.5");
  ASSERT_TRUE(WaitIdle(preview));
  // The delay travels as the text that was typed, not as a number, both to the computation and to
  // the form's options.
  EXPECT_EQ(recorder.Job().toolpath.spindleDelay, "1.5");
  EXPECT_EQ(form->PathOptions().spindleDelay, "1.5");
  // A delay the run refuses is refused in the status line.
  preview->SpindleDelayEdit->setText("-1");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->StatusLabel->text(), StatusLineText(litho::kSpindleDelayRefused));
  // Zero is the lowest delay in the range that the tip states, so it clears the refusal that -1
  // caused.
  preview->SpindleDelayEdit->setText("0");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->StatusLabel->text(), "");

  ReopenForm();
  // The line feeds on both sides make the search match the complete line and no longer key or
  // value.
  EXPECT_NE(Saved().find("\nSpindleOn=1\n"), std::string::npos) << Saved();
  EXPECT_NE(Saved().find("\nSpindleDelay=0\n"), std::string::npos) << Saved();
  // The reopened form has a preview window of its own, so the pointer from before must not be used
  // any more.
  preview = OpenPreview(recorder);
  EXPECT_EQ(preview->SpindleDelayEdit->text(), "0");
  EXPECT_TRUE(preview->SpindleDelayEdit->isEnabled());
  preview->SpindleOnBox->setChecked(false);
  EXPECT_FALSE(preview->SpindleDelayEdit->isEnabled());
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewGrblTest, AListingChosenTimesEachAxisIsNamedStoredAndCleared) {
  // The second file starts with a valid line and fails on its next one, which lets the message be
  // checked for the right line number.
  const std::string good = settingsDir_.File("mill.txt"), bad = settingsDir_.File("notes.txt");
  litho::testing::WriteFile(good,
                            "$11=0.02\n$110=3000\n$111=1000\n$112=300\n$120=1000\n$121=100\n$122=50\nok\n");
  litho::testing::WriteFile(bad, "$11=0.02\n$110=fast\n");
  LoadBlankPicture(8, 6);
  Recorder recorder;
  PreviewWindow* preview = OpenPreview(recorder);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->Options().grblSettings, "");
  EXPECT_FALSE(preview->GrblSettingsClearButton->isEnabled());
  EXPECT_FALSE(recorder.Machine().perAxis);

  // Cancelled, then a file that is no listing: nothing changes.
  dialogs.fileAnswers = {std::nullopt, QString::fromStdString(bad)};
  preview->GrblSettingsButton->click();
  // The first click takes the cancelled answer and the second the bad file. One box after two
  // dialogs shows that cancelling is silent.
  preview->GrblSettingsButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text.toStdString(),
            "GRBL settings file " + bad + ", line 2: \"$110=fast\": the X max rate must be a positive number");
  EXPECT_EQ(preview->Options().grblSettings, "");
  ASSERT_EQ(dialogs.fileRequests.size(), 2u);
  EXPECT_EQ(dialogs.fileRequests[0].kind, FileDialogRequest::Kind::Open);

  dialogs.fileAnswers = {QString::fromStdString(good)};
  preview->GrblSettingsButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  const litho::MachineLimits m = recorder.Machine();
  EXPECT_TRUE(m.perAxis);
  // Index 1 is Y and index 2 is Z: 1000 comes from $111, 50 from $122 and the deviation 0.02 from
  // $11.
  EXPECT_EQ(m.axisRapidRate[1], 1000);
  EXPECT_EQ(m.axisAcceleration[2], 50);
  EXPECT_EQ(m.junctionDeviation, 0.02);
  // While a listing is in use its limits per axis replace the two single values, so their fields
  // are locked until it is cleared.
  EXPECT_FALSE(preview->RapidRateEdit->isEnabled());
  EXPECT_FALSE(preview->AccelerationEdit->isEnabled());
  EXPECT_EQ(preview->GrblSettingsLabel->text(), "mill.txt");
  EXPECT_NE(preview->TimeLabel->text().toStdString().find(
                " with the GRBL settings of mill.txt (max rates X 3000, Y 1000, Z 300 mm/min, accelerations X 1000, "
                "Y 100, Z 50 mm/s^2, junction deviation 0.02 mm)"),
            std::string::npos)
      << preview->TimeLabel->text().toStdString();
  // The label and the time show the bare file name, but the option keeps the full path, which the
  // next start needs to find the file.
  EXPECT_EQ(form->PathOptions().grblSettings, good);

  ReopenForm();
  EXPECT_EQ(LastLine(), "GrblSettings=" + good);
  LoadBlankPicture(8, 6);
  preview = OpenPreview(recorder);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_TRUE(recorder.Machine().perAxis);
  // The dialog opens where the listing is.
  dialogs.fileAnswers = {std::nullopt};
  preview->GrblSettingsButton->click();
  EXPECT_EQ(dialogs.fileRequests.back().fileName, "mill.txt");

  preview->GrblSettingsClearButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_FALSE(recorder.Machine().perAxis);
  EXPECT_TRUE(preview->RapidRateEdit->isEnabled());
  EXPECT_EQ(preview->TimeLabel->text().toStdString().find("GRBL"), std::string::npos);
  ReopenForm();
  // Clearing leaves the key in the file with an empty value; the line is not removed.
  EXPECT_EQ(LastLine(), "GrblSettings=");
  EXPECT_EQ(dialogs.boxes.size(), 0u);  // a fresh window's seam
}

}  // namespace
}  // namespace litho::app
