// What the preview window computes and when: one computation at a time,
// the time alone when only the machine changed, the picture that the Picture
// Filename field names, a preview cleared when its picture goes, the
// pictures marked while they are outdated; and the main window's line that
// names the options that are on.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>

#include "app/preview_window.h"
#include "exif_jpeg.h"
#include "pictures.h"
#include "machine/machine_values.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

using namespace std::chrono_literals;

// Computations in place of the engine's, the whole preview and the time
// alone. Each call records its job, machine and picture size; the calls up to
// number `holdThrough` (of both kinds together) wait until cancelled, and
// notice a cancellation only `slowToStop` later, as a computation with
// large tables does. Each full result's pictures are one sample high and as
// wide as the call's number, filled with grey 200; each time's lines are
// 1000 + the call's number.
struct Recorder {
  // What one call was given. Of the picture only the size is kept, so tests tell pictures apart by
  // their dimensions.
  struct Call {
    bool timeOnly;
    litho::JobSettings job;
    litho::MachineLimits machine;
    int pictureWidth, pictureHeight;
  };
  std::mutex mutex;
  std::vector<Call> calls;
  // Calls begun, of both kinds. A call's number is the value this reaches when it enters, so
  // numbers start at 1 and are shared by full and time computations.
  std::atomic<int> count{0};
  // Atomic because the test changes it while a call is waiting. Setting it to 0 releases a held
  // call on its next turn, without cancelling it.
  std::atomic<int> holdThrough{0};
  // Not atomic, so a test sets it before the first computation begins and leaves it alone
  // afterwards.
  std::chrono::milliseconds slowToStop{0};
  std::atomic<int> active{0};
  // The highest value active ever had. A value of 1 proves that no two computations overlapped,
  // even for a moment that the test did not observe.
  std::atomic<int> mostActive{0};

  // The common part of both kinds of computation: counts the call in, records it, holds it if
  // asked, and returns its number. A cancelled call leaves by the exception instead, so its caller
  // builds no result.
  int Enter(bool timeOnly, const litho::JobSettings& job, const litho::PictureRaster& picture,
            const litho::MachineLimits& machine, const std::atomic<bool>* cancelled) {
    const int now = ++active;
    // Raises the maximum without a lock. When another thread changed mostActive first, the
    // exchange fails and loads the new value into most; the loop then tries again only if now is
    // still greater. With now 2 and most 1 it stores 2; with now 1 and most 2 it stores nothing.
    for (int most = mostActive; now > most && !mostActive.compare_exchange_weak(most, now);) {
    }
    const int call = ++count;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      calls.push_back({timeOnly, job, machine, picture.width, picture.height});
    }
    // Reads holdThrough afresh on each turn, so the test can let the call go at any time. The
    // limit of 20000 turns of at least 1 ms ends a hold that nobody releases.
    for (int i = 0; call <= holdThrough && i < 20000; ++i) {
      // The flag's pointer may be null, and then the call cannot be cancelled. A call that is not
      // held skips the loop and never looks at the flag.
      if (cancelled && *cancelled) {
        std::this_thread::sleep_for(slowToStop);
        // The count drops only after the slow stop, so a successor started too early would raise
        // mostActive to 2. Both ways out of the function have to lower it.
        --active;
        throw litho::PreviewCancelled{};
      }
      std::this_thread::sleep_for(1ms);
    }
    --active;
    return call;
  }

  PreviewWindow::Computer Full() {
    return [this](const litho::JobSettings& job, const litho::PictureRaster& picture,
                  const litho::MachineLimits& machine, const std::atomic<bool>* cancelled,
                  const std::function<void(double)>&) {
      // Throws when the call is cancelled, which leaves the function before a result exists.
      const int call = Enter(false, job, picture, machine, cancelled);
      litho::PreviewResult result;
      // The width is the call's number, so a test can read from the shown pictures which call made
      // them: a picture 4 wide comes from call 4.
      for (litho::GreyPicture* g : {&result.backlit, &result.relief}) {
        g->width = call;
        g->height = 1;
        g->pixels.assign(call, 200);
      }
      result.time.lines = 7;
      result.time.passes = 1;
      return result;
    };
  }

  PreviewWindow::TimeComputer Time() {
    return [this](const litho::JobSettings& job, const litho::PictureRaster& picture,
                  const litho::MachineLimits& machine, const std::atomic<bool>* cancelled,
                  const std::function<void(double)>&) {
      const int call = Enter(true, job, picture, machine, cancelled);
      litho::MachiningTime time;
      // Always above 1000, so it cannot be taken for the 7 lines of a full result, and the
      // remainder is the number of the call.
      time.lines = 1000 + call;
      time.passes = 1;
      return time;
    };
  }

  int Count(bool timeOnly) {
    const std::lock_guard<std::mutex> lock(mutex);
    return int(std::count_if(calls.begin(), calls.end(), [timeOnly](const Call& c) { return c.timeOnly == timeOnly; }));
  }
  Call Last() {
    const std::lock_guard<std::mutex> lock(mutex);
    // Before the first call this gives an empty record, with zero sizes and default settings,
    // instead of reading past an empty vector.
    return calls.empty() ? Call{} : calls.back();
  }
};

