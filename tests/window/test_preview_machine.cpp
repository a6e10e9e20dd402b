// The machine's rapid rate and acceleration in the preview window: shown in
// the job's units, read in millimetres by the machining time's computation,
// refused in the status line, and kept in the settings file's
// [Toolpath Options] section.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "app/preview_window.h"
#include "machine/machine_values.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

using namespace std::chrono_literals;

// Computations in place of the engine's, the whole preview and the time
// alone, that keep the job and the machine of every call and end at once.
struct MachineRecorder {
  // Guards the two vectors; the counters are atomic and can be read without it.
  std::mutex mutex;
  // Grows in step with jobs: each call adds one entry to both under the same lock, so equal
  // indexes belong to the same call.
  std::vector<litho::MachineLimits> machines;
  std::vector<litho::JobSettings> jobs;
  // A test finds the number of whole previews by subtracting timeCalls from this.
  std::atomic<int> calls{0};      // of both kinds
  std::atomic<int> timeCalls{0};  // of the time alone

  PreviewWindow::Computer Function() {
    return [this](const litho::JobSettings& job, const litho::PictureRaster&, const litho::MachineLimits& machine,
                  const std::atomic<bool>*, const std::function<void(double)>&) {
      {
        // The inner block ends the lock before the counter rises. Because the entries are added
        // first, a test that sees the new count also finds the call's machine and job.
        const std::lock_guard<std::mutex> lock(mutex);
        machines.push_back(machine);
        jobs.push_back(job);
      }
      ++calls;
      litho::PreviewResult result;
      result.time.lines = 7;
      result.time.passes = 1;
      return result;
    };
  }

  // Records like Function() but raises both counters, so a test can tell that a change led to the
  // time alone. The recorder must outlive the window's use of this function, which refers to it.
  PreviewWindow::TimeComputer TimeFunction() {
    return [this](const litho::JobSettings& job, const litho::PictureRaster&, const litho::MachineLimits& machine,
                  const std::atomic<bool>*, const std::function<void(double)>&) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        machines.push_back(machine);
        jobs.push_back(job);
      }
      ++timeCalls;
      ++calls;
      litho::MachiningTime time;
      time.lines = 9;
      time.passes = 1;
      return time;
    };
  }

  litho::MachineLimits LastMachine() {
    const std::lock_guard<std::mutex> lock(mutex);
    // Before the first call this gives the default machine, so a test that needs proof of a
    // computation has to check calls as well.
    return machines.empty() ? litho::MachineLimits{} : machines.back();
  }
  litho::JobSettings LastJob() {
    const std::lock_guard<std::mutex> lock(mutex);
    return jobs.empty() ? litho::JobSettings{} : jobs.back();
  }
};

class PreviewMachineTest : public FormTest {
 protected:
  // Has to replace both computations before events are handled again: the tests count calls
  // exactly, and a first computation by the engine would not be counted.
  PreviewWindow* OpenPreview(MachineRecorder& recorder) {
    form->PreviewButton->click();
    PreviewWindow* preview = form->Preview();
    if (preview) {
      preview->SetComputer(recorder.Function());
      preview->SetTimeComputer(recorder.TimeFunction());
    }
    return preview;
  }

