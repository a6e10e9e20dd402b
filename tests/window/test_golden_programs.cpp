// The worked examples through the window: its settings file read at start,
// the picture chosen with PictureButton, "Generate Path" pressed; the program
// must be the kept one byte for byte.

#include <filesystem>
#include <string>
#include <vector>

#include <QFile>

#include "golden.h"
#include "temp_folder.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

using litho::testing::GoldenCase;

// The cases with a decimal point: the test program reads and shows numbers
// with a point.
std::vector<GoldenCase> PointCases() {
  std::vector<GoldenCase> cases;
  for (const GoldenCase& c : litho::testing::GoldenCases()) {
    if (c.decimalSeparator == '.') cases.push_back(c);
  }
  return cases;
}

class GoldenProgramTest : public FormTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenProgramTest, WindowWritesTheWorkedExample) {
  const GoldenCase& c = GetParam();
  litho::testing::TempFolder folder;
  const std::string picture = folder.File(c.picture);
  std::filesystem::copy_file(c.PicturePath(), picture);
  form.reset();  // a window saves its settings as it goes: the case's file comes after
  std::filesystem::copy_file(c.SettingsPath(), SettingsPath(), std::filesystem::copy_options::overwrite_existing);
  ReopenForm();
  dialogs.fileAnswers.push_back(QFile::decodeName(QByteArray::fromStdString(picture)));
  form->PictureButton->click();
  ASSERT_TRUE(PictureLoaded());

  form->GenerateButton->click();

  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(form->Label3->text(), QString("Finished, %1 Lines of G Code saved.").arg(c.lines));
  const std::string output = std::filesystem::path(picture).replace_extension(".nc").string();
  EXPECT_TRUE(litho::testing::SameProgram(litho::testing::ReadFile(output), c.Program()));
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenProgramTest, ::testing::ValuesIn(PointCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace litho::app