class PreviewRequestTest : public FormTest {
 protected:
  // Without a recorder the window keeps its own computations. The tests that do so look only at
  // the options and labels.
  PreviewWindow* OpenPreview(Recorder* recorder = nullptr) {
    form->PreviewButton->click();
    PreviewWindow* preview = form->Preview();
    if (preview && recorder) {
      preview->SetComputer(recorder->Full());
      preview->SetTimeComputer(recorder->Time());
    }
    return preview;
  }

  template <typename Condition>
  static bool RunUntil(Condition done) {
    // The condition is checked on the test's thread between rounds of events, so it may read
    // widgets. It is tested before the first round too, so one that already holds returns true
    // without handling events.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > 20000) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  static bool WaitIdle(PreviewWindow* preview) {
    return RunUntil([preview] { return !preview->Busy(); });
  }

  // A picture file of `width` x `height` grey pixels in the test's folder.
  QString WritePicture(const char* name, int width, int height) {
    // Rows come first: rows[y][x], with height rows of width pixels. Both have to be at least 1,
    // because the corner pixel is then set to black.
    std::vector<std::vector<uint32_t>> rows(height, std::vector<uint32_t>(width, MakeColour(200, 200, 200)));
    rows[0][0] = MakeColour(0, 0, 0);
    const QString path = InFolder(dir, name);
    litho::testing::WriteFile(QFile::encodeName(path).toStdString(),
                              litho::testing::Bitmap24(litho::testing::Picture(rows)));
    return path;
  }
  // The answer is queued before the click, since the click opens the dialog that takes it.
  void ChoosePicture(const QString& path) {
    dialogs.fileAnswers.push_back(path);
    form->PictureButton->click();
  }

  litho::testing::TempFolder dir;
};

TEST_F(PreviewRequestTest, OneComputationAtATimeEachWaitingForTheCancelledOneToLetGo) {
  LoadBlankPicture(8, 6);
  Recorder recorder;
  // Far more than the calls this test makes, so each one waits until it is cancelled or the test
  // lets it go.
  recorder.holdThrough = 1000;
  recorder.slowToStop = 150ms;
  PreviewWindow* preview = OpenPreview(&recorder);
  ASSERT_TRUE(RunUntil([&] { return recorder.count == 1; }));

  // Changes come faster than a cancelled computation lets go: each new
  // request waits, and only the newest is started.
  for (int index : {1, 2, 3, 1, 2}) {
    // Events are handled for about 40 ms after each change, while a cancelled call needs 150 ms to
    // stop. Several changes therefore arrive while the old call is still on its way out.
    preview->CutterBox->setCurrentIndex(index);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 40) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  // The last index chosen in the loop is 2, the ball cutter; its call being recorded shows that
  // the newest request did get its turn.
  ASSERT_TRUE(RunUntil([&] { return recorder.Last().job.toolpath.cutter == litho::CutterKind::Ball; }));
  // Released before the next change, so the call for the V cutter runs through. The held call may
  // end normally or by cancellation, and the checks below hold for both.
  recorder.holdThrough = 0;
  preview->CutterBox->setCurrentIndex(3);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.mostActive, 1);
  EXPECT_EQ(recorder.Last().job.toolpath.cutter, litho::CutterKind::Vee);
  ASSERT_NE(preview->ShownResult(), nullptr);
  // The width is the number of the call that made the picture, so this proves that the latest call
  // is the one shown and no earlier result replaced it.
  EXPECT_EQ(preview->ShownResult()->backlit.width, recorder.count.load());
  EXPECT_EQ(preview->StatusLabel->text(), "");
  EXPECT_FALSE(preview->Progress->isVisible());
}

