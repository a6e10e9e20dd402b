// The main window as built: its controls, tab order, captions, font,
// scrolling, help box and closing.

#include <cstring>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "job/units.h"
#include "window_test_support.h"

namespace litho::app {
namespace {

// Checks the main form against its design by asking the live widgets for their geometry, captions,
// font and focus, and by sending key presses and clicks to them. CaptionOf gives one way to read
// the text of differing widget kinds, and StopName builds on it to name a focus stop, so tables of
// plain strings can describe the window. The tests work on the fixture's form and read message
// boxes from its dialogs record. Tests that depend on visibility, focus or scrolling show the form
// first.
QString CaptionOf(const QWidget* w) {
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
  // Covers push buttons, check boxes and radio buttons alike, since they share this base class.
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  // The Units radio group is caught here too; its row in the table below expects the title " Units
  // ".
  if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  // A plain QFrame such as Bevel1 ends here; the null string compares equal to the empty caption
  // in its row.
  return QString();
}

// A focus stop's name: its object name, or its group and caption for an item
// of the radio group.
QString StopName(const QWidget* w) {
  // With no focus at all, a comparison fails with a readable name instead of dereferencing null.
  if (!w) return "(none)";
  if (!w->objectName().isEmpty()) return w->objectName();
  // The items of the radio group have no object name, so the first one reads "RadioGroup1:mm". An
  // unnamed widget must have a parent to get this far.
  return w->parentWidget()->objectName() + ":" + CaptionOf(w);
}

// Walks a table of the designed controls and finds each by object name, so a renamed, moved or
// retyped control fails under its own trace. Bounds are relative to the control's parent: Edit9 at
// {200, 48} is measured inside GroupBox1, not the window.
TEST_F(FormTest, ControlsAsDesigned) {
  // None marks a control whose checked state is not compared.
  enum Check { None, Checked, Unchecked };
  struct Row {
    const char* name;
    const char* kind;
    const char* parent;
    const char* caption;  // a unit title may follow a title
    QRect bounds;
    Check check;
  };
  // After creation without a settings file: the fields hold the defaults.
  const Row rows[] = {
      {"Label1", "litho::app::TLabel", "ClientArea", "Picture Filename", {16, 16, 78, 13}, None},
      {"Label2", "litho::app::TLabel", "ClientArea", "New G Code File", {16, 64, 80, 13}, None},
      {"Bevel1", "QFrame", "ClientArea", "", {16, 144, 561, 2}, None},
      {"Label11", "litho::app::TLabel", "ClientArea", "Tool Diameter", {8, 172, 98, 13}, None},
      {"Label4", "litho::app::TLabel", "ClientArea", "Feedrate", {296, 172, 112, 13}, None},
      {"Label5", "litho::app::TLabel", "ClientArea", "Picture Bottom Left X", {32, 196, 73, 25}, None},
      {"Label6", "litho::app::TLabel", "ClientArea", "Picture Bottom Left Y", {288, 196, 121, 25}, None},
      {"Label7", "litho::app::TLabel", "ClientArea", "Work Z", {16, 236, 90, 13}, None},
      {"Label8", "litho::app::TLabel", "ClientArea", "Tool Clearance over Black Areas", {304, 228, 105, 25}, None},
      {"Label9", "litho::app::TLabel", "ClientArea", "Depth at max Brightness", {32, 260, 73, 25}, None},
      {"Label3", "litho::app::TLabel", "ClientArea", "", {16, 112, 0, 13}, None},
      {"Label12", "litho::app::TLabel", "ClientArea", "Depth of Cut", {16, 300, 90, 13}, None},
      {"Edit1", "QLineEdit", "ClientArea", "", {16, 32, 465, 21}, None},
      {"PictureButton", "QPushButton", "ClientArea", "Browse", {504, 30, 75, 25}, None},
      {"Edit2", "QLineEdit", "ClientArea", "", {16, 80, 465, 21}, None},
      {"NewGCodeButton", "QPushButton", "ClientArea", "Browse", {504, 78, 75, 25}, None},
      {"Edit3", "QLineEdit", "ClientArea", "3.0", {112, 168, 161, 21}, None},
      {"Edit4", "QLineEdit", "ClientArea", "800", {416, 168, 161, 21}, None},
      {"Edit5", "QLineEdit", "ClientArea", "0", {112, 200, 161, 21}, None},
      {"Edit6", "QLineEdit", "ClientArea", "0", {416, 200, 161, 21}, None},
      {"Edit7", "QLineEdit", "ClientArea", "0", {112, 232, 161, 21}, None},
      {"Edit8", "QLineEdit", "ClientArea", "1", {416, 232, 161, 21}, None},
      {"Edit10", "QLineEdit", "ClientArea", "2.5", {112, 264, 161, 21}, None},
      {"CheckBox1", "QCheckBox", "ClientArea", "Allow Rapid Traverse", {112, 328, 161, 17}, Checked},
      {"GroupBox1", "QGroupBox", "ClientArea", " Picture Size ", {16, 368, 561, 81}, None},
      {"Label10", "litho::app::TLabel", "GroupBox1", "Dimension", {200, 24, 49, 13}, None},
      {"RadioButton1", "QRadioButton", "GroupBox1", "Width Specified", {24, 24, 113, 17}, Checked},
      {"RadioButton2", "QRadioButton", "GroupBox1", "Height Specified", {24, 48, 113, 17}, Unchecked},
      {"Edit9", "QLineEdit", "GroupBox1", "100", {200, 48, 121, 21}, None},
      {"RadioGroup1", "litho::app::TRadioGroup", "ClientArea", " Units ", {416, 264, 161, 65}, None},
      {"GenerateButton", "QPushButton", "ClientArea", "Generate Path", {16, 472, 89, 25}, None},
      {"CloseButton", "QPushButton", "ClientArea", "Close", {144, 472, 75, 25}, None},
      {"PreviewButton", "QPushButton", "ClientArea", "Preview", {324, 472, 75, 25}, None},
      {"HelpButton", "QPushButton", "ClientArea", "Help", {504, 472, 75, 25}, None},
      {"Edit11", "QLineEdit", "ClientArea", "2.5", {112, 296, 161, 21}, None},
  };
  // Must stay in the same order as the rows above, because the loop pairs the two by index. It
  // proves that the object name and the form's member lead to the same widget.
  const QWidget* members[] = {
      form->Label1,  form->Label2,    form->Bevel1,        form->Label11,        form->Label4,
      form->Label5,  form->Label6,    form->Label7,        form->Label8,         form->Label9,
      form->Label3,  form->Label12,   form->Edit1,         form->PictureButton,  form->Edit2,
      form->NewGCodeButton, form->Edit3, form->Edit4,      form->Edit5,          form->Edit6,
      form->Edit7,   form->Edit8,     form->Edit10,        form->CheckBox1,      form->GroupBox1,
      form->Label10, form->RadioButton1, form->RadioButton2, form->Edit9,        form->RadioGroup1,
      form->GenerateButton, form->CloseButton, form->PreviewButton, form->HelpButton, form->Edit11};
  // A fatal check, since a row without a partner would make the loop read past the end of the
  // members.
  ASSERT_EQ(std::size(rows), std::size(members));
  // isVisible() is false for a child until its window is shown, so this has to come before the
  // loop.
  form->show();

  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const QWidget* w = form->findChild<QWidget*>(row.name);
    // Fatal as well: the lines below dereference the widget, and findChild returns null for an
    // unknown name.
    ASSERT_EQ(w, members[i]);
    // Compares the exact class name, namespace included, so a subclass of the expected kind fails
    // too.
    EXPECT_STREQ(w->metaObject()->className(), row.kind);
    EXPECT_EQ(w->parentWidget()->objectName(), row.parent);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isEnabled());
    if (auto* label = qobject_cast<const TLabel*>(w)) {
      // Labels start at their designed bounds and may only grow to show their
      // caption in a substitute face: right-aligned ones keep their right edge.
      EXPECT_EQ(CaptionOf(w).left(int(std::strlen(row.caption))), row.caption);
      EXPECT_EQ(w->y(), row.bounds.y());
      if (label->alignment() & Qt::AlignRight) {
        // QRect's right() is x + width - 1 on both sides of the comparison: Label11 at x 8 and 98
        // wide must end at 105, however far it grows to the left.
        EXPECT_EQ(w->geometry().right(), row.bounds.right());
      } else {
        EXPECT_EQ(w->x(), row.bounds.x());
      }
      EXPECT_GE(w->width(), row.bounds.width());
      EXPECT_GE(w->height(), row.bounds.height());
    } else {
      EXPECT_EQ(CaptionOf(w), row.caption);
      EXPECT_EQ(w->geometry(), row.bounds);
    }
    if (row.check != None) {
      // The cast is unchecked, so a row may carry Checked or Unchecked only if its widget is a
      // button; here those are the check box and the two radio buttons.
      EXPECT_EQ(static_cast<const QAbstractButton*>(w)->isChecked(), row.check == Checked);
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
      EXPECT_FALSE(edit->isReadOnly());
      // The file names keep Qt's default, no limit of our own; the stored
      // fields take as long a text as the settings file can hold.
      const bool stored = edit != form->Edit1 && edit != form->Edit2;
      EXPECT_EQ(edit->maxLength(), stored ? int(litho::IniFile::kMaxFileSize) : 32767);
    }
  }

