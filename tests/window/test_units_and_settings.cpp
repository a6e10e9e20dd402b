// The units switch and the settings file as the window uses them: the nine
// fields converted and retitled, the settings read at creation and written
// when the window is destroyed.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QFileInfo>
#include <QTimer>

#include "job/units.h"
#include "settings_test_support.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

// What a window writes when closed right after a first start.
constexpr const char* kDefaultFile = litho::testing::kFirstStartSettingsFile;

class UnitsAndSettingsTest : public FormTest {
 protected:
  // The nine numeric fields and their titles, in conversion order.
  QLineEdit* Field(int i) { return form->NumericFields()[i]; }
  QStringList Fields() {
    QStringList texts;
    for (int i = 0; i < litho::kUnitFieldCount; ++i) texts << Field(i)->text();
    return texts;
  }
  void SetFields(const QStringList& texts) {
    for (int i = 0; i < litho::kUnitFieldCount; ++i) Field(i)->setText(texts[i]);
  }
  QStringList Titles() {
    QStringList titles;
    for (TLabel* title : form->NumericFieldTitles()) titles << title->text();
    return titles;
  }
  static QStringList ExpectedTitles(bool inches) {
    QStringList titles;
    for (const litho::UnitField& f : litho::kUnitFields) titles << (inches ? f.inchCaption : f.mmCaption);
    return titles;
  }
  bool UnitsInInches() { return LithophaneFormAccess::UnitsInInches(*form); }

  // The user picks an item of the units group.
  void PickUnits(int item) { form->RadioGroup1->Item(item)->click(); }

  // Closes the window, puts `text` in the settings file and starts a new
  // window from it.
  void StartWithSettings(const std::string& text) {
    form.reset();
    litho::testing::WriteFile(SettingsPath(), text);
    ReopenForm();
  }
  std::string SavedSettings() { return litho::testing::ReadFile(SettingsPath()); }
  bool SettingsExist() { return QFileInfo::exists(QFile::decodeName(SettingsPath().c_str())); }

  // A window started in inches whose switch to millimetres overflows at the
  // fourth field.
  void OverflowOnTheWayToMillimetres() {
    StartWithSettings("[Lithophane]\ntoolD=1\nfeedrate=2\nPicX=3\nPicY=1e307\nWorkZ=5\nUnits=1\n");
    ASSERT_TRUE(UnitsInInches());
    PickUnits(0);
  }
};

// ------------------------------------------------------------------ units