TEST_F(PreviewRequestTest, OnlyTheMachineChangedRecomputesOnlyTheTime) {
  LoadBlankPicture(8, 6);
  Recorder recorder;
  PreviewWindow* preview = OpenPreview(&recorder);
  ASSERT_TRUE(WaitIdle(preview));
  ASSERT_EQ(recorder.Count(false), 1);

  struct Step {
    const char* what;
    std::function<void()> change;
    bool timeOnly;  // else the whole preview
  };
  // The steps build on one another: each starts from the state the one before left, so their order
  // matters. The later ones in inches need the switch of units ahead of them.
  const Step steps[] = {
      {"rapid rate", [&] { preview->RapidRateEdit->setText("1000"); }, true},
      {"acceleration", [&] { preview->AccelerationEdit->setText("200"); }, true},
      {"stepover", [&] { preview->StepoverEdit->setText("0.5"); }, false},
      {"both machine values", [&] { preview->RapidRateEdit->setText(""), preview->AccelerationEdit->setText(""); }, true},
      {"a field of the main window", [&] { form->Edit4->setText("600"); }, false},
      {"the machine in inches", [&] { form->RadioGroup1->Item(1)->click(); }, false},  // the fields converted
      {"rapid rate in inches", [&] { preview->RapidRateEdit->setText("40"); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Counts are taken before each step and compared as differences, so a step expects exactly one
    // new computation of the right kind and none of the other.
    const int full = recorder.Count(false), time = recorder.Count(true);
    const int width = preview->ShownResult()->backlit.width;
    step.change();
    ASSERT_TRUE(WaitIdle(preview));
    EXPECT_EQ(recorder.Count(false), full + (step.timeOnly ? 0 : 1));
    EXPECT_EQ(recorder.Count(true), time + (step.timeOnly ? 1 : 0));
    const litho::PreviewResult& shown = *preview->ShownResult();
    if (step.timeOnly) {
      EXPECT_EQ(shown.backlit.width, width);  // the pictures kept
      // After the first step, call 1 made the pictures and call 2 the time: the width stays 1
      // while the lines become 1002. The new time has been put into the result already shown.
      EXPECT_EQ(shown.time.lines, uint64_t(1000 + recorder.count));
    } else {
      // A full computation replaces the pictures as well. The stepover step is call 4, so the
      // pictures become 4 samples wide.
      EXPECT_EQ(shown.backlit.width, recorder.count.load());
    }
    EXPECT_EQ(preview->TimeLabel->text().toStdString(), litho::MachiningTimeText(shown.time, '.'));
    EXPECT_FALSE(preview->PictureOutdated());
    // The machine handed over has to agree with the one that the job's own texts give, so the two
    // arguments cannot drift apart.
    EXPECT_EQ(recorder.Last().machine.rapidRate, litho::MachineLimitsOfJob(recorder.Last().job).rapidRate);
  }
  // The last step typed 40 inches per minute, which is 1016 mm/min.
  EXPECT_DOUBLE_EQ(recorder.Last().machine.rapidRate, 40 * 25.4);
  EXPECT_EQ(preview->ComputationsStarted(), recorder.count.load());
  EXPECT_EQ(preview->TimeComputationsStarted(), recorder.Count(true));

  // Back to values already shown: nothing computed.
  const int calls = recorder.count;
  // No events are handled between the two changes, so the window sees only that the text is 40
  // again, for which it already has the time.
  preview->RapidRateEdit->setText("4");
  preview->RapidRateEdit->setText("40");
  // Pressing the button does not force a computation when the result shown is still the right one.
  form->PreviewButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.count, calls);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewRequestTest, TheTimeAloneIsThatOfTheWholePreview) {
  const litho::PictureRaster picture = litho::testing::Picture({
      {MakeColour(250, 250, 250), MakeColour(10, 10, 10), MakeColour(120, 120, 120), MakeColour(200, 200, 200)},
      {MakeColour(0, 0, 0), MakeColour(90, 90, 90), MakeColour(255, 255, 255), MakeColour(30, 30, 30)},
      {MakeColour(60, 60, 60), MakeColour(180, 180, 180), MakeColour(0, 0, 0), MakeColour(140, 140, 140)},
  });
  // Slower than the default machine in both values, so the comparison is made under two different
  // sets of limits.
  litho::MachineLimits slow;
  slow.rapidRate = 700;
  slow.acceleration = 45;
  struct Case {
    const char* what;
    std::function<void(litho::JobSettings&)> set;
  };
  // The cases vary what can shape the path: several passes, no rapid moves, cutter, stepover,
  // spindle, tone and units. The last one gives its dimensions in inches, since the job's texts
  // are read in its own units.
  const Case cases[] = {
      {"plain", [](litho::JobSettings&) {}},
      {"passes, no rapid", [](litho::JobSettings& j) { j.depthOfCut = "0.7", j.allowRapidTraverse = false; }},
      {"ball, stepover, spindle",
       [](litho::JobSettings& j) {
         j.toolpath.cutter = litho::CutterKind::Ball, j.toolpath.stepover = "9", j.toolpath.spindleOn = true;
       }},
      {"vee, light tone, inches",
       [](litho::JobSettings& j) {
         j.inches = true, j.toolDiameter = "0.125", j.dimension = "4", j.depthAtMaxBrightness = "0.1",
         j.depthOfCut = "0.1", j.toolpath.cutter = litho::CutterKind::Vee, j.toolpath.tone = litho::ToneCurve::Light;
       }},
  };
  for (const Case& c : cases) {
    for (const litho::MachineLimits& machine : {litho::MachineLimits{}, slow}) {
      SCOPED_TRACE(c.what);
      litho::JobSettings job;
      c.set(job);
      // Both functions are called directly with the same arguments and without a window. The first
      // also makes the pictures; the second must reach the same time without them.
      const litho::MachiningTime whole = litho::ComputePreview(job, picture, machine).time;
      const litho::MachiningTime alone = ComputePreviewTime(job, picture, machine, nullptr, {});
      // Without this, two empty results would agree and the comparisons below would prove nothing.
      EXPECT_GT(whole.lines, 0u);
      // Compared exactly, without a tolerance: the window puts a time computed alone into a full
      // result, so even a difference by rounding would count as a change.
      EXPECT_EQ(alone.seconds, whole.seconds);
      EXPECT_EQ(alone.secondsAtProgrammedFeeds, whole.secondsAtProgrammedFeeds);
      EXPECT_EQ(alone.lines, whole.lines);
      EXPECT_EQ(alone.moves, whole.moves);
      EXPECT_EQ(alone.cuttingMm, whole.cuttingMm);
      EXPECT_EQ(alone.rapidMm, whole.rapidMm);
      EXPECT_EQ(alone.passes, whole.passes);
      EXPECT_EQ(alone.inches, whole.inches);
    }
  }
  // Cancelled before it starts: it stops.
  const std::atomic<bool> cancelled{true};
  // The flag is already set when the function is entered, so it has to be looked at even though
  // this small picture takes little time.
  EXPECT_THROW(ComputePreviewTime(litho::JobSettings{}, picture, {}, &cancelled, {}), litho::PreviewCancelled);
}

TEST_F(PreviewRequestTest, APictureThatFailsToLoadClearsThePreview) {
  ChoosePicture(WritePicture("good.bmp", 6, 4));
  Recorder recorder;
  PreviewWindow* preview = OpenPreview(&recorder);
  ASSERT_TRUE(WaitIdle(preview));
  // A preview has to be there first; otherwise finding none after the bad file would prove
  // nothing.
  ASSERT_NE(preview->ShownResult(), nullptr);
  ASSERT_FALSE(preview->PictureLabel->pixmap().isNull());

  const QString bad = InFolder(dir, "bad.bmp");
  // Begins with the signature of a bitmap but has no valid header after it, so the failure comes
  // from the content and not from the name or the first two bytes.
  litho::testing::WriteFile(QFile::encodeName(bad).toStdString(), std::string("BM not a bitmap"));
  ChoosePicture(bad);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_FALSE(PictureLoaded());
  EXPECT_EQ(preview->ShownResult(), nullptr);
  EXPECT_TRUE(preview->PictureLabel->pixmap().isNull());
  EXPECT_EQ(preview->TimeLabel->text(), "");
  EXPECT_EQ(preview->StatusLabel->text(), "Picture did not load");
  // The note belongs to pictures that are out of date; with none shown there is nothing for it to
  // mark.
  EXPECT_FALSE(preview->StaleNote->isVisible());
  // The count stays at the one call for the good picture: without a picture no computation is
  // started.
  EXPECT_EQ(recorder.count, 1);
}

TEST_F(PreviewRequestTest, ThePreviewFollowsThePictureFilenameFieldAndItsFile) {
  ChoosePicture(WritePicture("first.bmp", 6, 4));
  Recorder recorder;
  PreviewWindow* preview = OpenPreview(&recorder);
  ASSERT_TRUE(WaitIdle(preview));
  ASSERT_EQ(recorder.count, 1);
  EXPECT_EQ(recorder.Last().pictureWidth, 6);

  // A name typed into the field is previewed once the typing ends or
  // "Preview" is pressed, as "Generate Path" would mill it.
  const QString second = WritePicture("second.bmp", 3, 5);
  // setText does not emit editingFinished, so the new name takes effect only through the button
  // pressed next.
  form->Edit1->setText(second);
  form->PreviewButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  ASSERT_EQ(recorder.count, 2);
  EXPECT_EQ(recorder.Last().pictureWidth, 3);
  EXPECT_EQ(recorder.Last().pictureHeight, 5);
  // The form itself has loaded the new picture, so the preview and a generated path work from the
  // same one.
  EXPECT_EQ(PictureBitmap().width, 3);
  EXPECT_TRUE(form->Label3->text().startsWith("Lithophane =")) << form->Label3->text().toStdString();

  // Pressed again with nothing changed: the preview stays.
  form->PreviewButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.count, 2);

  // The file written anew (a later modification time): loaded and computed again.
  WritePicture("second.bmp", 4, 5);
  const std::string path = QFile::encodeName(second).toStdString();
  // Two writes in quick succession can get the same modification time on a file system with coarse
  // times. Moving it 2 seconds ahead makes the change certain to be seen.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 2s);
  form->PreviewButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  ASSERT_EQ(recorder.count, 3);
  // The name in the field is unchanged; the width of 4 instead of 3 proves that the file was read
  // again.
  EXPECT_EQ(recorder.Last().pictureWidth, 4);

  // A field text, when it changed.
  form->Edit7->setText("-1");
  form->PreviewButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.count, 4);
  EXPECT_EQ(recorder.Last().job.workZ, "-1");

  // A name that does not load: nothing shown, as "Generate Path" mills nothing.
  form->Edit1->setText(InFolder(dir, "missing.bmp"));
  // Emitted by hand, because setting the text from code does not emit it. This covers the other
  // way to finish a name, without the button.
  emit form->Edit1->editingFinished();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.count, 4);
  EXPECT_EQ(preview->ShownResult(), nullptr);
  EXPECT_EQ(preview->StatusLabel->text(), "Picture did not load");
  EXPECT_EQ(form->Label3->text(), "Picture did not load");
  EXPECT_FALSE(PictureLoaded());

  // An emptied field names no picture.
  form->Edit1->setText("");
  form->PreviewButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  // An empty name is told apart from one that fails to load, which has a message of its own.
  EXPECT_EQ(preview->StatusLabel->text(), "Please Choose a Picture");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewRequestTest, PicturesNotOfTheSettingsAsTheyStandAreDimmedAndNoted) {
  LoadBlankPicture(8, 6);
  Recorder recorder;
  PreviewWindow* preview = OpenPreview(&recorder);
  preview->resize(700, 500);
  ASSERT_TRUE(WaitIdle(preview));
  // One more round of events lets the layout settle before its geometry is taken for comparison.
  QCoreApplication::processEvents();
  // Reads the top left pixel of the pixmap on the label at the moment of the call, so it sees the
  // dimming that the window applied, not the computed picture.
  const auto shownGrey = [preview] { return qGray(preview->PictureLabel->pixmap().toImage().pixel(0, 0)); };
  EXPECT_EQ(shownGrey(), 200);
  EXPECT_FALSE(preview->PictureOutdated());
  EXPECT_FALSE(preview->StaleNote->isVisible());
  // Remembered so that the checks below can show that the note and the progress bar come and go
  // without moving the picture.
  const QRect area = preview->PictureArea->geometry();

  // A refused value: the pictures shown are of the settings before.
  preview->StepoverEdit->setText("abc");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_TRUE(preview->PictureOutdated());
  EXPECT_TRUE(preview->StaleNote->isVisible());
  EXPECT_EQ(preview->StaleNote->text(), "Not current: made from earlier settings");
  const int dimmed = shownGrey();
  // Dimming makes the grey lighter. The exact value is not fixed here, only kept for comparison
  // with the later dimmed state.
  EXPECT_GT(dimmed, 200);
  EXPECT_EQ(preview->TimeLabel->text(), "");

  // Under way: the old time goes, the picture stays dimmed and in place.
  recorder.holdThrough = recorder.count + 1;
  preview->StepoverEdit->setText("0.5");
  // holdThrough is one above the calls made so far, so only the next call is held, and the window
  // can be examined while it is under way.
  ASSERT_TRUE(RunUntil([&] { return recorder.count == recorder.holdThrough; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(preview->Progress->isVisible());
  EXPECT_EQ(preview->StatusLabel->text(), "Computing the preview");
  EXPECT_EQ(preview->TimeLabel->text(), "");
  EXPECT_TRUE(preview->PictureOutdated());
  EXPECT_EQ(preview->PictureArea->geometry(), area);

  // Done: current again, undimmed, the same room.
  recorder.holdThrough = 0;
  ASSERT_TRUE(WaitIdle(preview));
  QCoreApplication::processEvents();
  EXPECT_FALSE(preview->PictureOutdated());
  EXPECT_FALSE(preview->StaleNote->isVisible());
  // Back to exactly 200: the dimming is applied to what is displayed and does not remain in the
  // result.
  EXPECT_EQ(shownGrey(), 200);
  EXPECT_FALSE(preview->TimeLabel->text().isEmpty());
  EXPECT_EQ(preview->PictureArea->geometry(), area);

  // A failed computation leaves the pictures before it dimmed too.
  preview->SetComputer([](const litho::JobSettings&, const litho::PictureRaster&, const litho::MachineLimits&,
                          const std::atomic<bool>*, const std::function<void(double)>&) -> litho::PreviewResult {
    // The error's text has to appear in the status line. The return type is spelled out above
    // because a function that only throws would otherwise be taken to return nothing.
    throw litho::RunError(litho::kNotEnoughMemory);
  });
  preview->StepoverEdit->setText("0.25");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->StatusLabel->text().toStdString(), litho::kNotEnoughMemory);
  EXPECT_TRUE(preview->PictureOutdated());
  // The same grey as after the refused value: a failure and a refusal mark the old pictures alike.
  EXPECT_EQ(shownGrey(), dimmed);
}

// ----------------------------------------------------------- options line

TEST(OptionsLineText, NamesTheOptionsThatChangeTheProgramOrThePicture) {
  struct Case {
    std::function<void(litho::ToolpathOptions&)> set;
    const char* expected;
  };
  // Each case starts from default options. The names come in a fixed order and not in the order of
  // setting: with the spindle set before the tone, the line still names the tone first. A tip
  // radius or taper angle alone adds nothing, because the default cutter has no use for it.
  const Case cases[] = {
      {[](litho::ToolpathOptions&) {}, ""},
      // The machine and the texts of options not in use change no program.
      {[](litho::ToolpathOptions& o) { o.rapidRate = "900", o.acceleration = "80", o.veeAngle = "60"; }, ""},
      {[](litho::ToolpathOptions& o) { o.transmittance = "0.3", o.stockThickness = "4"; }, ""},
      {[](litho::ToolpathOptions& o) { o.stepover = "0.5"; }, "Preview options on: stepover"},
      {[](litho::ToolpathOptions& o) { o.cutter = litho::CutterKind::Vee; }, "Preview options on: V cutter"},
      {[](litho::ToolpathOptions& o) { o.spindleOn = true, o.tone = litho::ToneCurve::Light; },
       "Preview options on: light tone, spindle on"},
      {[](litho::ToolpathOptions& o) { o.autoOrient = true; }, "Preview options on: photos upright"},
      {[](litho::ToolpathOptions& o) { o.finish = litho::FinishDirection::Y; }, "Preview options on: finish along Y"},
      {[](litho::ToolpathOptions& o) { o.finish = litho::FinishDirection::XY, o.cutter = litho::CutterKind::Ball; },
       "Preview options on: ball end mill, finish along X then Y"},
      {[](litho::ToolpathOptions& o) { o.tipRadius = "0.25", o.taperAngle = "6.2"; }, ""},
      // A scallop height gives the stepover in place of the one typed.
      {[](litho::ToolpathOptions& o) { o.cutter = litho::CutterKind::Tapered, o.stepover = "0.5", o.scallop = "0.01"; },
       "Preview options on: scallop height, tapered ball end mill"},
  };
  for (const Case& c : cases) {
    litho::ToolpathOptions options;
    c.set(options);
    EXPECT_EQ(OptionsLineText(options), c.expected);
  }
}

TEST_F(PreviewRequestTest, TheMainWindowNamesTheOptionsThatAreOnInOneLine) {
  // The form has to be shown, since isVisible() is false for every child of a hidden window and
  // the later checks for visibility would fail.
  form->show();
  EXPECT_FALSE(form->OptionsLabel->isVisible());
  EXPECT_EQ(form->OptionsLabel->text(), "");

  PreviewWindow* preview = OpenPreview();
  preview->CutterBox->setCurrentIndex(2);
  // No events are handled after the change of cutter, so the line has to be updated directly by
  // the change itself.
  EXPECT_TRUE(form->OptionsLabel->isVisible());
  EXPECT_EQ(form->OptionsLabel->text(), "Preview options on: ball end mill");
  preview->RapidRateEdit->setText("900");  // the machine is not named
  EXPECT_EQ(form->OptionsLabel->text(), "Preview options on: ball end mill");

  // Every one on: still one line, clear of the controls around it.
  preview->AutoOrientBox->setChecked(true);
  preview->StepoverEdit->setText("0.5");
  preview->CutterBox->setCurrentIndex(1);
  preview->ToneBox->setCurrentIndex(1);
  preview->SpindleOnBox->setChecked(true);
  const QString all = form->OptionsLabel->text();
  // The names appear in the line's own order, although the cutter was chosen first and the upright
  // photos later.
  EXPECT_EQ(all, "Preview options on: photos upright, stepover, flat end mill, light tone, spindle on");
  const QFontMetrics metrics(form->OptionsLabel->font());
  // The width of the text is measured apart from the label's geometry, because a label can be
  // narrower than its text and cut it off.
  EXPECT_LE(metrics.horizontalAdvance(all), 561);
  EXPECT_LE(form->OptionsLabel->geometry().right(), form->GroupBox1->geometry().right());
  // The casts give the list one common element type; the three controls are of different classes
  // and the compiler could not deduce it.
  for (QWidget* w : {static_cast<QWidget*>(form->CheckBox1), static_cast<QWidget*>(form->GroupBox1),
                     static_cast<QWidget*>(form->RadioGroup1)}) {
    EXPECT_FALSE(form->OptionsLabel->geometry().intersects(w->geometry())) << w->objectName().toStdString();
  }

  // Kept with the options: shown at the next start.
  ReopenForm();
  // The reopened form is a new one and has to be shown again before its label can count as
  // visible. The line is built from the stored options, without opening the preview.
  form->show();
  EXPECT_TRUE(form->OptionsLabel->isVisible());
  EXPECT_EQ(form->OptionsLabel->text(), all);

  // All off again: hidden.
  preview = OpenPreview();
  // Each option goes back to its default. The line disappears only when the last of them is off,
  // so one left on would keep the label visible.
  preview->AutoOrientBox->setChecked(false);
  preview->StepoverEdit->setText("");
  preview->CutterBox->setCurrentIndex(0);
  preview->ToneBox->setCurrentIndex(0);
  preview->SpindleOnBox->setChecked(false);
  EXPECT_FALSE(form->OptionsLabel->isVisible());
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewRequestTest, TheAutoOrientOptionTurnsTheLoadedPhotoAndIsStored) {
  using namespace litho::exiffixture;
  const QString phone = InFolder(dir, "phone.jpg");
  // Exif orientation 6 means that the picture has to be turned a quarter clockwise to stand
  // upright, so turning it exchanges width and height.
  litho::testing::WriteFile(QFile::encodeName(phone).toStdString(),
                            WithSegment(BlocksJpeg(), ExifSegment(OrientationTiff(6))));
  ChoosePicture(phone);
  ASSERT_TRUE(PictureLoaded());
  // With the option off the picture keeps the sides as stored in the file, 48 by 32, whatever its
  // orientation tag says.
  EXPECT_EQ(PictureBitmap().width, 48);
  EXPECT_EQ(PictureBitmap().height, 32);

  Recorder recorder;
  PreviewWindow* preview = OpenPreview(&recorder);
  EXPECT_EQ(preview->AutoOrientBox->text(), "Turn phone photos upright");
  EXPECT_FALSE(preview->AutoOrientBox->isChecked());
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(recorder.Last().pictureWidth, 48);

  preview->AutoOrientBox->setChecked(true);
  // At once: "Generate Path" mills the photo upright.
  EXPECT_TRUE(form->PathOptions().autoOrient);
  // Checked before any events are handled: the form has turned its picture within the click, so a
  // path generated at once would already use it.
  EXPECT_EQ(PictureBitmap().width, 32);
  EXPECT_EQ(PictureBitmap().height, 48);
  ASSERT_TRUE(WaitIdle(preview));
  // A turned picture is a different picture, so a new computation has to follow and receive it
  // with its sides exchanged.
  EXPECT_EQ(recorder.Last().pictureWidth, 32);
  EXPECT_EQ(recorder.Last().pictureHeight, 48);
  EXPECT_TRUE(recorder.Last().job.toolpath.autoOrient);

  ReopenForm();
  EXPECT_NE(litho::testing::ReadFile(SettingsPath()).find("\nAutoOrient=1\n"), std::string::npos);
  EXPECT_TRUE(form->PathOptions().autoOrient);
  // No picture is loaded in the reopened form; the check box takes its state from the stored
  // option alone.
  EXPECT_TRUE(OpenPreview()->AutoOrientBox->isChecked());
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace litho::app