  // The loop compares labels by prefix, and an empty prefix matches any text, so this label needs
  // a check of its own.
  EXPECT_TRUE(form->Label3->text().isEmpty());  // the status line starts empty
  EXPECT_EQ(form->Bevel1->frameShape(), QFrame::HLine);
  EXPECT_EQ(form->Bevel1->frameShadow(), QFrame::Sunken);
  ASSERT_EQ(form->RadioGroup1->ItemCount(), 2);
  EXPECT_EQ(form->RadioGroup1->Item(0)->text(), "mm");
  EXPECT_EQ(form->RadioGroup1->Item(1)->text(), "inches");
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 0);
  // These are the labels designed 25 pixels high, where a caption takes two lines.
  for (const char* label : {"Label5", "Label6", "Label8", "Label9"}) {
    EXPECT_TRUE(form->findChild<QLabel*>(label)->wordWrap()) << label;
  }
  // The loop above picks the edge to compare from the alignment flag itself, so a lost flag would
  // only switch its branch; this list pins the flag down.
  for (const char* label : {"Label11", "Label4", "Label5", "Label6", "Label7", "Label8", "Label9", "Label12"}) {
    EXPECT_TRUE(form->findChild<QLabel*>(label)->alignment() & Qt::AlignRight) << label;
  }
  // The dialogs are looked up as plain objects and have no row in the table, which holds widgets
  // with bounds.
  EXPECT_EQ(form->findChild<QObject*>("OpenDialog1"), form->OpenDialog1);
  EXPECT_EQ(form->findChild<QObject*>("SaveDialog1"), form->SaveDialog1);
  EXPECT_FALSE(LithophaneFormAccess::UnitsInInches(*form));
  EXPECT_FALSE(PictureLoaded());
}

