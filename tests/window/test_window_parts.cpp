// The window's small parts: file name pieces, dialog filters, the radio
// group and the error box's text.

#include <gtest/gtest.h>

#include "app/classic/controls.h"
#include "app/classic/names.h"
#include "app/main_window.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

TEST(FileNames, PiecesOfNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* ext;
    const char* nc;
  };
  const Case cases[] = {
      {"C:\\pics\\Photo.JPG", "C:\\pics\\", ".JPG", "C:\\pics\\Photo.nc"},
      {"C:\\pics\\Photo", "C:\\pics\\", "", "C:\\pics\\Photo.nc"},
      {"C:\\my.pics\\Photo", "C:\\my.pics\\", "", "C:\\my.pics\\Photo.nc"},
      {"/home/u/my.pics/Photo", "/home/u/my.pics/", "", "/home/u/my.pics/Photo.nc"},
      {"/home/u/a.b.jpeg", "/home/u/", ".jpeg", "/home/u/a.b.nc"},
      {"photo.png", "", ".png", "photo.nc"},
      {"C:photo", "C:", "", "C:photo.nc"},
      {"/tmp/.hidden", "/tmp/", ".hidden", "/tmp/.nc"},
      {"/tmp/ends.", "/tmp/", ".", "/tmp/ends.nc"},
      {"", "", "", ".nc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ChangeFileExt(c.name, ".nc"), c.nc) << c.name;
  }
}

TEST(FileDialogFilters, PatternsMatchAnyLetterCase) {
  EXPECT_EQ(QtNameFilters("All Available Formats|*.bmp;*.jpg;*.jpeg;*.gif;*.emf|Windows Bitmaps (*.bmp)|*.bmp|"
                          "JPEG Files|*.jpg;*.jpeg|GIF Images|*.gif|Enhanced Metafiles|*.emf"),
            QStringList({"All Available Formats (*.[bB][mM][pP] *.[jJ][pP][gG] *.[jJ][pP][eE][gG] "
                         "*.[gG][iI][fF] *.[eE][mM][fF])",
                         "Windows Bitmaps (*.bmp) (*.[bB][mM][pP])", "JPEG Files (*.[jJ][pP][gG] *.[jJ][pP][eE][gG])",
                         "GIF Images (*.[gG][iI][fF])", "Enhanced Metafiles (*.[eE][mM][fF])"}));
  EXPECT_EQ(QtNameFilters("G Code Files (*.nc, *.tap, *.ncc)|*.nc;*.ncc;*.tap"),
            QStringList({"G Code Files (*.nc, *.tap, *.ncc) (*.[nN][cC] *.[nN][cC][cC] *.[tT][aA][pP])"}));
  EXPECT_EQ(QtNameFilters(""), QStringList());
}

TEST(RadioGroup, ItemIndexClicksOnlyOnRealChanges) {
  TestApp();
  TRadioGroup group(" Units ", {"mm", "inches"}, nullptr);
  struct {
    int n = 0;
    int count() const { return n; }
  } clicks;
  QObject::connect(&group, &TRadioGroup::Click, [&clicks] { ++clicks.n; });
  EXPECT_EQ(group.ItemIndex(), -1);

  group.SetItemIndex(0);
  EXPECT_EQ(group.ItemIndex(), 0);
  EXPECT_TRUE(group.Item(0)->isChecked());
  EXPECT_EQ(clicks.count(), 1);

  group.SetItemIndex(0);  // no change, no click
  EXPECT_EQ(clicks.count(), 1);

  group.Item(1)->click();  // the user picks the other item
  EXPECT_EQ(group.ItemIndex(), 1);
  EXPECT_FALSE(group.Item(0)->isChecked());
  EXPECT_EQ(clicks.count(), 2);

  group.Item(1)->click();  // the chosen item again
  EXPECT_EQ(clicks.count(), 2);

  group.SetItemIndex(7);  // past the last item: the last
  EXPECT_EQ(group.ItemIndex(), 1);
  EXPECT_EQ(clicks.count(), 2);

  group.SetItemIndex(-5);  // below -1: none chosen
  EXPECT_EQ(group.ItemIndex(), -1);
  EXPECT_FALSE(group.Item(0)->isChecked());
  EXPECT_FALSE(group.Item(1)->isChecked());
  EXPECT_EQ(clicks.count(), 3);

  group.Item(0)->click();
  EXPECT_EQ(group.ItemIndex(), 0);
  EXPECT_EQ(clicks.count(), 4);
}

TEST(ErrorBox, FullStopAfterLettersDigitsAndQuestionMarks) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"Cannot create file /no/such/folder/out.nc", "Cannot create file /no/such/folder/out.nc."},
      {"Floating point division by zero", "Floating point division by zero."},
      {"Unable to write to /x/Data.ini", "Unable to write to /x/Data.ini."},
      {"Error 42", "Error 42."},
      {"Why?", "Why?."},
      {"path/", "path/."},
      {"caf\xC3\xA9", "caf\xC3\xA9."},  // last byte of a multi-byte character
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(in brackets)", "(in brackets)"},
      {"\"quoted\"", "\"quoted\""},
      {"'quoted'", "'quoted'"},
      {"a, b,", "a, b,"},
      {"trailing space ", "trailing space "},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

}  // namespace
}  // namespace litho::app
