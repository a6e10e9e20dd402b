// The window's handlers: the size readout and its bindings, the picture and
// output file choices with the dialogs answered through the seam, and the
// error box for a failure that escapes a handler.

#include <QColor>
#include <QDir>
#include <QEvent>
#include <QImage>

#include "window_test_support.h"

namespace litho::app {
namespace {

TEST_F(FormTest, ReadoutWaitsForAPicture) {
  form->Edit9->setText("50");
  form->RadioButton2->click();
  form->RadioButton1->click();
  EXPECT_EQ(form->Label3->text(), "");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FormTest, ReadoutFollowsTheDimensionAndTheRadioButtons) {
  LoadBlankPicture(400, 300);
  form->Edit3->setText("3");
  form->Edit9->setText("100.0");  // a change by code runs the readout
  EXPECT_EQ(form->Label3->text(), "Lithophane = 100.00mm W x 75.75mm H. Step per pixel = 0.24mm.");

  form->RadioButton2->click();
  EXPECT_EQ(form->Label3->text(), "Lithophane = 132.33mm W x 100.00mm H. Step per pixel = 0.32mm.");
  form->RadioButton1->setChecked(true);  // checked by code
  EXPECT_EQ(form->Label3->text(), "Lithophane = 100.00mm W x 75.75mm H. Step per pixel = 0.24mm.");

  form->Edit9->setText("");  // emptied while typing: 100
  EXPECT_EQ(form->Label3->text(), "Lithophane = 100.00mm W x 75.75mm H. Step per pixel = 0.24mm.");
  form->Edit9->setText("12mm");
  EXPECT_EQ(form->Label3->text(), "Lithophane = 12.00mm W x 9.75mm H. Step per pixel = 0.02mm.");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FormTest, ReadoutExamples) {
  struct Case {
    int width, height;
    bool widthSpecified;
    int units;
    const char* tool;
    const char* dimension;
    const char* expected;
  };
  // The texts' rules have their table in the size readout's own tests; here
  // each control's part: the units item (none chosen counts as inches), the
  // tool diameter and the dimension fields, the radio buttons.
  const Case cases[] = {
      {640, 480, true, 1, "0.125", "4", "Lithophane = 4.00in W x 3.03in H. Step per pixel = 0.01in."},
      {400, 300, true, -1, "0", "100", "Lithophane = 100.00in W x 75.00in H. Step per pixel = 0.25in."},
      {400, 300, false, 0, "3", "100", "Lithophane = 132.33mm W x 100.00mm H. Step per pixel = 0.32mm."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    LoadBlankPicture(c.width, c.height);
    form->RadioGroup1->SetItemIndex(c.units);
    (c.widthSpecified ? form->RadioButton1 : form->RadioButton2)->setChecked(true);
    form->Edit3->setText(c.tool);
    form->Edit9->setText("");
    form->Edit9->setText(c.dimension);
    EXPECT_EQ(form->Label3->text(), c.expected);
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FormTest, AFailingReadoutShowsTheErrorBoxAndTheWindowGoesOn) {
  LoadBlankPicture(400, 100);
  form->Edit3->setText("0");
  form->Edit9->setText("1e308");  // the width given: 1e308 wide, 2.5e307 high
  const QString before = form->Label3->text();
  ASSERT_TRUE(before.startsWith("Lithophane = ")) << before.toStdString();

  form->RadioButton2->click();  // the height given: 4e308 wide, beyond a double
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Floating point overflow.");
  EXPECT_EQ(dialogs.boxes[0].caption, "Vevividuva Dizurovid");
  EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);
  EXPECT_EQ(form->Label3->text(), before);  // left as it was

  form->Edit3->setText("3");
  form->Edit9->setText("100");  // the window goes on
  EXPECT_EQ(form->Label3->text(), "Lithophane = 391.00mm W x 100.00mm H. Step per pixel = 0.97mm.");
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// A folder of pictures for the choice flows.
class PictureChoiceTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    ASSERT_TRUE(QDir(Path("")).mkpath("pics"));
    ASSERT_TRUE(QDir(Path("")).mkpath("my.pics"));
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(200, 150, 100));
    ASSERT_TRUE(photo.save(Path("pics/Photo.JPG"), "JPG"));
    QFile bad(Path("pics/Bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is no JPEG");
  }

  QString Path(const QString& relative) const { return InFolder(dir, relative); }

  // Presses PictureButton and answers the dialog with `relative`.
  void ChoosePicture(const QString& relative) {
    dialogs.fileAnswers.push_back(Path(relative));
    form->PictureButton->click();
  }

  litho::testing::TempFolder dir;
};

constexpr const char* kPhotoReadout = "Lithophane = 100.00mm W x 75.75mm H. Step per pixel = 0.24mm.";

TEST_F(PictureChoiceTest, ChoosingPictures) {
  struct Case {
    const char* chosen;
    bool afterAGoodPicture;
    const char* proposedOutput;
    bool loaded;
    const char* status;
  };
  const Case cases[] = {
      {"pics/Photo.JPG", false, "pics/Photo.nc", true, kPhotoReadout},  // extension in capitals
      {"pics/Photo", false, "pics/Photo.nc", false, "Picture did not load"},  // no extension
      {"my.pics/Photo", false, "my.pics/Photo.nc", false, "Picture did not load"},  // a point in the folder
      {"pics/photo.tif", false, "pics/photo.nc", false, "Picture did not load"},  // nothing loaded, no size
      {"pics/photo.tif", true, "pics/photo.nc", false, "Picture did not load"},  // the earlier one is gone too
      {"pics/Missing.jpg", false, "pics/Missing.nc", false, "Picture did not load"},
      {"pics/Missing.jpg", true, "pics/Missing.nc", false, "Picture did not load"},
      {"pics/Bad.jpg", false, "pics/Bad.nc", false, "Picture did not load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    NewForm();
    if (c.afterAGoodPicture) ChoosePicture("pics/Photo.JPG");
    ChoosePicture(c.chosen);

    const QString folder = Path(QString(c.chosen).section('/', 0, -2) + "/");
    EXPECT_EQ(form->Edit1->text(), Path(c.chosen));
    EXPECT_EQ(form->Edit2->text(), Path(c.proposedOutput));
    EXPECT_EQ(form->OpenDialog1->InitialDir, folder);
    EXPECT_EQ(form->SaveDialog1->InitialDir, folder);
    EXPECT_EQ(PictureLoaded(), c.loaded);
    EXPECT_EQ(form->Label3->text(), c.status);
    // A failed choice leaves no picture, not the one chosen before.
    if (c.loaded) {
      EXPECT_EQ(PictureBitmap().width, 400);
      EXPECT_EQ(PictureBitmap().height, 300);
    } else {
      EXPECT_TRUE(PictureBitmap().Empty());
    }
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

TEST_F(PictureChoiceTest, TheLoadedPictureHoldsItsPixels) {
  ChoosePicture("pics/Photo.JPG");
  ASSERT_TRUE(PictureLoaded());
  const uint32_t pixel = PictureBitmap().At(200, 150);  // red in the low byte
  EXPECT_NEAR(int(pixel & 0xFF), 200, 3);
  EXPECT_NEAR(int((pixel >> 8) & 0xFF), 150, 3);
  EXPECT_NEAR(int((pixel >> 16) & 0xFF), 100, 3);
}

TEST_F(PictureChoiceTest, CancellingChangesNothing) {
  ChoosePicture("pics/Photo.JPG");
  form->Edit2->setText(Path("out/typed.nc"));
  dialogs.fileAnswers.push_back(std::nullopt);
  form->PictureButton->click();
  dialogs.fileAnswers.push_back(std::nullopt);
  form->NewGCodeButton->click();
  EXPECT_EQ(form->Edit1->text(), Path("pics/Photo.JPG"));
  EXPECT_EQ(form->Edit2->text(), Path("out/typed.nc"));
  EXPECT_EQ(form->Label3->text(), kPhotoReadout);
  EXPECT_TRUE(PictureLoaded());
  EXPECT_TRUE(dialogs.fileAnswers.empty());
}

TEST_F(PictureChoiceTest, DialogsShowTheirSettingsAndRememberTheirFolders) {
  ChoosePicture("pics/Photo.JPG");
  dialogs.fileAnswers.push_back(Path("out/job.tap"));
  form->NewGCodeButton->click();
  EXPECT_EQ(form->Edit2->text(), Path("out/job.tap"));
  EXPECT_EQ(form->SaveDialog1->InitialDir, Path("out/"));
  dialogs.fileAnswers.push_back(Path("out/job2.nc"));
  form->NewGCodeButton->click();
  ChoosePicture("pics/photo.png");  // a picture choice proposes its own output name again
  EXPECT_EQ(form->Edit2->text(), Path("pics/photo.nc"));

  ASSERT_EQ(dialogs.fileRequests.size(), 4u);
  const FileDialogRequest& firstOpen = dialogs.fileRequests[0];
  EXPECT_EQ(firstOpen.kind, FileDialogRequest::Kind::Open);
  EXPECT_EQ(firstOpen.title, "");
  EXPECT_EQ(firstOpen.defaultSuffix, "");
  EXPECT_EQ(firstOpen.initialDir, "");
  EXPECT_EQ(firstOpen.fileName, "");
  EXPECT_EQ(firstOpen.nameFilters,
            QStringList({"All Available Formats (*.[bB][mM][pP] *.[jJ][pP][gG] *.[jJ][pP][eE][gG] "
                         "*.[gG][iI][fF] *.[eE][mM][fF] *.[pP][nN][gG])",
                         "Windows Bitmaps (*.bmp) (*.[bB][mM][pP])", "JPEG Files (*.[jJ][pP][gG] *.[jJ][pP][eE][gG])",
                         "GIF Images (*.[gG][iI][fF])", "Enhanced Metafiles (*.[eE][mM][fF])",
                         "PNG Images (*.[pP][nN][gG])"}));

  const FileDialogRequest& firstSave = dialogs.fileRequests[1];
  EXPECT_EQ(firstSave.kind, FileDialogRequest::Kind::Save);
  EXPECT_EQ(firstSave.title, "G Code Output Filename");
  EXPECT_EQ(firstSave.defaultSuffix, "nc");
  EXPECT_EQ(firstSave.nameFilters,
            QStringList({"G Code Files (*.nc, *.tap, *.ncc) (*.[nN][cC] *.[nN][cC][cC] *.[tT][aA][pP])"}));
  EXPECT_EQ(firstSave.initialDir, Path("pics/"));  // the picture's folder
  EXPECT_EQ(firstSave.fileName, "");

  const FileDialogRequest& secondSave = dialogs.fileRequests[2];
  EXPECT_EQ(secondSave.initialDir, Path("out/"));
  EXPECT_EQ(secondSave.fileName, Path("out/job.tap"));

  const FileDialogRequest& secondOpen = dialogs.fileRequests[3];
  EXPECT_EQ(secondOpen.initialDir, Path("pics/"));
  EXPECT_EQ(secondOpen.fileName, Path("pics/Photo.JPG"));
  EXPECT_EQ(form->SaveDialog1->FileName, Path("out/job2.nc"));
}

// An object whose event handling fails, standing in for any handler that
// lets a failure escape into the event dispatch.
class FailingObject : public QObject {
 public:
  explicit FailingObject(std::function<void()> fail) : fail_(std::move(fail)) {}
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) fail_();
    return QObject::event(event);
  }

 private:
  std::function<void()> fail_;
};

TEST_F(FormTest, TheApplicationShowsFailuresThatEscapeEventHandling) {
  FailingObject failing([] { throw litho::RunError("Cannot create file /no/such/folder/out.nc"); });
  QEvent event(QEvent::User);
  QCoreApplication::sendEvent(&failing, &event);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Cannot create file /no/such/folder/out.nc.");
  EXPECT_EQ(dialogs.boxes[0].caption, "Vevividuva Dizurovid");
  EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);

  FailingObject aborting([] { throw SilentAbort(); });
  QCoreApplication::sendEvent(&aborting, &event);
  EXPECT_EQ(dialogs.boxes.size(), 1u);  // an abort shows nothing

  form->HelpButton->click();  // the window goes on answering
  EXPECT_EQ(dialogs.boxes.size(), 2u);
}

}  // namespace
}  // namespace litho::app