// Sets every caption on its label and measures the text with the label's own font, so the result
// holds for whichever face the system substitutes.
TEST_F(FormTest, EveryCaptionFitsItsLabel) {
  // The captions as built, and the unit titles that replace them.
  std::vector<std::pair<TLabel*, QString>> captions;
  // The texts are copied before the loop below starts replacing them; reading them there would
  // give the last caption set.
  for (TLabel* label : form->ClientArea()->findChildren<TLabel*>()) captions.push_back({label, label->text()});
  for (int i = 0; i < litho::kUnitFieldCount; ++i) {
    // The titles and litho::kUnitFields run in parallel, so one index must mean the same field in
    // both.
    TLabel* label = form->NumericFieldTitles()[i];
    captions.push_back({label, litho::kUnitFields[i].mmCaption});
    captions.push_back({label, litho::kUnitFields[i].inchCaption});
  }
  // A status line with wide numbers, as the label is empty when built and would otherwise pass
  // without being tested.
  captions.push_back({form->Label3, "Lithophane = 1000.00mm W x 1000.00mm H. Step per pixel = 10.00mm."});

  for (const auto& [label, caption] : captions) {
    // Comes before measuring because a label may grow or move with its caption, and the checks
    // need the geometry after that.
    label->SetCaption(caption);
    const QFontMetrics metrics(label->font());
    // Alignment and wrapping have to be passed along: without the wrap flag a two-line caption
    // would be measured as one long line and seem too wide.
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    // The width is the label's own, so lines break where the label breaks them, while a height of
    // 10000 leaves the text free to run as tall as it needs.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 10000), flags, caption);
    EXPECT_LE(needed.width(), label->width()) << caption.toStdString();
    EXPECT_LE(needed.height(), label->height()) << caption.toStdString();
    // A right-aligned label grows to the left, so a long caption could push its start out of the
    // window.
    EXPECT_GE(label->x(), 0) << caption.toStdString();
    // A field's title stays clear of the field on its right.
    for (QLineEdit* edit : label->parentWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
      // Only direct children of the same parent are compared, since geometry() is in parent
      // coordinates and rectangles from different parents would not be comparable.
      EXPECT_FALSE(label->geometry().intersects(edit->geometry()))
          << caption.toStdString() << " over " << edit->objectName().toStdString();
    }
  }
}

