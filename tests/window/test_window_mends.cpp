// The window as a desktop program: its icon and names for the task bar, the
// keyboard focus after a run, the picture that a failed load or a typed name
// leaves loaded, and phone photos turned upright when the settings ask.

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QKeyEvent>

#include "exif_jpeg.h"
#include "pictures.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

class WindowMendsTest : public FormTest {
 protected:
  QString Path(const QString& relative) const { return InFolder(dir, relative); }
  std::string FilePath(const QString& relative) const { return QFile::encodeName(Path(relative)).toStdString(); }

  // A bitmap of width x height pixels, all grey.
  void WriteBitmap(const QString& relative, int width, int height) {
    std::vector<std::vector<uint32_t>> rows(height, std::vector<uint32_t>(width, MakeColour(128, 128, 128)));
    litho::testing::WriteFile(FilePath(relative), litho::testing::Bitmap24(litho::testing::Picture(rows)));
  }

  void ChoosePicture(const QString& relative) {
    dialogs.fileAnswers.push_back(Path(relative));
    form->PictureButton->click();
  }

  // Types `text` over the whole of `field`, key by key, as the user would.
  static void TypeOver(QLineEdit* field, const QString& text) {
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(field, &selectAll);
    for (const QChar c : text) {
      QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(field, &key);
    }
  }

  litho::testing::TempFolder dir;
};

