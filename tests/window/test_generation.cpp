// "Generate Path": the refusals before a run, and whole runs from the button
// to the file, watching the status line, the lock of the controls and the
// cursor.

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFile>

#include "pictures.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

const char* const kLockOrder[] = {"GenerateButton", "PictureButton", "NewGCodeButton", "HelpButton",
                                  "CloseButton",    "Edit1",         "Edit2",          "Edit3",
                                  "Edit4",          "Edit5",         "Edit6",          "Edit7",
                                  "Edit8",          "Edit9",         "Edit10",         "Edit11",
                                  "RadioGroup1",    "RadioButton1",  "RadioButton2"};

// Watches the window while it runs: what is painted (each new status text,
// and GenerateButton as it turns disabled and enabled), the controls as they
// are disabled and enabled, and the window's state at each status.
class RunWatcher : public QObject {
 public:
  explicit RunWatcher(TLithophaneForm& form) : form_(form) {
    for (QWidget* w : form.ClientArea()->findChildren<QWidget*>()) {
      if (!w->objectName().isEmpty()) w->installEventFilter(this);
    }
  }

  struct Phase {
    QString status;
    bool locked;  // the 19 controls disabled and CheckBox1 enabled
    bool busyCursor;
  };
  std::vector<Phase> phases;  // each new status text as painted
  QStringList painted;        // status texts and "GenerateButton disabled/enabled", in paint order
  QStringList enabledChanges; // "-Name" when disabled, "+Name" when enabled

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) {
      auto* w = static_cast<QWidget*>(watched);
      enabledChanges << (w->isEnabled() ? "+" : "-") + w->objectName();
    }
    if (event->type() != QEvent::Paint) return false;
    if (watched == form_.Label3) {
      const QString status = form_.Label3->text();
      if (phases.empty() || phases.back().status != status) {
        bool locked = form_.CheckBox1->isEnabled();
        for (QWidget* w : form_.RunLockedControls()) locked = locked && !w->isEnabled();
        phases.push_back({status, locked, form_.cursor().shape() == Qt::WaitCursor});
        painted << status;
      }
    }
    if (watched == form_.GenerateButton) {
      const QString state = form_.GenerateButton->isEnabled() ? "GenerateButton enabled" : "GenerateButton disabled";
      if (painted.isEmpty() || painted.back() != state) painted << state;
    }
    return false;
  }

 private:
  TLithophaneForm& form_;
};

class GenerationTest : public FormTest {
 protected:
  QString Path(const QString& relative) const { return InFolder(dir, relative); }

  // A small picture file, chosen with PictureButton: the output name is then
  // proposed beside it.
  void ChooseBitmap(const QString& relative, QColor colour) {
    std::vector<std::vector<uint32_t>> rows(6, std::vector<uint32_t>(8, 0));
    for (int y = 1; y < 5; ++y) {
      for (int x = 2; x < 8; ++x) rows[y][x] = MakeColour(colour.red(), colour.green(), colour.blue());
    }
    litho::testing::WriteFile(QFile::encodeName(Path(relative)).toStdString(),
                              litho::testing::Bitmap24(litho::testing::Picture(rows)));
    dialogs.fileAnswers.push_back(Path(relative));
    form->PictureButton->click();
    ASSERT_TRUE(PictureLoaded());
  }

  void ExpectUnlocked() {
    for (QWidget* w : form->RunLockedControls()) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form->CheckBox1->isEnabled());
  }

  litho::testing::TempFolder dir;
};

TEST_F(GenerationTest, RefusalsShowAWarningAndAbort) {
  struct Case {
    const char* picture;  // relative to the folder when it starts with '@'
    const char* output;
    bool loaded;
    bool pictureExists;
    bool outputExists;
    const char* text;
  };
  const Case cases[] = {
      {"", "@out.nc", true, false, false, "Need two file names\n\nConversion Aborted."},
      {"@pic.bmp", "", true, true, false, "Need two file names\n\nConversion Aborted."},
      {"", "", false, false, false, "Need two file names\n\nConversion Aborted."},
      {"C:\\Pic.bmp", "c:\\pic.BMP", true, false, false, "Both file names the same\n\nConversion Aborted."},
      {"  ", "  ", false, false, false, "Both file names the same\n\nConversion Aborted."},
      {"@pic.bmp", "@pic.nc", false, true, false, "Please Choose a Picture\n\nConversion Aborted."},
      {"@pic.bmp", "@pic.nc", true, true, true,
       "An existing converted file will get overwritten.\n\nPlease delete file or change converted file name"},
      {"@pic.bmp", "@pic.nc", true, false, false, "The picture file does not exist.\n\nPlease check"},
      {"@pic.bmp", "@pic.nc", true, false, true, "The picture file does not exist.\n\nPlease check"},
  };
  const auto name = [this](const char* text) {
    return text[0] == '@' ? Path(text + 1) : QString::fromLatin1(text);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NewForm();
    QFile::remove(Path("pic.bmp"));
    QFile::remove(Path("pic.nc"));
    if (c.pictureExists) QFile(Path("pic.bmp")).open(QIODevice::WriteOnly);
    if (c.outputExists) QFile(Path("pic.nc")).open(QIODevice::WriteOnly);
    if (c.loaded) LoadBlankPicture(4, 3);
    form->Edit1->setText(name(c.picture));
    form->Edit2->setText(name(c.output));
    form->Label3->setText("before");
    bool unlockedDuringBox = false;
    QString statusDuringBox;
    dialogs.onBox = [&](const ScriptedDialogs::Box&) {
      unlockedDuringBox = form->GenerateButton->isEnabled() && form->Edit1->isEnabled();
      statusDuringBox = form->Label3->text();
    };

    form->GenerateButton->click();

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, c.text);
    EXPECT_EQ(dialogs.boxes[0].caption, "Warning");
    EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);
    EXPECT_TRUE(unlockedDuringBox);
    EXPECT_EQ(statusDuringBox, "before");  // the status changes after the box
    EXPECT_EQ(form->Label3->text(), "Conversion Aborted");
    ExpectUnlocked();
    EXPECT_EQ(QFile(Path("pic.nc")).exists(), c.outputExists);
  }
}

