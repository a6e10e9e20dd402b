// The piece's exports in the window: "Save STL..." in the preview window,
// the cut-out options drawn around the preview and written as a second
// program by "Generate Path".

#include <chrono>
#include <thread>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "app/preview_window.h"
#include "pictures.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

using namespace std::chrono_literals;

// Takes a small bitmap through the main form into the preview, then checks what is exported from
// it: an STL file and a second, cut-out program. ChooseBitmap writes the picture and loads it
// through the queued file dialog answer, and must come before the preview is opened. The preview
// computes in the background, so WaitIdle has to succeed before a result or pixmap is read.
// Refusals are checked by both the message box and the state of the files.
class PieceExportsTest : public FormTest {
 protected:
  QString Path(const QString& relative) const { return InFolder(dir, relative); }

  void ChooseBitmap(const QString& relative) {
    // Eight columns by six rows, black at first; the loops whiten columns 2 to 7 of rows 1 to 4,
    // which leaves the picture lopsided, with black at the left, top and bottom.
    std::vector<std::vector<uint32_t>> rows(6, std::vector<uint32_t>(8, 0));
    for (int y = 1; y < 5; ++y) {
      for (int x = 2; x < 8; ++x) rows[y][x] = MakeColour(255, 255, 255);
    }
    litho::testing::WriteFile(QFile::encodeName(Path(relative)).toStdString(),
                              litho::testing::Bitmap24(litho::testing::Picture(rows)));
    dialogs.fileAnswers.push_back(Path(relative));
    form->PictureButton->click();
    // Ends only this helper when it fails, not the calling test.
    ASSERT_TRUE(PictureLoaded());
  }

  // Polls while handling events, since work finished elsewhere may need this thread's event loop
  // to be taken over. Gives up with false after 20 seconds, so a stuck computation fails instead
  // of hanging.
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

  litho::testing::TempFolder dir;
};

TEST_F(PieceExportsTest, SaveStlWritesTheShownPieceAndNeverReplaces) {
  ChooseBitmap("pic.bmp");
  form->PreviewButton->click();
  PreviewWindow* preview = form->Preview();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(WaitIdle(preview));
  ASSERT_NE(preview->ShownResult(), nullptr);

  // Cancelled: nothing written.
  dialogs.fileAnswers.push_back(std::nullopt);
  preview->SaveStlButton->click();
  EXPECT_TRUE(dialogs.boxes.empty());

  const QString stl = Path("piece.stl");
  dialogs.fileAnswers.push_back(stl);
  preview->SaveStlButton->click();
  ASSERT_EQ(dialogs.fileRequests.size(), 3u);  // the picture's, and the two here
  EXPECT_EQ(dialogs.fileRequests.back().defaultSuffix, "stl");
  EXPECT_TRUE(dialogs.boxes.empty());
  const std::string bytes = litho::testing::ReadFile(QFile::encodeName(stl).toStdString());
  // A binary STL has an 80-byte header and a 4-byte count, so more than 84 bytes means there is
  // something after them.
  ASSERT_GT(bytes.size(), 84u);
  uint32_t triangles = 0;
  std::memcpy(&triangles, bytes.data() + 80, 4);
  // Each triangle takes 50 bytes: 12 of them would make 684. A cut-off file or a wrong count
  // breaks the equality.
  EXPECT_EQ(bytes.size(), 84u + 50u * triangles);

  // Chosen again: refused, the file as it was.
  dialogs.fileAnswers.push_back(stl);
  preview->SaveStlButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(dialogs.boxes[0].text.startsWith("An existing STL file will get overwritten."));
  EXPECT_EQ(litho::testing::ReadFile(QFile::encodeName(stl).toStdString()), bytes);
}

TEST_F(PieceExportsTest, CutOutIsDrawnKeptAndWrittenBesideTheProgram) {
  ChooseBitmap("pic.bmp");
  form->PreviewButton->click();
  PreviewWindow* preview = form->Preview();
  ASSERT_TRUE(WaitIdle(preview));
  const int computations = preview->ComputationsStarted();
  const QSize plain = preview->PictureLabel->pixmap().size();
  EXPECT_FALSE(preview->FrameEdit->isEnabled());

  // Drawn around the piece without computing it again.
  preview->ActualSizeButton->click();
  // Taken at actual size, so that the growth measured below comes from the frame and not from a
  // change of scale.
  const QSize actual = preview->PictureLabel->pixmap().size();
  preview->CutOutBox->click();
  preview->TabsEdit->setText("2");
  ASSERT_TRUE(WaitIdle(preview));
  // The count has not moved, so the outline was added to the result already there.
  EXPECT_EQ(preview->ComputationsStarted(), computations);
  EXPECT_TRUE(preview->FrameEdit->isEnabled());
  const QSize framed = preview->PictureLabel->pixmap().size();
  EXPECT_GT(framed.width(), actual.width());
  EXPECT_GT(framed.height(), actual.height());
  (void)plain;
  EXPECT_TRUE(form->PathOptions().cutOut);
  EXPECT_EQ(form->PathOptions().tabs, "2");

  // "Generate Path" writes both programs.
  form->GenerateButton->click();
  // The conditional keeps the message from indexing an empty list when all is well.
  EXPECT_TRUE(dialogs.boxes.empty()) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text.toStdString());
  EXPECT_TRUE(QFile::exists(Path("pic.nc")));
  const std::string cutOut = litho::testing::ReadFile(QFile::encodeName(Path("pic-cutout.nc")).toStdString());
  // Position 0, so the heading must open the file; the tabs line may stand anywhere.
  EXPECT_EQ(cutOut.find("(Lithophane Cut-Out Toolpath File."), 0u);
  EXPECT_NE(cutOut.find("(2 Tabs"), std::string::npos);

  // Again: the cut-out's file is taken, so nothing is written at all.
  QFile::remove(Path("pic.nc"));
  // With pic.nc removed, only the cut-out's file is in the way, so the refusal must come from it,
  // and before the main program is written.
  form->GenerateButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_TRUE(dialogs.boxes[0].text.startsWith("An existing cut-out file will get overwritten."));
  EXPECT_FALSE(QFile::exists(Path("pic.nc")));

  // Kept in the settings file.
  ReopenForm();
  // Read from the reopened form, so the values must have gone through the settings file.
  EXPECT_TRUE(form->PathOptions().cutOut);
  EXPECT_EQ(form->PathOptions().tabs, "2");
}

}  // namespace
}  // namespace litho::app