  // Lets the event loop run until the window has no computation pending or
  // under way (at most 20 s).
  static bool WaitIdle(PreviewWindow* preview) {
    QElapsedTimer clock;
    clock.start();
    while (preview->Busy()) {
      // Returning false lets ASSERT_TRUE end the test at the point of the wait, instead of letting
      // later checks fail on old values.
      if (clock.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // The running form goes first, because closing it can write changed options to the same file.
  // Only then is the text put in place for the new form to read.
  void StartWithSettings(const std::string& text) {
    form.reset();
    litho::testing::WriteFile(SettingsPath(), text);
    ReopenForm();
  }
  std::string Saved() { return litho::testing::ReadFile(SettingsPath()); }
};

TEST_F(PreviewMachineTest, TitlesAndDefaultsFollowTheMainWindowsUnits) {
  LoadBlankPicture(8, 6);
  MachineRecorder recorder;
  PreviewWindow* preview = OpenPreview(recorder);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->RapidRateTitle->text(), "Rapid Rate (mm/min)");
  EXPECT_EQ(preview->AccelerationTitle->text(), "Acceleration (mm/s^2)");
  // The field itself stays empty and the default appears only as a placeholder, so an untouched
  // field is told apart from a typed 2000.
  EXPECT_EQ(preview->RapidRateEdit->text(), "");
  EXPECT_EQ(preview->RapidRateEdit->placeholderText(), "2000");
  EXPECT_EQ(preview->AccelerationEdit->placeholderText(), "500");
  // Rows of the options' form, after the others.
  auto* fields = qobject_cast<QFormLayout*>(preview->findChild<QGroupBox*>("OptionsBox")->layout());
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->labelForField(preview->RapidRateEdit), preview->RapidRateTitle);
  EXPECT_EQ(fields->labelForField(preview->AccelerationEdit), preview->AccelerationTitle);
  int spindleRow = -1, rapidRow = -1, accelerationRow = -1;
  QFormLayout::ItemRole role;
  fields->getWidgetPosition(preview->SpindleOnBox, &spindleRow, &role);
  fields->getWidgetPosition(preview->RapidRateEdit, &rapidRow, &role);
  fields->getWidgetPosition(preview->AccelerationEdit, &accelerationRow, &role);
  // Rows are compared with the spindle's row and the form's end, not with fixed numbers, so rows
  // added further up do not break the test.
  EXPECT_EQ(rapidRow, spindleRow + 1);
  EXPECT_EQ(accelerationRow, spindleRow + 2);
  EXPECT_EQ(accelerationRow, fields->rowCount() - 1);

  form->RadioGroup1->Item(1)->click();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->RapidRateTitle->text(), "Rapid Rate (in/min)");
  EXPECT_EQ(preview->AccelerationTitle->text(), "Acceleration (in/s^2)");
  // The placeholders are rounded: 2000 / 25.4 = 78.7402 and 500 / 25.4 = 19.68504. They are for
  // display only. Computing with 78.74 would give 1999.996 mm/min, whereas the machine checked
  // below is exactly 2000.
  EXPECT_EQ(preview->RapidRateEdit->placeholderText(), "78.74");
  EXPECT_EQ(preview->AccelerationEdit->placeholderText(), "19.685");
  // An empty field is still the default machine, whatever the units.
  EXPECT_EQ(recorder.LastMachine().rapidRate, 2000);
  EXPECT_EQ(recorder.LastMachine().acceleration, 500);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewMachineTest, TheValuesReachTheComputationInMillimetres) {
  LoadBlankPicture(8, 6);
  MachineRecorder recorder;
  PreviewWindow* preview = OpenPreview(recorder);
  ASSERT_TRUE(WaitIdle(preview));
  // Opening the window leads to exactly one computation; the counts further down build on this
  // one.
  ASSERT_EQ(recorder.calls, 1);
  const litho::MachineLimits defaults;
  EXPECT_EQ(recorder.LastMachine().rapidRate, defaults.rapidRate);
  EXPECT_EQ(recorder.LastMachine().acceleration, defaults.acceleration);

  // Both typed together: computed once, the time alone.
  preview->RapidRateEdit->setText("1000");
  // No events are handled between the two changes, so the window finds both at once and answers
  // them with one computation.
  preview->AccelerationEdit->setText("200");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.calls, 2);
  EXPECT_EQ(recorder.timeCalls, 1);
  EXPECT_EQ(recorder.LastMachine().rapidRate, 1000);
  EXPECT_EQ(recorder.LastMachine().acceleration, 200);
  // No field exists for the junction deviation, so it has to come through with its default when
  // the other two are typed.
  EXPECT_EQ(recorder.LastMachine().junctionDeviation, defaults.junctionDeviation);
  EXPECT_EQ(form->PathOptions().rapidRate, "1000");
  EXPECT_EQ(form->PathOptions().acceleration, "200");
  // The job carries the typed text as well, while the machine carries the number made from it.
  EXPECT_EQ(recorder.LastJob().toolpath.acceleration, "200");

  // In inches, the same texts are inches per minute and per second squared.
  form->RadioGroup1->Item(1)->click();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.calls, 3);
  EXPECT_EQ(recorder.timeCalls, 1);  // the fields converted: the whole preview
  // The texts stay 1000 and 200 but now count as inches: 1000 x 25.4 = 25400 and 200 x 25.4 =
  // 5080. EXPECT_DOUBLE_EQ allows for the rounding of the product.
  EXPECT_DOUBLE_EQ(recorder.LastMachine().rapidRate, 25400);
  EXPECT_DOUBLE_EQ(recorder.LastMachine().acceleration, 5080);
  preview->RapidRateEdit->setText("78.5");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_DOUBLE_EQ(recorder.LastMachine().rapidRate, 78.5 * 25.4);

  // Emptied: the default machine again.
  preview->RapidRateEdit->setText("");
  // An empty text is a valid choice of the default, unlike a typed 0, which is refused.
  preview->AccelerationEdit->setText("");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.LastMachine().rapidRate, defaults.rapidRate);
  EXPECT_EQ(recorder.LastMachine().acceleration, defaults.acceleration);
  EXPECT_EQ(preview->StatusLabel->text(), "");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewMachineTest, AValueThatIsNotPositiveIsRefusedInTheStatusLineAndComputesNothing) {
  struct Case {
    const char* rapidRate;
    const char* acceleration;
    const char* refusal;  // nullptr: computed
  };
  // Both fields are tried alone and together. When both are bad, as with "x" and "y", the rapid
  // rate is the one named. "1e400" is well formed but too large for a double. Spaces around a
  // number are accepted, as " 3000 " shows, but a unit after it is not.
  const Case cases[] = {
      {"0", "", litho::kRapidRateRefused},
      {"-2000", "", litho::kRapidRateRefused},
      {"fast", "", litho::kRapidRateRefused},
      {"1e400", "", litho::kRapidRateRefused},
      {"2,5", "", litho::kRapidRateRefused},  // the separator here is a point
      {"", "0", litho::kAccelerationRefused},
      {"", "-0", litho::kAccelerationRefused},
      {"", "500 mm/s^2", litho::kAccelerationRefused},
      {"x", "y", litho::kRapidRateRefused},
      {" 3000 ", "1e-3", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rapidRate) + " / " + c.acceleration);
    // A new form for each case keeps the texts, the result and the status of the case before out
    // of this one.
    NewForm();
    LoadBlankPicture(8, 6);
    MachineRecorder recorder;
    PreviewWindow* preview = OpenPreview(recorder);
    // Typed before events are handled, so the first computation would already see these values.
    // That is why a refused case expects no call at all and not one call for the defaults.
    preview->RapidRateEdit->setText(c.rapidRate);
    preview->AccelerationEdit->setText(c.acceleration);
    ASSERT_TRUE(WaitIdle(preview));
    if (c.refusal) {
      EXPECT_EQ(preview->StatusLabel->text().toStdString(), c.refusal);
      EXPECT_EQ(recorder.calls, 0);
      EXPECT_EQ(preview->TimeLabel->text(), "");
      // The window's own count has to be zero too, which shows that nothing was started, not
      // merely that nothing reached the recorder.
      EXPECT_EQ(preview->ComputationsStarted(), 0);
    } else {
      EXPECT_EQ(preview->StatusLabel->text(), "");
      EXPECT_EQ(recorder.calls, 1);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
  }

  // Put right, the value is computed at once.
  NewForm();
  LoadBlankPicture(8, 6);
  MachineRecorder recorder;
  PreviewWindow* preview = OpenPreview(recorder);
  // The window has no result yet when the value is put right, so the correction has to bring about
  // the first computation, and exactly one.
  preview->AccelerationEdit->setText("0");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.calls, 0);
  preview->AccelerationEdit->setText("0.5");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_EQ(recorder.LastMachine().acceleration, 0.5);
  EXPECT_EQ(preview->StatusLabel->text(), "");
  EXPECT_FALSE(preview->TimeLabel->text().isEmpty());
}