TEST_F(UnitsAndSettingsTest, SwitchingConvertsTheNineFieldsThereAndBack) {
  form->Edit1->setText("pic.bmp");
  form->RadioButton2->setChecked(true);
  form->CheckBox1->setChecked(false);
  ASSERT_EQ(Titles(), ExpectedTitles(false));
  // An empty field counts as 3 of the unit left; text that is no number as
  // what its clean-up finds, else 3.
  SetFields({"3", "800", "100", "2.5", "1", "0", "", "abc", "12mm"});

  PickUnits(1);
  EXPECT_EQ(Fields(), QStringList({"0.1181", "31.4961", "3.9370", "0.0984", "0.0394", "0.0000", "0.1181",
                                   "0.1181", "0.4724"}));
  EXPECT_TRUE(UnitsInInches());
  EXPECT_EQ(Titles(), ExpectedTitles(true));
  EXPECT_EQ(form->Label11->text(), "Tool Diameter (in)");
  EXPECT_EQ(form->Label4->text(), "Feedrate (in/min)");

  form->Edit11->setText("");  // empty in inches: 3 inches
  PickUnits(0);
  // There and back does not restore the numbers: every switch keeps 4 decimals.
  EXPECT_EQ(Fields(), QStringList({"2.9997", "800.0009", "99.9998", "2.4994", "1.0008", "0.0000", "2.9997",
                                   "2.9997", "76.2000"}));
  EXPECT_FALSE(UnitsInInches());
  EXPECT_EQ(Titles(), ExpectedTitles(false));
  EXPECT_EQ(form->Label4->text(), "Feedrate (mm/min)");

  // Nothing else changes.
  EXPECT_EQ(form->Edit1->text(), "pic.bmp");
  EXPECT_TRUE(form->RadioButton2->isChecked());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UnitsAndSettingsTest, PickingTheChosenItemChangesNothing) {
  for (int item : {0, 1}) {
    SCOPED_TRACE(item);
    if (item == 1) PickUnits(1);
    SetFields({"3", "800", "0", "0", "0", "1", "100", "2.5", "2.5"});
    PickUnits(item);
    EXPECT_EQ(form->RadioGroup1->ItemIndex(), item);
    EXPECT_EQ(Fields(), QStringList({"3", "800", "0", "0", "0", "1", "100", "2.5", "2.5"}));
    EXPECT_EQ(UnitsInInches(), item == 1);
    EXPECT_EQ(Titles(), ExpectedTitles(item == 1));
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UnitsAndSettingsTest, AnOverflowStopsTheSwitchWhereItHappens) {
  OverflowOnTheWayToMillimetres();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].text, "Floating point overflow.");
  EXPECT_EQ(dialogs.boxes[0].caption, "Vevividuva Dizurovid");
  EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);
  // The fields before the failing one are converted, the rest kept; the
  // group shows the new choice, the flag and the titles the old one.
  EXPECT_EQ(Fields(), QStringList({"25.4000", "50.8000", "76.2000", "1e307", "5", "1", "100", "2.5", "2.5"}));
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 0);
  EXPECT_TRUE(UnitsInInches());
  EXPECT_EQ(Titles(), ExpectedTitles(true));

  // Back to the old unit: no change of units, only the titles set again.
  PickUnits(1);
  EXPECT_EQ(Fields(), QStringList({"25.4000", "50.8000", "76.2000", "1e307", "5", "1", "100", "2.5", "2.5"}));
  EXPECT_TRUE(UnitsInInches());
  EXPECT_EQ(Titles(), ExpectedTitles(true));
  EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(UnitsAndSettingsTest, AfterAnOverflowClosingStoresTheChoiceWithTheFieldsAsTheyStand) {
  OverflowOnTheWayToMillimetres();
  form.reset();
  EXPECT_EQ(SavedSettings(),
            "[Lithophane]\ntoolD=25.4000\nfeedrate=50.8000\nPicX=76.2000\nPicY=1e307\nWorkZ=5\n"
            "Units=0\nZeroBrightnessClearance=1\nSize=100\nDepth=2.5\nDepthofCut=2.5\nWidth=1\n"
            "AllowRapidTraverse=1\n");
}

TEST_F(UnitsAndSettingsTest, TheReadoutFollowsOnlyARealChangeOfTheDimension) {
  LoadBlankPicture(400, 300);
  form->Edit3->setText("3");
  form->Edit9->setText("254");
  EXPECT_EQ(form->Label3->text(), "Lithophane = 254.00mm W x 191.25mm H. Step per pixel = 0.63mm.");

  // The new dimension is shown in the new unit, with the tool diameter
  // already converted (0.1181 in).
  PickUnits(1);
  EXPECT_EQ(form->Edit9->text(), "10.0000");
  EXPECT_EQ(form->Label3->text(), "Lithophane = 10.00in W x 7.53in H. Step per pixel = 0.02in.");

  // A dimension whose text the switch leaves as it was: no change notification.
  form->Edit9->setText("0.0000");
  form->Label3->setText("kept");
  PickUnits(0);
  EXPECT_EQ(form->Edit3->text(), "2.9997");
  EXPECT_EQ(form->Edit9->text(), "0.0000");
  EXPECT_EQ(form->Label3->text(), "kept");
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UnitsAndSettingsTest, NoItemChosenCountsAsInches) {
  StartWithSettings("[Lithophane]\nUnits=-5\n");
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), -1);
  EXPECT_FALSE(form->RadioGroup1->Item(0)->isChecked());
  EXPECT_FALSE(form->RadioGroup1->Item(1)->isChecked());
  EXPECT_TRUE(UnitsInInches());
  EXPECT_EQ(Titles(), ExpectedTitles(true));

  PickUnits(1);  // inches already: nothing converted
  EXPECT_EQ(Fields(), QStringList({"3.0", "800", "0", "0", "0", "1", "100", "2.5", "2.5"}));
  EXPECT_EQ(Titles(), ExpectedTitles(true));
  PickUnits(0);
  EXPECT_EQ(Fields(), QStringList({"76.2000", "20320.0000", "0.0000", "0.0000", "0.0000", "25.4000",
                                   "2540.0000", "63.5000", "63.5000"}));
  EXPECT_FALSE(UnitsInInches());
  EXPECT_EQ(Titles(), ExpectedTitles(false));
}

