#pragma once

// Stand-ins, on Qt, for the controls of the classic desktop toolkit that the
// window was designed with: a label that grows to fit its caption, a radio
// group with an item index, and a file dialog set up by properties with a
// "Name|*.a;*.b" filter. The toolkit's plain names (message box flags, file
// name pieces) are in app/classic/names.h.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QRadioButton>
#include <QString>
#include <QStringList>

#include "app/window_seams.h"

namespace litho::app {

// A label at a fixed place. An auto-sized label keeps at least its designed
// bounds and grows to show its whole caption whenever the caption is set with
// SetCaption or the font changes: a single-line label widens (to the
// left when right-aligned, so it stays against its field) and takes the
// text's height; a word-wrapped one widens the same way until its lines fit
// in its designed height. A label designed with no width thus takes exactly
// the width of its text.
class TLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLabel(QWidget* parent);

  // Sets the text and, when auto-sized, fits the label to it. (QLabel's own
  // setText sets the text only.)
  void SetCaption(const QString& caption);

  bool AutoSize() const { return autoSize_; }
  // Sets the designed bounds and whether the label grows to fit.
  void SetBounds(const QRect& designed, bool autoSize);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void AdjustBounds();

  QRect designed_;
  bool autoSize_ = false;
};

// A framed group of radio buttons in one column, of which at most one is
// chosen. ItemIndex is the chosen item, -1 when none is. Click is emitted
// after the item index has taken a new value, whether the user picked the
// other item or code set it; choosing the item already chosen emits nothing.
class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

  int ItemIndex() const { return itemIndex_; }
  // Values below -1 count as -1, values past the last item as the last item.
  void SetItemIndex(int index);

  int ItemCount() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* Item(int index) const { return buttons_.at(index); }

 signals:
  void Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ArrangeButtons();
  void ButtonToggled(int index, bool checked);

  QButtonGroup group_;
  QList<QRadioButton*> buttons_;
  int itemIndex_ = -1;
};

// A file dialog's settings, kept with the window from one use to the next.
// Filter is in the "Name|*.a;*.b|Name|*.c" form; DefaultExt carries its point.
class TFileDialog : public QObject {
  Q_OBJECT

 public:
  using Runner = std::function<std::optional<QString>(const FileDialogRequest&)>;

  TFileDialog(FileDialogRequest::Kind kind, QObject* parent, Runner runner);

  QString Title;
  QString Filter;
  QString DefaultExt;
  QString InitialDir;
  QString FileName;

  // Shows the dialog. True when the user chose a file: FileName then holds its
  // full path. False when cancelled; nothing changes then.
  bool Execute();

  // What Execute asks the dialog seam to show.
  FileDialogRequest Request() const;

 private:
  FileDialogRequest::Kind kind_;
  Runner runner_;
};

// Of radio buttons that exclude each other, the checked one is the tab stop
// (the others are reached with the arrow keys), whether the user or code
// checked it; with none checked, each is a tab stop.
void KeepTabStopOnCheckedButton(const QList<QAbstractButton*>& buttons);

// "Name|*.a;*.b|..." to Qt's name filters, "Name (*.[aA] *.[bB])", whose
// patterns match the extensions in any letter case. The dialog shows only the
// names (QFileDialog::HideNameFilterDetails).
QStringList QtNameFilters(const QString& filter);

}  // namespace litho::app