TEST_F(FormTest, TabOrderRunsThroughTheFieldsThenTheButtonsThenTheDepthOfCut) {
  form->show();
  // QApplication reports a focus widget only within the active window, so the window is activated
  // before focus is set.
  QApplication::setActiveWindow(form.get());
  form->Edit1->setFocus(Qt::TabFocusReason);

  // Sends the key to whatever has the focus now and names the widget that has it afterwards.
  // sendEvent delivers at once, so the event may live on the stack and the new focus can be read
  // on the next line.
  const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* focus = QApplication::focusWidget();
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(focus, &event);
    return StopName(QApplication::focusWidget());
  };

  // An unchecked radio button is no tab stop: the checked one of its group is.
  const QStringList expected = {"PictureButton", "Edit2",   "NewGCodeButton", "Edit3",          "Edit4",
                                "Edit5",         "Edit6",   "Edit7",          "Edit8",          "Edit10",
                                "CheckBox1",     "RadioButton1", "Edit9",     "RadioGroup1:mm", "GenerateButton",
                                "CloseButton",   "PreviewButton", "HelpButton", "Edit11",   "Edit1"};
  QStringList stops;
  // One press for each expected stop. Starting from Edit1, the twentieth press wraps round to
  // Edit1 again, which proves the chain is closed and gives the backward steps below their start.
  for (int i = 0; i < expected.size(); ++i) stops << press(Qt::Key_Tab, Qt::NoModifier);
  EXPECT_EQ(stops, expected);

  EXPECT_EQ(press(Qt::Key_Tab, Qt::ShiftModifier), "Edit11");  // back from Edit1
  EXPECT_EQ(press(Qt::Key_Tab, Qt::ShiftModifier), "HelpButton");

  // Checking this one unchecks RadioButton1, so the group's single tab stop must move with it
  // while the stops before and after stay the same.
  form->RadioButton2->setChecked(true);
  form->CheckBox1->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(press(Qt::Key_Tab, Qt::NoModifier), "RadioButton2");
  EXPECT_EQ(press(Qt::Key_Tab, Qt::NoModifier), "Edit9");
}

TEST_F(FormTest, TitlesFontAndNoShortcuts) {
  EXPECT_EQ(form->windowTitle(), "Divezerodo Zeradadi Dadazavizu Rorazev");
  EXPECT_EQ(QCoreApplication::applicationName(), "Vevividuva Dizurovid");
  EXPECT_TRUE(form->isWindow());
  EXPECT_EQ(TLithophaneForm::MainForm(), form.get());

  // QFontInfo describes the font actually matched by the system, not merely the one asked for.
  const QFontInfo font(form->font());
  EXPECT_EQ(font.pixelSize(), 11);
  EXPECT_FALSE(font.bold());
  EXPECT_FALSE(font.italic());
  EXPECT_FALSE(font.fixedPitch());
  for (QWidget* w : form->findChildren<QWidget*>()) {
    // A widget with a font of its own would stop following the form's and would differ here.
    EXPECT_EQ(w->font(), form->font()) << w->objectName().toStdString();
    // Qt turns an ampersand in a button's caption into an Alt shortcut, so none may appear.
    EXPECT_FALSE(CaptionOf(w).contains('&')) << w->objectName().toStdString();
  }
  for (QPushButton* button : form->findChildren<QPushButton*>()) {
    // A default or auto-default button can be pressed by Enter while the focus is elsewhere or on
    // it; neither kind is wanted.
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
    EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
  }
}

