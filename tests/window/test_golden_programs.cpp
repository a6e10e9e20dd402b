// The worked examples through the window: its settings file read at start,
// the picture chosen with PictureButton, "Generate Path" pressed; the program
// must be the kept one byte for byte.

#include <filesystem>
#include <string>

#include <QFile>

#include "golden.h"
#include "temp_folder.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

using litho::testing::GoldenCase;
using litho::testing::GoldenCases;

TEST_F(FormTest, WritesEachWorkedExample) {
  for (const GoldenCase& c : GoldenCases()) {
    if (c.decimalSeparator != '.') continue;  // the test program reads and shows numbers with a point
    SCOPED_TRACE(c.name);
    litho::testing::TempFolder folder;
    const std::string picture = folder.File(c.picture);
    std::filesystem::copy_file(c.PicturePath(), picture);
    form.reset();  // a window saves its settings as it goes: the case's file comes after
    std::filesystem::copy_file(c.SettingsPath(), SettingsPath(), std::filesystem::copy_options::overwrite_existing);
    ReopenForm();
    dialogs.fileAnswers.push_back(QFile::decodeName(picture.c_str()));
    form->PictureButton->click();
    ASSERT_TRUE(PictureLoaded());

    form->GenerateButton->click();

    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(form->Label3->text(), QString("Finished, %1 Lines of G Code saved.").arg(c.lines));
    const std::string output = std::filesystem::path(picture).replace_extension(".nc").string();
    EXPECT_TRUE(litho::testing::SameProgram(litho::testing::ReadFile(output), c.Program()));
  }
}

}  // namespace
}  // namespace litho::app
