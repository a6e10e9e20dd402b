#include "app/classic/controls.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>

namespace litho::app {

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  AdjustBounds();
}

void TLabel::SetBounds(const QRect& designed, bool autoSize) {
  designed_ = designed;
  autoSize_ = autoSize;
  setGeometry(designed);
  AdjustBounds();
}

void TLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) AdjustBounds();
}

void TLabel::AdjustBounds() {
  if (!autoSize_) return;
  const bool rightAligned = (alignment() & Qt::AlignRight) != 0;
  // A right-aligned label widens to the left, but not past its parent's edge.
  const int widest = rightAligned ? designed_.right() + 1 : QWIDGETSIZE_MAX;
  int width = designed_.width();
  int height = designed_.height();
  if (wordWrap()) {
    // As many lines as the designed height holds (a line's leading may
    // overhang it by a pixel).
    const int lineHeight = std::max(1, heightForWidth(QWIDGETSIZE_MAX));
    const int lines = std::max(1, (height + lineHeight / 2) / lineHeight);
    while (width < widest && heightForWidth(width) > lines * lineHeight) ++width;
    height = std::max(height, heightForWidth(width));
  } else {
    const QSize text = sizeHint();
    width = std::max(width, std::min(text.width(), widest));
    height = std::max(height, text.height());
  }
  const int left = rightAligned ? designed_.right() + 1 - width : designed_.left();
  setGeometry(left, designed_.top(), width, height);
}

// ----------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  group_.setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setAutoExclusive(false);  // the button group keeps them exclusive
    group_.addButton(button, i);
    buttons_.append(button);
    connect(button, &QRadioButton::toggled, this, [this, i](bool checked) { ButtonToggled(i, checked); });
  }
  KeepTabStopOnCheckedButton(group_.buttons());
  ArrangeButtons();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < -1) index = -1;
  if (index >= ItemCount()) index = ItemCount() - 1;
  if (index == itemIndex_) return;
  if (index >= 0) {
    buttons_[index]->setChecked(true);  // ButtonToggled records it and emits Click
    return;
  }
  group_.setExclusive(false);
  for (QRadioButton* button : buttons_) button->setChecked(false);
  group_.setExclusive(true);
  itemIndex_ = -1;
  emit Click();
}

void TRadioGroup::ButtonToggled(int index, bool checked) {
  if (!checked || index == itemIndex_) return;
  itemIndex_ = index;
  emit Click();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeButtons();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QGroupBox::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeButtons();
}

// The items share the height below the caption line equally, each as wide as
// the group less its margins.
void TRadioGroup::ArrangeButtons() {
  if (buttons_.isEmpty()) return;
  const int textHeight = QFontMetrics(font()).height();
  const int free = height() - textHeight - 5;
  const int count = ItemCount();
  const int buttonHeight = free / count;
  const int topMargin = textHeight + 1 + (free % count) / 2;
  for (int i = 0; i < count; ++i) {
    buttons_[i]->setGeometry(8, topMargin + i * buttonHeight, width() - 10, buttonHeight);
  }
}

// ----------------------------------------------------------- TFileDialog

TFileDialog::TFileDialog(FileDialogRequest::Kind kind, QObject* parent, Runner runner)
    : QObject(parent), kind_(kind), runner_(std::move(runner)) {}

FileDialogRequest TFileDialog::Request() const {
  FileDialogRequest request;
  request.kind = kind_;
  request.title = Title;
  request.nameFilters = QtNameFilters(Filter);
  request.defaultSuffix = DefaultExt.startsWith('.') ? DefaultExt.mid(1) : DefaultExt;
  request.initialDir = InitialDir;
  request.fileName = FileName;
  return request;
}

bool TFileDialog::Execute() {
  std::optional<QString> chosen = runner_(Request());
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

// ------------------------------------------------------------- tab stops

namespace {

void UpdateTabStops(const QList<QAbstractButton*>& buttons) {
  bool anyChecked = false;
  for (QAbstractButton* button : buttons) anyChecked = anyChecked || button->isChecked();
  for (QAbstractButton* button : buttons) {
    const bool tabStop = !anyChecked || button->isChecked();
    button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace

void KeepTabStopOnCheckedButton(const QList<QAbstractButton*>& buttons) {
  for (QAbstractButton* button : buttons) {
    QObject::connect(button, &QAbstractButton::toggled, button, [buttons] { UpdateTabStops(buttons); });
  }
  UpdateTabStops(buttons);
}

// ----------------------------------------------------------------- filters

namespace {

// "*.bmp" -> "*.[bB][mM][pP]": letters match in either case.
QString CaseBlindPattern(const QString& pattern) {
  QString result;
  for (const QChar c : pattern) {
    const QChar lower = c.toLower();
    const QChar upper = c.toUpper();
    if (lower != upper) {
      result += '[';
      result += lower;
      result += upper;
      result += ']';
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList result;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      patterns.append(CaseBlindPattern(pattern.trimmed()));
    }
    result.append(parts[i] + " (" + patterns.join(' ') + ")");
  }
  return result;
}

}  // namespace litho::app