TEST_F(WindowMendsTest, IconAndTheNamesTheDesktopShows) {
  EXPECT_EQ(QGuiApplication::desktopFileName(), "lithophane");  // data/lithophane.desktop
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vevividuva Dizurovid");
  EXPECT_EQ(form->windowTitle(), "Divezerodo Zeradadi Dadazavizu Rorazev");  // the title bar as it was
  const QIcon icon = form->windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(QSize(16, 16)).isNull());
  EXPECT_FALSE(icon.pixmap(QSize(48, 48)).isNull());
  // The built-in copy, for a program run from its build folder.
  EXPECT_FALSE(QIcon(":/icons/48x48/apps/lithophane.png").isNull());
  EXPECT_EQ(QIcon(":/icons/48x48/apps/lithophane.png").pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

std::string Name(const QWidget* w) { return w ? w->objectName().toStdString() : "(no control)"; }

TEST_F(WindowMendsTest, FocusGoesBackToItsControlAfterARun) {
  WriteBitmap("pic.bmp", 8, 6);
  ShowForm();
  QApplication::setActiveWindow(form.get());
  for (int i = 0; i < 20 && !form->isActiveWindow(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(form->isActiveWindow());
  // The button (as after a click or a Space), a field locked for the run,
  // and the check box, which stays enabled.
  for (QWidget* focused : std::initializer_list<QWidget*>{form->GenerateButton, form->Edit3, form->CheckBox1}) {
    SCOPED_TRACE(focused->objectName().toStdString());
    std::remove(FilePath("pic.nc").c_str());
    ChoosePicture("pic.bmp");
    ASSERT_TRUE(PictureLoaded());
    focused->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(Name(QApplication::focusWidget()), Name(focused));
    form->GenerateButton->click();
    ASSERT_TRUE(litho::testing::FileExists(FilePath("pic.nc")));
    EXPECT_EQ(Name(QApplication::focusWidget()), Name(focused));
    EXPECT_EQ(Name(form->focusWidget()), Name(focused));
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(WindowMendsTest, AFailedChoiceLeavesNoPictureToMill) {
  WriteBitmap("good.bmp", 8, 6);
  litho::testing::WriteFile(FilePath("bad.jpg"), std::string("this is no JPEG"));
  litho::testing::WriteFile(FilePath("picture.tif"), std::string("II*"));
  for (const char* failing : {"bad.jpg", "picture.tif", "missing.gif"}) {
    SCOPED_TRACE(failing);
    NewForm();
    ChoosePicture("good.bmp");
    ASSERT_TRUE(PictureLoaded());
    ChoosePicture(failing);
    EXPECT_FALSE(PictureLoaded());
    EXPECT_TRUE(PictureBitmap().Empty());
    EXPECT_EQ(form->Label3->text(), "Picture did not load");
    // The run refuses as with no picture, even with the good one named again
    // by hand (not typed, so not loaded by the run).
    form->Edit1->setText(Path("good.bmp"));
    form->GenerateButton->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Please Choose a Picture\n\nConversion Aborted.");
    EXPECT_FALSE(litho::testing::FileExists(FilePath(QString(failing).section('.', 0, 0) + ".nc")));
    EXPECT_FALSE(litho::testing::FileExists(FilePath("good.nc")));
  }
}

TEST_F(WindowMendsTest, ATypedPictureNameIsLoadedBeforeTheRun) {
  WriteBitmap("first.bmp", 8, 6);
  WriteBitmap("second.bmp", 5, 7);
  litho::testing::WriteFile(FilePath("bad.bmp"), std::string("BM no bitmap"));
  struct Case {
    const char* typed;
    bool runs;
    int width, height;  // the picture loaded afterwards
  };
  const Case cases[] = {
      {"second.bmp", true, 5, 7},
      {"first.bmp", true, 8, 6},  // typed back to the loaded one: no change
      {"bad.bmp", false, 0, 0},
      {"missing.bmp", false, 0, 0},
      {"second.txt", false, 0, 0},  // a kind of file that is no picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    NewForm();
    ChoosePicture("first.bmp");
    ASSERT_TRUE(PictureLoaded());
    form->Edit2->setText(Path("out.nc"));
    std::remove(FilePath("out.nc").c_str());
    TypeOver(form->Edit1, Path(c.typed));
    ASSERT_EQ(form->Edit1->text(), Path(c.typed));
    form->GenerateButton->click();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(PictureLoaded(), c.runs);
    EXPECT_EQ(PictureBitmap().width, c.width);
    EXPECT_EQ(PictureBitmap().height, c.height);
    EXPECT_EQ(litho::testing::FileExists(FilePath("out.nc")), c.runs);
    if (c.runs) {
      const std::string program = litho::testing::ReadFile(FilePath("out.nc"));
      const std::string size =
          "(Picture Size = " + std::to_string(c.width) + "W, " + std::to_string(c.height) + "H Pixels)";
      EXPECT_NE(program.find(size), std::string::npos);
    } else {
      EXPECT_EQ(form->Label3->text(), "Picture did not load");
      // Pressed again, it refuses again.
      form->GenerateButton->click();
      EXPECT_EQ(form->Label3->text(), "Picture did not load");
      EXPECT_FALSE(litho::testing::FileExists(FilePath("out.nc")));
    }
  }
}

TEST_F(WindowMendsTest, PhonePhotosAreTurnedUprightWhenTheSettingsAsk) {
  using namespace litho::exiffixture;
  litho::testing::WriteFile(FilePath("phone.jpg"), WithSegment(BlocksJpeg(), ExifSegment(OrientationTiff(6))));
  struct Case {
    const char* settings;
    int width, height;
  };
  const Case cases[] = {
      {"", 48, 32},
      {"[Toolpath Options]\r\nAutoOrient=0\r\n", 48, 32},
      {"[Toolpath Options]\r\nAutoOrient=1\r\n", 32, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    form.reset();
    litho::testing::WriteFile(SettingsPath(), std::string(c.settings));
    ReopenForm();
    ChoosePicture("phone.jpg");
    ASSERT_TRUE(PictureLoaded());
    EXPECT_EQ(PictureBitmap().width, c.width);
    EXPECT_EQ(PictureBitmap().height, c.height);
    // A typed name is loaded the same way.
    ChoosePicture("phone.jpg");
    form->Edit2->setText(Path("phone.nc"));
    std::remove(FilePath("phone.nc").c_str());
    TypeOver(form->Edit1, Path("./phone.jpg"));
    form->GenerateButton->click();
    EXPECT_EQ(PictureBitmap().width, c.width);
    EXPECT_EQ(PictureBitmap().height, c.height);
    EXPECT_TRUE(litho::testing::FileExists(FilePath("phone.nc")));
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace litho::app