// --------------------------------------------------------------- settings

TEST_F(UnitsAndSettingsTest, AFirstStartShowsTheDefaultsAndWritesNothing) {
  EXPECT_EQ(Fields(), QStringList({"3.0", "800", "0", "0", "0", "1", "100", "2.5", "2.5"}));
  EXPECT_TRUE(form->RadioButton1->isChecked());
  EXPECT_FALSE(form->RadioButton2->isChecked());
  EXPECT_TRUE(form->CheckBox1->isChecked());
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(Titles(), ExpectedTitles(false));
  EXPECT_FALSE(UnitsInInches());
  EXPECT_FALSE(PictureLoaded());
  EXPECT_EQ(form->Label3->text(), "");
  EXPECT_FALSE(SettingsExist());  // the file is written only when the window goes
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UnitsAndSettingsTest, ClosingWritesTheTwelveKeysInOrder) {
  form.reset();
  EXPECT_EQ(SavedSettings(), kDefaultFile);
}

TEST_F(UnitsAndSettingsTest, EveryControlComesBackAsItWasLeft) {
  PickUnits(1);
  // Texts travel unchanged: empty, not a number, blanks, a comma, quotes.
  const QStringList texts = {"", "800", "abc", " 12,5 mm ", "\"q\"", "=", "1e307", "-0", "2.5;x"};
  SetFields(texts);
  form->RadioButton2->setChecked(true);
  form->CheckBox1->setChecked(false);
  ReopenForm();

  EXPECT_EQ(Fields(), texts);  // read back as stored, not converted
  EXPECT_FALSE(form->RadioButton1->isChecked());
  EXPECT_TRUE(form->RadioButton2->isChecked());
  EXPECT_FALSE(form->CheckBox1->isChecked());
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 1);
  EXPECT_TRUE(UnitsInInches());
  EXPECT_EQ(Titles(), ExpectedTitles(true));
  EXPECT_EQ(form->Edit1->text(), "");  // the file names are not kept
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UnitsAndSettingsTest, StoredUnitsAreAppliedWithoutConverting) {
  struct Case {
    const char* stored;
    int itemIndex;
    const char* written;
  };
  const Case cases[] = {
      {"0", 0, "0"}, {"1", 1, "1"}, {"7", 1, "1"}, {"-1", -1, "-1"}, {"-5", -1, "-1"}, {"inches", 0, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    StartWithSettings(std::string("[Lithophane]\ntoolD=12.5\nSize=254\nUnits=") + c.stored + "\n");
    EXPECT_EQ(form->RadioGroup1->ItemIndex(), c.itemIndex);
    EXPECT_EQ(UnitsInInches(), c.itemIndex != 0);
    EXPECT_EQ(Titles(), ExpectedTitles(c.itemIndex != 0));
    EXPECT_EQ(form->Edit3->text(), "12.5");
    EXPECT_EQ(form->Edit9->text(), "254");
    form.reset();
    EXPECT_NE(SavedSettings().find(std::string("\nUnits=") + c.written + "\n"), std::string::npos);
  }
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(UnitsAndSettingsTest, StoredFlags) {
  struct Case {
    const char* width;
    const char* rapid;
    bool widthSpecified;
    bool allowRapid;
  };
  const Case cases[] = {
      {"0", "0", false, false}, {"1", "1", true, true},    {"yes", "true", true, true},
      {"2", "-1", true, true},  {" 0 ", "", false, true},  {"1.0", "0x0", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " " + c.rapid);
    StartWithSettings(std::string("[Lithophane]\nWidth=") + c.width + "\nAllowRapidTraverse=" + c.rapid +
                      "\n");
    EXPECT_EQ(form->RadioButton1->isChecked(), c.widthSpecified);
    EXPECT_EQ(form->RadioButton2->isChecked(), !c.widthSpecified);
    EXPECT_EQ(form->CheckBox1->isChecked(), c.allowRapid);
  }
}

TEST_F(UnitsAndSettingsTest, OtherSectionsKeysAndCommentsAreKept) {
  StartWithSettings(
      "; kept\n"
      "[Other]\n"
      "toolD=99\n"
      "\n"
      "[lithophane]\n"
      "# note\n"
      "FEEDRATE=1200\n"
      "Extra=x\n"
      "\n"
      "[Last]\n"
      "a=1\n");
  EXPECT_EQ(form->Edit3->text(), "3.0");  // from the wrong section: not read
  EXPECT_EQ(form->Edit4->text(), "1200");
  form->Edit4->setText("900");
  form.reset();
  EXPECT_EQ(SavedSettings(),
            "; kept\n"
            "[Other]\n"
            "toolD=99\n"
            "\n"
            "[lithophane]\n"
            "# note\n"
            "FEEDRATE=900\n"
            "Extra=x\n"
            "toolD=3.0\n"
            "PicX=0\n"
            "PicY=0\n"
            "WorkZ=0\n"
            "ZeroBrightnessClearance=1\n"
            "Size=100\n"
            "Depth=2.5\n"
            "DepthofCut=2.5\n"
            "Width=1\n"
            "AllowRapidTraverse=1\n"
            "Units=0\n"
            "\n"
            "[Last]\n"
            "a=1\n");
}

TEST_F(UnitsAndSettingsTest, AnUnwritableFileShowsTheErrorAndClosingGoesOn) {
  std::vector<std::string> folders = {"/proc"};  // read-only even for root
  if (::geteuid() != 0) {
    const std::string readOnly = SettingsFolder() + "/read-only";
    ASSERT_EQ(::mkdir(readOnly.c_str(), 0555), 0);
    folders.push_back(readOnly);
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const std::string path = folder + "/Data.ini";
    form.reset();
    dialogs = ScriptedDialogs();
    form = std::make_unique<TLithophaneForm>(&dialogs, path);
    EXPECT_EQ(form->Edit3->text(), "3.0");
    EXPECT_TRUE(dialogs.boxes.empty());
    form->show();
    form->CloseButton->click();
    EXPECT_TRUE(dialogs.boxes.empty());
    form.reset();  // the window is destroyed all the same
    EXPECT_EQ(TLithophaneForm::MainForm(), nullptr);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text.toStdString(), "Unable to write to " + path + ".");
    EXPECT_EQ(dialogs.boxes[0].caption, "Vevividuva Dizurovid");
    EXPECT_EQ(dialogs.boxes[0].flags, 0x10u);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
  }
}

TEST_F(UnitsAndSettingsTest, EveryWayOfClosingWritesOnceWhenTheWindowGoes) {
  enum Way { CloseButton, CloseBox, EventLoop };
  for (Way way : {CloseButton, CloseBox, EventLoop}) {
    SCOPED_TRACE(way);
    NewForm();
    ShowForm();
    form->Edit3->setText("9");
    switch (way) {
      case CloseButton:
        form->CloseButton->click();
        break;
      case CloseBox:
        form->windowHandle()->close();  // what the title bar's close box asks
        break;
      case EventLoop: {
        // As the program runs: the Close button ends the event loop.
        QTimer::singleShot(0, form->CloseButton, &QPushButton::click);
        QTimer guard;  // ends a loop that the window failed to end
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
          ADD_FAILURE() << "the window did not end the loop";
          QCoreApplication::quit();
        });
        guard.start(60000);
        TestApp().exec();
        break;
      }
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(SettingsExist()) << "written before the window went";
    form.reset();
    std::string expected = kDefaultFile;
    expected.replace(expected.find("toolD=3.0"), 9, "toolD=9");
    EXPECT_EQ(SavedSettings(), expected);
    EXPECT_TRUE(dialogs.boxes.empty());
  }
}

TEST_F(UnitsAndSettingsTest, TheFileLiesBesideTheProgram) {
  EXPECT_EQ(QString::fromStdString(TLithophaneForm::DefaultSettingsPath()),
            QCoreApplication::applicationDirPath() + "/Data.ini");
  EXPECT_EQ(form->SettingsPath(), SettingsPath());
}

// No test may leave a settings file beside the test program.
class NoSettingsBesideTheProgram : public ::testing::Environment {
 public:
  void SetUp() override { existedBefore_ = QFileInfo::exists(Path()); }
  void TearDown() override {
    if (!existedBefore_) {
      EXPECT_FALSE(QFileInfo::exists(Path())) << Path().toStdString();
    }
  }

 private:
  static QString Path() { return QString::fromStdString(TLithophaneForm::DefaultSettingsPath()); }
  bool existedBefore_ = false;
};

const auto* const kNoSettingsBesideTheProgram =
    ::testing::AddGlobalTestEnvironment(new NoSettingsBesideTheProgram);

}  // namespace
}  // namespace litho::app
