#include "app/window_seams.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace litho::app {

int QtWindowDialogs::MessageBox(QWidget* owner, const QString& text, const QString& caption,
                                unsigned flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if ((flags & 0xF0) == MB_ICONERROR) icon = QMessageBox::Critical;
  if ((flags & 0xF0) == MB_ICONINFORMATION) icon = QMessageBox::Information;
  QMessageBox box(icon, caption, text, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);  // file names may hold "<" and "&"
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return IDOK;
}

bool WindowDialogs::AskYesNo(QWidget*, const QString&, const QString&) { return false; }

bool QtWindowDialogs::AskYesNo(QWidget* owner, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setTextFormat(Qt::PlainText);  // field texts may hold "<" and "&"
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtWindowDialogs::ExecuteFileDialog(QWidget* owner,
                                                          const FileDialogRequest& request) {
  QFileDialog dialog(owner);
  if (!request.title.isEmpty()) dialog.setWindowTitle(request.title);
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A name of a file that does not exist may be typed in both; the run
  // itself refuses to overwrite, so the save dialog does not ask.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  // The filters carry case-blind patterns; show only their names.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters(request.nameFilters);
  dialog.setDefaultSuffix(request.defaultSuffix);

  QString folder = request.initialDir;
  if (folder.isEmpty() && !request.fileName.isEmpty()) folder = QFileInfo(request.fileName).absolutePath();
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  if (!request.fileName.isEmpty()) dialog.selectFile(QFileInfo(request.fileName).fileName());

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

}  // namespace litho::app
