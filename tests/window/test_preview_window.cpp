// The preview window: opened by PreviewButton, computing on a worker thread
// from the main window's job and its own options, a newer change cancelling
// an older computation; its options kept in the settings file and used by
// "Generate Path".

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>

#include "app/preview_window.h"
#include "pictures.h"
#include "parameters/option_values.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

using namespace std::chrono_literals;

// A computation in place of the engine's: it keeps every job it is given,
// reports half way, and the calls up to number `holdThrough` wait until they
// are cancelled.
// Each result's pictures are one sample high and as wide as the number of
// the call (1 for the first), so the one shown tells which call made it.
struct FakeComputer {
  std::mutex mutex;
  std::vector<litho::JobSettings> jobs;
  std::atomic<int> holdThrough{0};
  std::atomic<int> calls{0};
  std::atomic<int> sawCancel{0};

  PreviewWindow::Computer Function() {
    return [this](const litho::JobSettings& job, const litho::PictureRaster&, const litho::MachineLimits&,
                  const std::atomic<bool>* cancelled, const std::function<void(double)>& progress) {
      const int call = ++calls;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(job);
      }
      if (progress) progress(0.5);
      for (int i = 0; call <= holdThrough && i < 20000; ++i) {
        if (cancelled && *cancelled) {
          ++sawCancel;
          throw litho::PreviewCancelled{};
        }
        std::this_thread::sleep_for(1ms);
      }
      litho::PreviewResult result;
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

  litho::JobSettings LastJob() {
    const std::lock_guard<std::mutex> lock(mutex);
    return jobs.empty() ? litho::JobSettings{} : jobs.back();
  }
};

class PreviewTest : public FormTest {
 protected:
  // Opens the preview window; `fake` (when given) computes in place of the
  // engine from the first computation on.
  PreviewWindow* OpenPreview(FakeComputer* fake = nullptr) {
    form->PreviewButton->click();
    PreviewWindow* preview = form->Preview();
    if (preview && fake) preview->SetComputer(fake->Function());
    return preview;
  }

  // Lets the event loop run until `done` holds (at most 20 s).
  template <typename Condition>
  static bool RunUntil(Condition done) {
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

  litho::testing::TempFolder dir;
};

TEST_F(PreviewTest, PreviewButtonSitsBetweenCloseAndHelpInPlaceAndTabOrder) {
  EXPECT_EQ(form->PreviewButton->text(), "Preview");
  EXPECT_EQ(form->PreviewButton->geometry(), QRect(324, 472, 75, 25));
  EXPECT_EQ(form->PreviewButton->parentWidget(), form->ClientArea());
  EXPECT_FALSE(form->PreviewButton->autoDefault());
  // A run takes no input while it works, so the button stays out of its lock.
  EXPECT_FALSE(form->RunLockedControls().contains(form->PreviewButton));

  form->show();
  QApplication::setActiveWindow(form.get());
  form->CloseButton->setFocus(Qt::TabFocusReason);
  const auto press = [](Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Tab, modifiers);
    QApplication::sendEvent(QApplication::focusWidget(), &event);
    return QApplication::focusWidget()->objectName();
  };
  EXPECT_EQ(press(Qt::NoModifier), "PreviewButton");
  EXPECT_EQ(press(Qt::NoModifier), "HelpButton");
  EXPECT_EQ(press(Qt::ShiftModifier), "PreviewButton");
  EXPECT_EQ(press(Qt::ShiftModifier), "CloseButton");
}

TEST_F(PreviewTest, OpensAWindowOfItsOwnThatComputesThePicturesAndTheTime) {
  LoadBlankPicture(40, 30);
  PreviewWindow* preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isWindow());
  EXPECT_TRUE(preview->isVisible());
  EXPECT_TRUE(preview->Busy());
  ASSERT_TRUE(WaitIdle(preview));

  ASSERT_NE(preview->ShownResult(), nullptr);
  EXPECT_EQ(preview->ComputationsStarted(), 1);
  EXPECT_TRUE(preview->TimeLabel->text().startsWith("Machining time about")) << preview->TimeLabel->text().toStdString();
  EXPECT_EQ(preview->StatusLabel->text(), "");
  EXPECT_FALSE(preview->Progress->isVisible());
  EXPECT_TRUE(dialogs.boxes.empty());