TEST_F(PreviewMachineTest, ChangedValuesAreStoredAfterTheOtherOptionsAndComeBack) {
  MachineRecorder recorder;
  // No picture is loaded here: options are stored whether or not there was anything to preview.
  PreviewWindow* preview = OpenPreview(recorder);
  preview->RapidRateEdit->setText("1200");
  // The window refuses this text because of its comma, yet it has to be stored and shown again
  // exactly as typed.
  preview->AccelerationEdit->setText("2,5e2");
  ReopenForm();
  const std::string saved = Saved();
  const std::string section =
      "\n[Toolpath Options]\nStepover=\nCutter=none\nVeeAngle=90\nTone=linear\nStockThickness=\n"
      "Transmittance=0.5\nSpindleOn=0\nAutoOrient=0\nRapidRate=1200\nAcceleration=2,5e2\nSpindleDelay=3\n"
      "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n";
  // Guards the subtraction below: with a shorter file it would wrap round and substr would throw.
  ASSERT_GE(saved.size(), section.size());
  // Comparing the end of the file proves the order of the keys and also that nothing follows the
  // section.
  EXPECT_EQ(saved.substr(saved.size() - section.size()), section);

  EXPECT_EQ(form->PathOptions().rapidRate, "1200");
  EXPECT_EQ(form->PathOptions().acceleration, "2,5e2");
  LoadBlankPicture(8, 6);
  preview = OpenPreview(recorder);
  EXPECT_EQ(preview->RapidRateEdit->text(), "1200");
  EXPECT_EQ(preview->AccelerationEdit->text(), "2,5e2");
  ASSERT_TRUE(WaitIdle(preview));
  // A value stored that the window refuses is shown as it is and refused.
  EXPECT_EQ(recorder.calls, 0);
  EXPECT_EQ(preview->StatusLabel->text().toStdString(), litho::kAccelerationRefused);
  preview->AccelerationEdit->setText("250");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.calls, 1);
  // Only the acceleration was typed anew, so 1200 shows that the rate read from the file is in
  // use.
  EXPECT_EQ(recorder.LastMachine().rapidRate, 1200);
  EXPECT_EQ(recorder.LastMachine().acceleration, 250);

  // Closed untouched: the file stays as it is.
  ReopenForm();
  // Taken after the corrected value has been written, so the comparison below covers only an open
  // and close without a change.
  const std::string stored = Saved();
  preview = OpenPreview(recorder);
  ReopenForm();
  EXPECT_EQ(Saved(), stored);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewMachineTest, AnOlderSectionWithoutTheKeysIsTheDefaultMachineAndStaysAsItWas) {
  // The line ends are carriage return and line feed, which both the kept and the added lines must
  // follow.
  const std::string older =
      "[Lithophane]\r\nUnits=0\r\n\r\n[Toolpath Options]\r\nStepover=0.5\r\nCutter=ball\r\nSpindleOn=1\r\n";
  StartWithSettings(older);
  LoadBlankPicture(8, 6);
  MachineRecorder recorder;
  PreviewWindow* preview = OpenPreview(recorder);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->RapidRateEdit->text(), "");
  EXPECT_EQ(preview->AccelerationEdit->text(), "");
  ASSERT_EQ(recorder.calls, 1);
  EXPECT_EQ(recorder.LastMachine().rapidRate, litho::MachineLimits{}.rapidRate);
  EXPECT_EQ(recorder.LastMachine().acceleration, litho::MachineLimits{}.acceleration);
  // The form is destroyed before the file is read, so that whatever closing it writes is included.
  form.reset();
  const std::string kept = Saved();
  EXPECT_EQ(kept.find("RapidRate"), std::string::npos);
  EXPECT_EQ(kept.find("Acceleration"), std::string::npos);
  EXPECT_NE(kept.find("[Toolpath Options]\r\nStepover=0.5\r\nCutter=ball\r\nSpindleOn=1\r\n"), std::string::npos);

  // One value changed: the section is written once, the older keys in their
  // places and the new ones after the section's last key.
  ReopenForm();
  preview = OpenPreview(recorder);
  preview->AccelerationEdit->setText("150");
  form.reset();
  // The four older keys keep their places and values, even SpindleOn, which a new section puts
  // after Transmittance. The keys added follow in their usual order. RapidRate is written empty
  // although only the acceleration changed.
  const std::string section =
      "[Toolpath Options]\r\nStepover=0.5\r\nCutter=ball\r\nSpindleOn=1\r\nVeeAngle=90\r\nTone=linear\r\n"
      "StockThickness=\r\nTransmittance=0.5\r\nAutoOrient=0\r\nRapidRate=\r\nAcceleration=150\r\n";
  const std::string saved = Saved();
  // A search is used here and not a comparison with the file's end, since further keys may follow
  // Acceleration.
  EXPECT_NE(saved.find(section), std::string::npos) << saved;
}

}  // namespace
}  // namespace litho::app
