#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/classic/names.h"

class QWidget;

namespace litho::app {

// What a file dialog is asked to show.
struct FileDialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  QString title;            // empty: the toolkit's own title
  QStringList nameFilters;  // Qt's "Name (*.a *.b)" form; the first is selected
  QString defaultSuffix;    // given to a typed name without one; no point; may be empty
  QString initialDir;       // the folder to open in; may be empty
  QString fileName;         // the name chosen last time; may be empty
};

// Every modal box and dialog of the window goes through this seam, so that a
// test can answer them without a person. The default one shows Qt's.
class WindowDialogs {
 public:
  virtual ~WindowDialogs() = default;

  // A modal box with one OK button and the icon that `flags` (MB_*) names.
  // Returns the button pressed (IDOK).
  virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                         unsigned flags) = 0;

  // Shows a file dialog; returns the full path chosen, or nothing when the
  // user cancelled.
  virtual std::optional<QString> ExecuteFileDialog(QWidget* owner, const FileDialogRequest& request) = 0;

  // A modal question with Yes and No, No the default button (Escape and
  // closing the box answer No too). True when the user chose Yes. Seams that
  // do not ask a person answer with the default, No.
  virtual bool AskYesNo(QWidget* owner, const QString& text, const QString& caption);
};

// Qt's message boxes and file dialogs.
class QtWindowDialogs : public WindowDialogs {
 public:
  int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags) override;
  std::optional<QString> ExecuteFileDialog(QWidget* owner, const FileDialogRequest& request) override;
  bool AskYesNo(QWidget* owner, const QString& text, const QString& caption) override;
};

}  // namespace litho::app