  // 1:1 shows each sample as a pixel, scrolling when larger; fit keeps the
  // whole picture in sight.
  const litho::PreviewResult& shown = *preview->ShownResult();
  preview->ActualSizeButton->click();
  EXPECT_EQ(preview->PictureLabel->pixmap().size(), QSize(shown.backlit.width, shown.backlit.height));
  preview->ReliefButton->click();
  EXPECT_EQ(preview->PictureLabel->pixmap().size(), QSize(shown.relief.width, shown.relief.height));
  preview->FitButton->click();
  QCoreApplication::processEvents();  // the scroll area settles its new layout
  const QSize fitted = preview->PictureLabel->pixmap().size();
  const QSize room = preview->PictureArea->viewport()->size();
  EXPECT_TRUE(fitted.width() == room.width() || fitted.height() == room.height())
      << fitted.width() << "x" << fitted.height() << " in " << room.width() << "x" << room.height();
  EXPECT_LE(fitted.width(), room.width());
  EXPECT_LE(fitted.height(), room.height());

  // A second press brings back the same window.
  form->PreviewButton->click();
  EXPECT_EQ(form->Preview(), preview);
}

TEST_F(PreviewTest, WithoutAPictureTheStatusLineAsksForOne) {
  FakeComputer fake;
  PreviewWindow* preview = OpenPreview(&fake);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->StatusLabel->text(), "Please Choose a Picture");
  EXPECT_EQ(preview->ComputationsStarted(), 0);
  EXPECT_EQ(fake.calls, 0);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewTest, BadValuesShowTheirRefusalInTheStatusLineAndComputeNothing) {
  struct Case {
    int cutter;  // item of CutterBox
    int tone;    // item of ToneBox
    const char* stepover;
    const char* angle;
    const char* stock;
    const char* transmittance;
    const char* refusal;  // nullptr: computed
  };
  const Case cases[] = {
      {0, 0, "abc", "90", "", "0.5", litho::kStepoverRefused},
      {0, 0, "0", "90", "", "0.5", litho::kStepoverRefused},
      {0, 0, "-1", "90", "", "0.5", litho::kStepoverRefused},
      {3, 0, "", "180", "", "0.5", litho::kVeeAngleRefused},
      {3, 0, "", "x", "", "0.5", litho::kVeeAngleRefused},
      {1, 0, "", "180", "", "0.5", nullptr},  // the angle of a flat cutter is not read
      {0, 1, "", "90", "", "1", litho::kTransmittanceRefused},
      {0, 1, "", "90", "", "0", litho::kTransmittanceRefused},
      {0, 1, "", "90", "2.5", "0.5", litho::kStockThicknessRefused},  // not above the depth, 2.5
      {0, 0, "", "90", "2.5", "7", nullptr},  // linear tone: neither is read
      {2, 1, "0.5", "90", "3", "0.4", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal ? c.refusal : "computed");
    NewForm();
    LoadBlankPicture(8, 6);
    FakeComputer fake;
    PreviewWindow* preview = OpenPreview(&fake);
    preview->CutterBox->setCurrentIndex(c.cutter);
    preview->ToneBox->setCurrentIndex(c.tone);
    preview->StepoverEdit->setText(c.stepover);
    preview->VeeAngleEdit->setText(c.angle);
    preview->StockThicknessEdit->setText(c.stock);
    preview->TransmittanceEdit->setText(c.transmittance);
    ASSERT_TRUE(WaitIdle(preview));
    if (c.refusal) {
      EXPECT_EQ(preview->StatusLabel->text().toStdString(), std::string(c.refusal).substr(0, std::string(c.refusal).find('\n')));
      EXPECT_EQ(fake.calls, 0);
      EXPECT_EQ(preview->TimeLabel->text(), "");
    } else {
      EXPECT_EQ(preview->StatusLabel->text(), "");
      EXPECT_EQ(fake.calls, 1);
    }
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

TEST_F(PreviewTest, OptionsAndTheMainWindowsFieldsReachTheComputation) {
  LoadBlankPicture(8, 6);
  FakeComputer fake;
  PreviewWindow* preview = OpenPreview(&fake);
  ASSERT_TRUE(WaitIdle(preview));
  ASSERT_EQ(fake.calls, 1);
  EXPECT_EQ(fake.LastJob().toolpath, litho::ToolpathOptions{});
  EXPECT_EQ(preview->StepoverTitle->text(), "Stepover (mm)");

  // Changes made together are computed once.
  preview->StepoverEdit->setText("0.5");
  preview->CutterBox->setCurrentIndex(2);
  preview->SpindleOnBox->setChecked(true);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(fake.calls, 2);
  litho::ToolpathOptions expected;
  expected.stepover = "0.5";
  expected.cutter = litho::CutterKind::Ball;
  expected.spindleOn = true;
  EXPECT_EQ(fake.LastJob().toolpath, expected);
  EXPECT_EQ(form->PathOptions(), expected);

  preview->CutterBox->setCurrentIndex(3);
  preview->VeeAngleEdit->setText("60");
  preview->ToneBox->setCurrentIndex(1);
  preview->StockThicknessEdit->setText("3.5");
  preview->TransmittanceEdit->setText("0.25");
  ASSERT_TRUE(WaitIdle(preview));
  expected.cutter = litho::CutterKind::Vee;
  expected.veeAngle = "60";
  expected.tone = litho::ToneCurve::Light;
  expected.stockThickness = "3.5";
  expected.transmittance = "0.25";
  EXPECT_EQ(fake.LastJob().toolpath, expected);
  EXPECT_TRUE(preview->VeeAngleEdit->isEnabled());
  EXPECT_TRUE(preview->TransmittanceEdit->isEnabled());

  // The main window's fields and choices as they stand.
  form->Edit3->setText("2");
  form->RadioButton2->setChecked(true);
  form->CheckBox1->setChecked(false);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(fake.calls, 4);
  EXPECT_EQ(fake.LastJob().toolDiameter, "2");
  EXPECT_FALSE(fake.LastJob().widthSpecified);
  EXPECT_FALSE(fake.LastJob().allowRapidTraverse);
  EXPECT_EQ(fake.LastJob().toolpath, expected);
  form->RadioGroup1->Item(1)->click();  // nine fields converted, one computation
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(fake.calls, 5);
  EXPECT_TRUE(fake.LastJob().inches);
  EXPECT_EQ(fake.LastJob().toolDiameter, "0.0787");
  EXPECT_EQ(preview->StepoverTitle->text(), "Stepover (in)");
  EXPECT_EQ(preview->StockThicknessTitle->text(), "Stock Thickness (in)");

  // A hidden window computes nothing until it is shown again.
  preview->close();
  form->Edit3->setText("0.1");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(fake.calls, 5);
  form->PreviewButton->click();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(fake.calls, 6);
  EXPECT_EQ(fake.LastJob().toolDiameter, "0.1");
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The tapered cutter's fields are enabled with it alone; a scallop height,
// when filled, gives the stepover, and the stepover field waits greyed.
TEST_F(PreviewTest, TaperedCutterAndScallopHeightFields) {
  LoadBlankPicture(8, 6);
  FakeComputer fake;
  PreviewWindow* preview = OpenPreview(&fake);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_FALSE(preview->TipRadiusEdit->isEnabled());
  EXPECT_FALSE(preview->TaperAngleEdit->isEnabled());
  EXPECT_TRUE(preview->ScallopEdit->isEnabled());
  EXPECT_TRUE(preview->StepoverEdit->isEnabled());
  EXPECT_EQ(preview->TipRadiusTitle->text(), "Tip Radius (mm)");
  EXPECT_EQ(preview->ScallopTitle->text(), "Scallop Height (mm)");

  preview->StepoverEdit->setText("0.5");
  preview->CutterBox->setCurrentIndex(4);
  preview->TipRadiusEdit->setText("0.25");
  preview->TaperAngleEdit->setText("6.2");
  preview->ScallopEdit->setText("0.005");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->CutterBox->currentText(), "Tapered ball end mill");
  EXPECT_TRUE(preview->TipRadiusEdit->isEnabled());
  EXPECT_TRUE(preview->TaperAngleEdit->isEnabled());
  EXPECT_FALSE(preview->StepoverEdit->isEnabled());
  litho::ToolpathOptions expected;
  expected.stepover = "0.5";
  expected.cutter = litho::CutterKind::Tapered;
  expected.tipRadius = "0.25";
  expected.taperAngle = "6.2";
  expected.scallop = "0.005";
  EXPECT_EQ(fake.LastJob().toolpath, expected);
  EXPECT_EQ(form->PathOptions(), expected);

  preview->ScallopEdit->setText("");
  EXPECT_TRUE(preview->StepoverEdit->isEnabled());
  preview->CutterBox->setCurrentIndex(2);
  EXPECT_FALSE(preview->TipRadiusEdit->isEnabled());
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The list of cutters is "None" and the family, each item choosing its
// shape and greying the numbers it does not take.
TEST_F(PreviewTest, TheCutterListIsTheFamily) {
  LoadBlankPicture(8, 6);
  FakeComputer fake;
  PreviewWindow* preview = OpenPreview(&fake);
  ASSERT_EQ(preview->CutterBox->count(), litho::CutterChoiceCount());
  for (int i = 0; i < preview->CutterBox->count(); ++i) {
    EXPECT_EQ(preview->CutterBox->itemText(i), QString::fromUtf8(litho::CutterChoiceLabel(i)));
    preview->CutterBox->setCurrentIndex(i);
    const litho::CutterChoice chosen = form->PathOptions().cutter;
    EXPECT_EQ(chosen, litho::CutterChoiceAt(i)) << i;
    EXPECT_EQ(preview->VeeAngleEdit->isEnabled(),
              chosen && litho::ShapeInfo(*chosen).Uses(litho::CutterParameter::VeeAngle)) << i;
    EXPECT_EQ(preview->TipRadiusEdit->isEnabled(),
              chosen && litho::ShapeInfo(*chosen).Uses(litho::CutterParameter::TipRadius)) << i;
  }
  ASSERT_TRUE(WaitIdle(preview));
}

TEST_F(PreviewTest, ANewerChangeCancelsTheComputationUnderWayAndItsResultIsShown) {
  LoadBlankPicture(8, 6);
  FakeComputer fake;
  fake.holdThrough = 1;
  PreviewWindow* preview = OpenPreview(&fake);
  // Under way: the progress bar follows it and the window answers.
  ASSERT_TRUE(RunUntil([&] { return preview->Progress->value() == 500; }));
  EXPECT_TRUE(preview->Progress->isVisible());
  EXPECT_EQ(preview->StatusLabel->text(), "Computing the preview");
  EXPECT_EQ(fake.calls, 1);

  // The next computation ends at once.
  preview->StepoverEdit->setText("0.5");
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(fake.sawCancel, 1);
  EXPECT_EQ(fake.calls, 2);
  ASSERT_NE(preview->ShownResult(), nullptr);
  EXPECT_EQ(preview->ShownResult()->backlit.width, 2);  // the second call's
  EXPECT_EQ(preview->StatusLabel->text(), "");
  EXPECT_FALSE(preview->Progress->isVisible());
  EXPECT_EQ(preview->TimeLabel->text().toStdString(), litho::MachiningTimeText(preview->ShownResult()->time, '.'));

  // A refused value cancels the computation under way too.
  fake.holdThrough = 3;
  preview->StepoverEdit->setText("0.25");
  ASSERT_TRUE(RunUntil([&] { return fake.calls == 3; }));
  preview->StepoverEdit->setText("x");
  ASSERT_TRUE(WaitIdle(preview));
  ASSERT_TRUE(RunUntil([&] { return fake.sawCancel == 2; }));
  EXPECT_EQ(preview->StatusLabel->text().toStdString(), "Stepover must be a number greater than 0");
  EXPECT_EQ(preview->ShownResult()->backlit.width, 2);
  form.reset();  // before the computation it used goes
}

TEST_F(PreviewTest, ClosingTheWindowsWhileAComputationRunsCancelsIt) {
  LoadBlankPicture(8, 6);
  FakeComputer fake;
  fake.holdThrough = 100;
  PreviewWindow* preview = OpenPreview(&fake);
  ASSERT_TRUE(RunUntil([&] { return fake.calls == 1; }));
  preview->close();  // the preview alone
  ASSERT_TRUE(RunUntil([&] { return fake.sawCancel == 1; }));
  EXPECT_FALSE(preview->Busy());

  form->PreviewButton->click();
  ASSERT_TRUE(RunUntil([&] { return fake.calls == 2; }));
  form->show();
  form->CloseButton->click();  // the main window closes its preview
  EXPECT_FALSE(preview->isVisible());
  ASSERT_TRUE(RunUntil([&] { return fake.sawCancel == 2; }));

  form->PreviewButton->click();
  ASSERT_TRUE(RunUntil([&] { return fake.calls == 3; }));
  form.reset();  // gone at once, its computation waited for
  EXPECT_EQ(fake.sawCancel, 3);
  QCoreApplication::processEvents();  // the finished computation's news finds no window
  EXPECT_TRUE(dialogs.boxes.empty());
}

// ------------------------------------------------------------ generation

class PreviewGenerationTest : public PreviewTest {
 protected:
  // A small picture file chosen with PictureButton; the output is proposed
  // beside it.
  std::string ChoosePicture() {
    std::vector<std::vector<uint32_t>> rows(4, std::vector<uint32_t>(5, MakeColour(200, 200, 200)));
    rows[1][2] = MakeColour(0, 0, 0);
    const QString picture = InFolder(dir, "pic.bmp");
    litho::testing::WriteFile(QFile::encodeName(picture).toStdString(),
                              litho::testing::Bitmap24(litho::testing::Picture(rows)));
    dialogs.fileAnswers.push_back(picture);
    form->PictureButton->click();
    EXPECT_TRUE(PictureLoaded());
    return dir.File("pic.nc");
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(PreviewGenerationTest, GeneratePathUsesTheOptionsOfThePreview) {
  // With the options left alone: no spindle commands.
  std::string output = ChoosePicture();
  form->GenerateButton->click();
  ASSERT_TRUE(dialogs.boxes.empty());
  const std::vector<std::string> plain = Lines(litho::testing::ReadFile(output));
  ASSERT_FALSE(plain.empty());
  for (const std::string& line : plain) {
    EXPECT_NE(line, "M3");
    EXPECT_NE(line, "M5");
  }
  std::filesystem::remove(output);

  FakeComputer fake;
  PreviewWindow* preview = OpenPreview(&fake);
  preview->SpindleOnBox->setChecked(true);
  ASSERT_TRUE(WaitIdle(preview));
  // A picture chosen while the preview is open is computed afresh.
  const int computed = fake.calls;
  ChoosePicture();
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(fake.calls, computed + 1);
  form->GenerateButton->click();
  ASSERT_TRUE(dialogs.boxes.empty());
  const std::vector<std::string> lines = Lines(litho::testing::ReadFile(output));
  // The same program with M3 and the wait for the spindle's speed after the
  // tool line, and M5 before the end.
  std::vector<std::string> expected;
  for (const std::string& line : plain) {
    if (line == "M30") expected.push_back("M5");
    expected.push_back(line);
    if (line == "T0 S1000") {
      expected.insert(expected.end(), {"M3", "(Wait for the spindle to come up to speed)", "G4 P3"});
    }
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "M3"), lines.end());
  // The header records the option; past it, the program is the plain one
  // with the two commands added.
  const auto body = [](const std::vector<std::string>& l) {
    return std::vector<std::string>(std::find(l.begin(), l.end(), "T0 S1000"), l.end());
  };
  EXPECT_EQ(body(lines), body(expected));
  std::filesystem::remove(output);

  // A refused option stops "Generate Path" as the command line's refusals do.
  preview->StepoverEdit->setText("abc");
  form->GenerateButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, litho::kStepoverRefused);
  EXPECT_EQ(dialogs.boxes[0].caption, "Warning");
  EXPECT_FALSE(std::filesystem::exists(output));
}

// --------------------------------------------------------------- settings

class PreviewSettingsTest : public PreviewTest {
 protected:
  void StartWithSettings(const std::string& text) {
    form.reset();
    litho::testing::WriteFile(SettingsPath(), text);
    ReopenForm();
  }
  std::string Saved() { return litho::testing::ReadFile(SettingsPath()); }
};

TEST_F(PreviewSettingsTest, ChangedOptionsAreStoredInTheirSectionAndComeBack) {
  PreviewWindow* preview = OpenPreview();
  preview->StepoverEdit->setText("0.5");
  preview->CutterBox->setCurrentIndex(3);
  preview->VeeAngleEdit->setText("60");
  preview->ToneBox->setCurrentIndex(1);
  preview->StockThicknessEdit->setText("3,5");
  preview->TransmittanceEdit->setText("0.4");
  preview->SpindleOnBox->setChecked(true);
  ReopenForm();

  const std::string saved = Saved();
  const std::string section =
      "\n[Toolpath Options]\nStepover=0.5\nCutter=vee\nVeeAngle=60\nTone=light\nStockThickness=3,5\n"
      "Transmittance=0.4\nSpindleOn=1\nAutoOrient=0\nRapidRate=\nAcceleration=\nSpindleDelay=3\n"
      "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n";
  ASSERT_GE(saved.size(), section.size());
  EXPECT_EQ(saved.substr(saved.size() - section.size()), section);
  EXPECT_EQ(saved.rfind("[Lithophane]\n", 0), 0u);  // the twelve keys first, as before

  litho::ToolpathOptions expected;
  expected.stepover = "0.5";
  expected.cutter = litho::CutterKind::Vee;
  expected.veeAngle = "60";
  expected.tone = litho::ToneCurve::Light;
  expected.stockThickness = "3,5";
  expected.transmittance = "0.4";
  expected.spindleOn = true;
  EXPECT_EQ(form->PathOptions(), expected);
  preview = OpenPreview();
  EXPECT_EQ(preview->StepoverEdit->text(), "0.5");
  EXPECT_EQ(preview->CutterBox->currentIndex(), 3);
  EXPECT_EQ(preview->VeeAngleEdit->text(), "60");
  EXPECT_EQ(preview->ToneBox->currentIndex(), 1);
  EXPECT_EQ(preview->StockThicknessEdit->text(), "3,5");
  EXPECT_EQ(preview->TransmittanceEdit->text(), "0.4");
  EXPECT_TRUE(preview->SpindleOnBox->isChecked());

  // Back to the defaults: the section says so.
  preview->StepoverEdit->setText("");
  preview->CutterBox->setCurrentIndex(0);
  preview->VeeAngleEdit->setText("90");
  preview->ToneBox->setCurrentIndex(0);
  preview->StockThicknessEdit->setText("");
  preview->TransmittanceEdit->setText("0.5");
  preview->SpindleOnBox->setChecked(false);
  ReopenForm();
  EXPECT_EQ(form->PathOptions(), litho::ToolpathOptions{});
  const std::string defaults =
      "\n[Toolpath Options]\nStepover=\nCutter=none\nVeeAngle=90\nTone=linear\nStockThickness=\n"
      "Transmittance=0.5\nSpindleOn=0\nAutoOrient=0\nRapidRate=\nAcceleration=\nSpindleDelay=3\n"
      "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n";
  EXPECT_EQ(Saved().substr(Saved().size() - defaults.size()), defaults);
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(PreviewSettingsTest, OptionsLeftAloneLeaveTheFileAsItWas) {
  // No section: opening the preview and closing writes none.
  OpenPreview();
  form.reset();
  EXPECT_EQ(Saved().find("Toolpath"), std::string::npos);

  // A section with a word the window does not know and bytes of another
  // encoding: shown as the default and as characters, kept byte for byte.
  const std::string section = "[Toolpath Options]\nCutter=banana\nStepover=0.5\xB5\nTone=light\nSpindleOn=1\n";
  StartWithSettings(section);
  EXPECT_EQ(form->PathOptions().cutter, std::nullopt);
  EXPECT_EQ(form->PathOptions().tone, litho::ToneCurve::Light);
  EXPECT_EQ(form->PathOptions().stepover, "0.5\xB5");
  EXPECT_TRUE(form->PathOptions().spindleOn);
  PreviewWindow* preview = OpenPreview();
  EXPECT_EQ(preview->CutterBox->currentIndex(), 0);
  ReopenForm();
  const std::string saved = Saved();
  EXPECT_EQ(saved.substr(0, section.size()), section);
  EXPECT_EQ(saved.find("Toolpath", section.size()), std::string::npos);

  // Another option changed: the unknown word gives way to the one shown;
  // the text left alone keeps its bytes.
  preview = OpenPreview();
  preview->SpindleOnBox->setChecked(false);
  ReopenForm();
  const std::string rewritten =
      "[Toolpath Options]\nCutter=none\nStepover=0.5\xB5\nTone=light\nSpindleOn=0\nVeeAngle=90\n"
      "StockThickness=\nTransmittance=0.5\nAutoOrient=0\nRapidRate=\nAcceleration=\nSpindleDelay=3\n"
      "Gamma=2.2\nContrast=1\nBrightness=0\nStripSteps=10\nFinish=x\n\n[Lithophane]\n";
  EXPECT_EQ(Saved().substr(0, rewritten.size()), rewritten);
  EXPECT_TRUE(dialogs.boxes.empty());
}

// Roughing on with the box (a diameter filled in when none is typed), its
// fields read while it is on and greyed while it is off; off again, no
// roughing reaches the computation, and the main window's line says so.
TEST_F(PreviewTest, TheRoughingControlsReachTheComputation) {
  LoadBlankPicture(8, 6);
  FakeComputer fake;
  PreviewWindow* preview = OpenPreview(&fake);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_FALSE(preview->RoughingBox->isChecked());
  for (QLineEdit* field : {preview->RoughDiameterEdit, preview->RoughStepoverEdit, preview->RoughDepthOfCutEdit,
                           preview->StockToLeaveEdit}) {
    EXPECT_FALSE(field->isEnabled());
  }
  EXPECT_EQ(preview->RoughDiameterTitle->text(), "Roughing Diameter (mm)");
  EXPECT_EQ(preview->StockToLeaveTitle->text(), "Stock to Leave (mm)");
  preview->RoughingBox->setChecked(true);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_EQ(preview->RoughDiameterEdit->text(), "6");
  EXPECT_TRUE(preview->StockToLeaveEdit->isEnabled());
  EXPECT_EQ(fake.LastJob().toolpath.roughDiameter, "6");
  preview->RoughDiameterEdit->setText("4");
  preview->RoughStepoverEdit->setText("1.5");
  preview->RoughDepthOfCutEdit->setText("0.8");
  preview->StockToLeaveEdit->setText("0.2");
  ASSERT_TRUE(WaitIdle(preview));
  litho::ToolpathOptions expected;
  expected.roughDiameter = "4";
  expected.roughStepover = "1.5";
  expected.roughDepthOfCut = "0.8";
  expected.stockToLeave = "0.2";
  EXPECT_EQ(fake.LastJob().toolpath, expected);
  EXPECT_EQ(form->PathOptions(), expected);
  EXPECT_EQ(OptionsLineText(expected), "Preview options on: roughing");
  preview->RoughingBox->setChecked(false);
  ASSERT_TRUE(WaitIdle(preview));
  EXPECT_TRUE(fake.LastJob().toolpath.roughDiameter.empty());
  EXPECT_FALSE(litho::UsesToolpathOptions(fake.LastJob().toolpath));
  EXPECT_FALSE(preview->RoughDiameterEdit->isEnabled());
  EXPECT_EQ(preview->RoughDiameterEdit->text(), "4");  // kept for the box's next turn
  EXPECT_TRUE(dialogs.boxes.empty());
}

// The finishing direction: a choice of its own, stored as its word and
// shown again; a word the window does not know shows as along X and is kept
// until an option changes.
TEST_F(PreviewSettingsTest, TheFinishingDirectionIsChosenStoredAndShownAgain) {
  PreviewWindow* preview = OpenPreview();
  ASSERT_EQ(preview->FinishBox->count(), 3);
  EXPECT_EQ(preview->FinishBox->currentIndex(), 0);
  preview->FinishBox->setCurrentIndex(1);
  EXPECT_EQ(form->PathOptions().finish, litho::FinishDirection::Y);
  EXPECT_EQ(form->OptionsLabel->text(), "Preview options on: finish along Y");
  preview->FinishBox->setCurrentIndex(2);
  EXPECT_EQ(form->PathOptions().finish, litho::FinishDirection::XY);
  ReopenForm();
  EXPECT_NE(Saved().find("\nFinish=xy\n"), std::string::npos);
  EXPECT_EQ(form->PathOptions().finish, litho::FinishDirection::XY);
  EXPECT_EQ(OpenPreview()->FinishBox->currentIndex(), 2);

  const std::string section = "[Toolpath Options]\nFinish=diagonal\n";
  StartWithSettings(section);
  EXPECT_EQ(form->PathOptions().finish, litho::FinishDirection::X);
  EXPECT_EQ(OpenPreview()->FinishBox->currentIndex(), 0);
  ReopenForm();
  EXPECT_EQ(Saved().substr(0, section.size()), section);
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace litho::app
