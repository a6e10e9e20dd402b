#pragma once

// Shared by the window tests: the application object, a dialog seam that
// answers boxes and file dialogs from a script, and access to the window's
// shared state (app/main_window_internal.h).

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>
#include <QWindow>

#include "app/main_window.h"
#include "app/main_window_internal.h"
#include "picture/picture_raster.h"
#include "temp_folder.h"
#include "toolpath/generation_run.h"

namespace litho::app {

// The one application object of the test program (Qt's offscreen platform).
// Numbers are read and shown with a point whatever the tester's locale.
inline LithophaneApplication& TestApp() {
  static int argc = 1;
  static char name[] = "window_tests";
  static char* argv[] = {name, nullptr};
  static LithophaneApplication* app = [] {
    auto* created = new LithophaneApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return created;
  }();
  return *app;
}

// A name in a test's folder, as the window's fields and dialogs take it.
inline QString InFolder(const litho::testing::TempFolder& folder, const QString& relative) {
  return QFile::decodeName(QByteArray::fromStdString(folder.Path().string())) + "/" + relative;
}

// Answers every box with OK, every file dialog and every question with the
// next scripted answer (nothing: the user cancelled), recording what was asked.
class ScriptedDialogs : public WindowDialogs {
 public:
  struct Box {
    QString text;
    QString caption;
    unsigned flags;
  };

  std::vector<Box> boxes;
  std::vector<FileDialogRequest> fileRequests;
  std::deque<std::optional<QString>> fileAnswers;
  std::function<void(const Box&)> onBox;  // runs while the box is "up"

  int MessageBox(QWidget*, const QString& text, const QString& caption, unsigned flags) override {
    boxes.push_back({text, caption, flags});
    if (onBox) onBox(boxes.back());
    return IDOK;
  }

  // Yes/No questions asked, each answered with the next scripted answer;
  // one the test did not expect fails it and is answered No.
  std::vector<Box> questions;
  std::deque<bool> questionAnswers;

  bool AskYesNo(QWidget*, const QString& text, const QString& caption) override {
    questions.push_back({text, caption, 0});
    if (questionAnswers.empty()) {
      ADD_FAILURE() << "a question that the test did not expect: " << text.toStdString();
      return false;
    }
    const bool yes = questionAnswers.front();
    questionAnswers.pop_front();
    return yes;
  }

  std::optional<QString> ExecuteFileDialog(QWidget*, const FileDialogRequest& request) override {
    fileRequests.push_back(request);
    if (fileAnswers.empty()) {
      ADD_FAILURE() << "a file dialog that the test did not expect";
      return std::nullopt;
    }
    // The text taken out before the answer is dropped (copying the optional
    // whole draws a false "maybe uninitialized" warning from GCC 12).
    const bool given = fileAnswers.front().has_value();
    const QString answer = given ? *fileAnswers.front() : QString();
    fileAnswers.pop_front();
    if (!given) return std::nullopt;
    return answer;
  }
};

// A fresh window for each test, started with no settings file. Each test
// keeps its settings in a folder of its own (ctest runs the tests in parallel),
// never beside the test program.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    NewForm();
  }

  // Replaces the window with a fresh one (the main window again), started
  // with no settings file, and forgets the dialogs so far.
  void NewForm() {
    form.reset();
    RemoveSettingsFile();
    ReopenForm();
  }

  // Closes the window (which saves the settings) and starts a new one from
  // the file as it is; forgets the dialogs so far.
  void ReopenForm() {
    form.reset();
    dialogs = ScriptedDialogs();
    form = std::make_unique<TLithophaneForm>(&dialogs, SettingsPath());
  }

  // The window's settings file.
  std::string SettingsPath() const {
    return settingsDir_.File("Data.ini");
  }
  std::string SettingsFolder() const { return settingsDir_.Path().string(); }

  // Shows the window and waits until it can be painted.
  void ShowForm() {
    form->show();
    for (int i = 0; i < 100 && !(form->windowHandle() && form->windowHandle()->isExposed()); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
  }

  void TearDown() override { form.reset(); }

  void RemoveSettingsFile() {
    std::error_code ec;
    std::filesystem::remove(SettingsPath(), ec);
  }

  bool& PictureLoaded() { return LithophaneFormAccess::PictureLoaded(*form); }
  litho::PictureRaster& PictureBitmap() { return LithophaneFormAccess::PictureBitmap(*form); }

  // A loaded picture of the given size, as a picture choice leaves it.
  void LoadBlankPicture(int width, int height) {
    PictureBitmap().width = width;
    PictureBitmap().height = height;
    PictureBitmap().pixels.assign(static_cast<size_t>(width) * height, 0xFFFFFF);
    PictureLoaded() = true;
  }

  litho::testing::TempFolder settingsDir_;  // outlives the window, which writes there last
  ScriptedDialogs dialogs;
  std::unique_ptr<TLithophaneForm> form;
};

}  // namespace litho::app