TEST_F(FormTest, ScrollsWhenSmallerAndKeepsControlsWhenLarger) {
  form->show();
  auto* scroller = form->findChild<QScrollArea*>();
  ASSERT_NE(scroller, nullptr);

  // Larger than the controls need: the Help button ends at 504 + 75 = 579 across and 472 + 25 =
  // 497 down, so no bar is called for.
  form->resize(900, 700);
  // The scroll area may settle its bars in posted layout events, so these are handled before the
  // bars are looked at.
  QApplication::processEvents();
  EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
  EXPECT_EQ(form->HelpButton->geometry(), QRect(504, 472, 75, 25));
  // Equal to the position within the client area, so there is neither a margin nor a scroll
  // offset, and the extra room has not moved the controls.
  EXPECT_EQ(form->HelpButton->mapTo(form.get(), QPoint(0, 0)), QPoint(504, 472));
  EXPECT_EQ(form->Edit1->mapTo(form.get(), QPoint(0, 0)), QPoint(16, 32));

  form->resize(300, 200);
  QApplication::processEvents();
  EXPECT_TRUE(scroller->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
  // Unchanged although the window shrank, as the geometry is relative to the client area, which
  // scrolls as a whole.
  EXPECT_EQ(form->HelpButton->geometry(), QRect(504, 472, 75, 25));
  scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
  scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum());
  // Scrolled to the end, the last button is in sight.
  const QRect shown(QPoint(0, 0), scroller->viewport()->size());
  // Mapped into the viewport's coordinates, where the whole button must lie inside, not just its
  // corner.
  EXPECT_TRUE(shown.contains(QRect(form->HelpButton->mapTo(scroller->viewport(), QPoint(0, 0)),
                                   form->HelpButton->size())));
}

TEST_F(FormTest, HelpShowsOneInformationBox) {
  form->HelpButton->click();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  // The full text is compared, so any change to the help needs the same change here.
  EXPECT_EQ(dialogs.boxes[0].text,
            "This program takes a Picture (.bmp, .jpeg, .gif, .emf or .png),\n"
            "and generates a toolpath to machine a lithophane.\n\n"
            "To operate, select picture file name, toolpath filename,\n"
            "fill in all the details, then press the 'Generate Path' button.\n\n"
            "The toolpath moves to the top left of the picture and runs\n"
            "horizontal scanlines across the picture. Where the picture\n"
            "is black, the tool retracts by the set clearance. For the\n"
            "first scanline the feed is halved as the cutter may be\n"
            "cutting a slot, and there after it speeds up.\n\n"
            "If the 'Depth of Cut' is less than the 'Depth at Max\n"
            "Brightness', then there will be several complete passes\n"
            "over the work, getting deeper with each pass.\n\n"
            "The 'Preview' button shows the finished piece, lit from\n"
            "behind or from the side, and how long the machine takes.\n"
            "Its options (turning phone photos upright, stepover or\n"
            "scallop height, the cutter's shape, finishing along X or Y,\n"
            "roughing with a second cutter, tone, stock, a cut-out with\n"
            "tabs, starting the spindle) apply to every later 'Generate\n"
            "Path' and are kept until changed; a line above 'Picture\n"
            "Size' names those that are on. It also saves a calibration\n"
            "strip, fits the transmittance from a photo of it, and saves\n"
            "the simulated piece as an STL.\n\n"
            "The program starts no spindle: it writes the spindle's\n"
            "commands (M3, M5) only when 'Start the spindle' is ticked\n"
            "among the preview's options.");
  // The buttons it names are the window's own.
  const QString help = dialogs.boxes[0].text;
  // Ties the quoted names to the live captions: renaming either button without the help text fails
  // here.
  for (const QPushButton* button : {form->GenerateButton, form->PreviewButton}) {
    EXPECT_TRUE(help.contains("'" + button->text() + "'")) << button->text().toStdString();
  }
  EXPECT_EQ(dialogs.boxes[0].caption, "Help on Divezerodo Zeradadi Dadazavizu Rorazev");
  EXPECT_EQ(dialogs.boxes[0].flags, 0x40u);
  // Showing help leaves the status line alone.
  EXPECT_EQ(form->Label3->text(), "");
}

TEST_F(FormTest, CloseButtonClosesTheWindow) {
  form->show();
  // Without this, the check after the click would also pass for a window that was never shown.
  ASSERT_TRUE(form->isVisible());
  form->CloseButton->click();
  EXPECT_FALSE(form->isVisible());
  // Closing asks no question and reports nothing.
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace litho::app