TEST_F(GenerationTest, AWholeRunFromTheButtonToTheFile) {
  ChooseBitmap("pic.bmp", QColor(255, 255, 255));
  ASSERT_EQ(form->Edit2->text(), Path("pic.nc"));
  ShowForm();
  form->setCursor(Qt::CrossCursor);
  RunWatcher watcher(*form);

  form->GenerateButton->click();

  EXPECT_TRUE(dialogs.boxes.empty());
  QFile output(Path("pic.nc"));
  ASSERT_TRUE(output.open(QIODevice::ReadOnly));
  const QByteArray program = output.readAll();
  const qsizetype lines = program.count("\r\n");
  EXPECT_GT(lines, 22);
  EXPECT_EQ(program.count('\n'), lines);  // every line ends in CR LF
  EXPECT_TRUE(program.endsWith("M30\r\n"));
  const QString finished = QString("Finished, %1 Lines of G Code saved.").arg(lines);
  EXPECT_EQ(form->Label3->text(), finished);

  // The lock, each phase and the unlock were painted at once, without
  // waiting for the event loop; each phase while the window was locked under
  // the busy cursor.
  EXPECT_EQ(watcher.painted, QStringList({"GenerateButton disabled", "Checking max brightness values",
                                           "Writing toolpath", "Saving File", "Clearing Memory", finished,
                                           "GenerateButton enabled"}));
  for (const RunWatcher::Phase& phase : watcher.phases) {
    EXPECT_TRUE(phase.locked) << phase.status.toStdString();
    EXPECT_TRUE(phase.busyCursor) << phase.status.toStdString();
  }

  // The 19 controls were disabled in order and enabled again in the same
  // order; the rapid traverse box never.
  QStringList expectedChanges;
  for (const char* name : kLockOrder) expectedChanges << QString("-") + name;
  for (const char* name : kLockOrder) expectedChanges << QString("+") + name;
  EXPECT_EQ(watcher.enabledChanges, expectedChanges);
  ExpectUnlocked();
  EXPECT_EQ(form->cursor().shape(), Qt::CrossCursor);
}

TEST_F(GenerationTest, ARunThatCannotCreateItsFileShowsTheErrorBoxAndUnlocks) {
  ChooseBitmap("pic.bmp", QColor(255, 255, 255));
  form->Edit2->setText(Path("no/such/folder/out.nc"));
  ShowForm();
  bool lockedDuringBox = false;
  dialogs.onBox = [&](const ScriptedDialogs::Box&) { lockedDuringBox = !form->GenerateButton->isEnabled(); };

  form->GenerateButton->click();

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Cannot create file " + Path("no/such/folder/out.nc") + ".");
  EXPECT_EQ(dialogs.boxes[0].caption, "Vevividuva Dizurovid");
  EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);
  EXPECT_FALSE(lockedDuringBox);  // the box comes after the unlock
  EXPECT_EQ(form->Label3->text(), "Saving File");
  ExpectUnlocked();
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);  // as before
  EXPECT_FALSE(QFile::exists(Path("no/such/folder/out.nc")));

  // The window goes on: a good name runs to the end.
  form->Edit2->setText(Path("out.nc"));
  form->GenerateButton->click();
  EXPECT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(QFile::exists(Path("out.nc")));
  EXPECT_TRUE(form->Label3->text().startsWith("Finished, "));
}

TEST_F(GenerationTest, ADepthOfZeroStopsWithTheArithmeticError) {
  ChooseBitmap("pic.bmp", QColor(255, 255, 255));
  form->Edit10->setText("0");
  form->GenerateButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Floating point division by zero.");
  EXPECT_EQ(dialogs.boxes[0].caption, "Vevividuva Dizurovid");
  EXPECT_EQ(form->Label3->text(), "Writing toolpath");
  ExpectUnlocked();
  EXPECT_FALSE(QFile::exists(Path("pic.nc")));
}

TEST_F(GenerationTest, AnAllBlackPictureWritesNothing) {
  ChooseBitmap("black.bmp", QColor(0, 0, 0));
  form->GenerateButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Picture is all black.\n\nLithophane aborted");
  EXPECT_EQ(dialogs.boxes[0].caption, "Error");
  EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);
  EXPECT_EQ(form->Label3->text(), "Finished, 0 Lines of G Code saved.");
  ExpectUnlocked();
  EXPECT_FALSE(QFile::exists(Path("black.nc")));
}

}  // namespace
}  // namespace litho::app
