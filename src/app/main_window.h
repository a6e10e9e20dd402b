#pragma once

// The main window, TLithophaneForm: every control of the program, the event
// handlers bound to them, and the application object that shows the error
// box for a failure that escapes a handler.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QWidget>

#include "app/classic/controls.h"
#include "app/preview_window.h"
#include "app/window_seams.h"
#include "picture/picture_raster.h"
#include "settings/lithophane_settings.h"
#include "settings/stored_text.h"

namespace litho::app {

// The application's name: the desktop's name for the program (application
// name and window class) and the caption of the error box.
inline constexpr char kApplicationTitle[] = "Vevividuva Dizurovid";
// The installed desktop entry (lithophane.desktop) and icon, by their names:
// the task bar finds the program's title and icon through them.
inline constexpr char kDesktopFileName[] = "lithophane";
inline constexpr char kIconName[] = "lithophane";
// The main window's own title.
inline constexpr char kWindowCaption[] = "Divezerodo Zeradadi Dadazavizu Rorazev";
inline constexpr char kHelpCaption[] = "Help on Divezerodo Zeradadi Dadazavizu Rorazev";
inline constexpr char kHelpText[] =
    "This program takes a Picture (.bmp, .jpeg, .gif, .emf or .png),\n"
    "and generates a toolpath to machine a lithophane.\n"
    "\n"
    "To operate, select picture file name, toolpath filename,\n"
    "fill in all the details, then press the 'Generate Path' button.\n"
    "\n"
    "The toolpath moves to the top left of the picture and runs\n"
    "horizontal scanlines across the picture. Where the picture\n"
    "is black, the tool retracts by the set clearance. For the\n"
    "first scanline the feed is halved as the cutter may be\n"
    "cutting a slot, and there after it speeds up.\n"
    "\n"
    "If the 'Depth of Cut' is less than the 'Depth at Max\n"
    "Brightness', then there will be several complete passes\n"
    "over the work, getting deeper with each pass.\n"
    "\n"
    "The 'Preview' button shows the finished piece, lit from\n"
    "behind or from the side, and how long the machine takes.\n"
    "Its options (turning phone photos upright, stepover or\n"
    "scallop height, the cutter's shape, finishing along X or Y,\n"
    "roughing with a second cutter, tone, stock, a cut-out with\n"
    "tabs, starting the spindle) apply to every later 'Generate\n"
    "Path' and are kept until changed; a line above 'Picture\n"
    "Size' names those that are on. It also saves a calibration\n"
    "strip, fits the transmittance from a photo of it, and saves\n"
    "the simulated piece as an STL.\n"
    "\n"
    "The program starts no spindle: it writes the spindle's\n"
    "commands (M3, M5) only when 'Start the spindle' is ticked\n"
    "among the preview's options.";
inline constexpr char kPictureDidNotLoad[] = "Picture did not load";

// The main window's line that names the preview's options that are on,
// those that change what "Generate Path" makes ("Preview options on:
// stepover, ball end mill"); empty when every one is off. The machine's
// rapid rate and acceleration change only the preview's time estimate and
// are not named.
std::string OptionsLineText(const litho::ToolpathOptions& options);

// The silent kind of failure: it ends its handler and shows nothing.
class SilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The error box's text: the message, with "." added when the message is not
// empty and its last byte sorts after "." (a letter, a digit, "?", any byte of
// a multi-byte character), not after ".", "!", ")" or a quote mark.
std::string ErrorBoxText(const std::string& message);

// The font of the window and of all its controls: the nearest plain
// sans-serif face, 11 pixels high (8 points at 96 pixels per inch).
QFont WindowFont();

class TLithophaneForm;

// The program's icon: the installed one from the icon theme, else the copy
// built into the program.
QIcon ApplicationIcon();

// The application object. Its event notification is the last net for a
// failure that escapes an event handler: it shows the error box and goes on.
class LithophaneApplication : public QApplication {
 public:
  LithophaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the error box for the exception being handled (call it inside a
  // catch block): nothing for a SilentAbort, else the message's box through
  // the dialog seam of `owner`, or of the main window when `owner` is null.
  static void HandleException(TLithophaneForm* owner = nullptr);
  static void ShowException(const std::string& message, TLithophaneForm* owner = nullptr);
};

class TLithophaneForm : public QWidget {
  Q_OBJECT

 public:
  // Builds the window with its controls and runs FormCreate. The first form
  // created is the application's main window. `dialogs` is the dialog seam
  // (not owned; Qt's own dialogs when null). The settings are kept in
  // Data.ini beside the executable.
  explicit TLithophaneForm(WindowDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  // The same, with the settings kept in the file `settingsPath` instead (an
  // empty path: beside the executable).
  TLithophaneForm(WindowDialogs* dialogs, std::string settingsPath, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TLithophaneForm() override;

  // Data.ini beside the running executable, or in the user's configuration
  // folder when the executable's folder cannot be written.
  static std::string DefaultSettingsPath();
  // The settings file that FormCreate reads and FormDestroy writes, worked
  // out afresh at each call.
  std::string SettingsPath() const;

  // The main window: the first form created and not yet destroyed.
  static TLithophaneForm* MainForm();

  // The dialog seam; SetDialogs(nullptr) returns to Qt's own dialogs. The
  // form does not own what it is given.
  WindowDialogs& Dialogs() const { return *dialogs_; }
  void SetDialogs(WindowDialogs* dialogs);

  // The components, under their names (each is also its object name).
  TLabel* Label1;
  TLabel* Label2;
  QFrame* Bevel1;
  TLabel* Label11;
  TLabel* Label4;
  TLabel* Label5;
  TLabel* Label6;
  TLabel* Label7;
  TLabel* Label8;
  TLabel* Label9;
  TLabel* Label3;  // the status line
  TLabel* Label12;
  QLineEdit* Edit1;
  QPushButton* PictureButton;
  QLineEdit* Edit2;
  QPushButton* NewGCodeButton;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QLineEdit* Edit6;
  QLineEdit* Edit7;
  QLineEdit* Edit8;
  QLineEdit* Edit10;
  QCheckBox* CheckBox1;
  QGroupBox* GroupBox1;
  TLabel* Label10;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QLineEdit* Edit9;
  TRadioGroup* RadioGroup1;
  QPushButton* GenerateButton;
  QPushButton* CloseButton;
  QPushButton* PreviewButton;
  QPushButton* HelpButton;
  QLineEdit* Edit11;
  TLabel* OptionsLabel;  // OptionsLineText, hidden while it is empty
  TFileDialog* OpenDialog1;
  TFileDialog* SaveDialog1;

  // The event handlers.
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void PictureButtonClick(QObject* Sender);
  void NewGCodeButtonClick(QObject* Sender);
  void RadioButton1Click(QObject* Sender);
  void RadioGroup1Click(QObject* Sender);
  void GenerateButtonClick(QObject* Sender);
  void CloseButtonClick(QObject* Sender);
  void PreviewButtonClick(QObject* Sender);
  void HelpButtonClick(QObject* Sender);

  // Puts the unit into the titles of the nine numeric fields.
  void ApplyUnitCaptions(bool inches);

  // The nine numeric fields and their titles, in the stored settings' order
  // (litho::field::): Edit3 to Edit11 and their labels.
  std::array<QLineEdit*, litho::kStoredFieldCount> NumericFields() const;
  std::array<TLabel*, litho::kStoredFieldCount> NumericFieldTitles() const;

  // The twelve settings as the controls show them.
  litho::StoredSettings ShownSettings() const;

  // The controls that a generation run disables, in the order it does so.
  QList<QWidget*> RunLockedControls() const;

  // The cutter-true options that "Generate Path" uses, as the preview window
  // leaves them; kept in the settings file's own section for them.
  const litho::ToolpathOptions& PathOptions() const { return pathOptions_; }
  // The preview window, null until PreviewButton first opens it.
  PreviewWindow* Preview() const { return preview_; }

  // The client area: the parent of the controls, in whose coordinates they
  // are placed.
  QWidget* ClientArea() const { return client_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

  // What the handlers share besides the controls (app/main_window_internal.h
  // reaches them for the tests).
  bool PictureLoaded = false;
  litho::PictureRaster PictureBitmap;
  bool UnitsInInches = false;

 private:
  class RunLock;
  class StatusFront;

  void CreateControls();
  void BindHandlers();
  void SetTabOrder();

  // Runs a handler; a failure that escapes it ends it and shows the error box.
  // Every handler runs through here.
  void Dispatch(const std::function<void()>& handler);
  // Connects a handler to a control's signal through Dispatch.
  template <typename Control, typename Signal>
  void Bind(Control* control, Signal signal, void (TLithophaneForm::*handler)(QObject*));

  // True when the units chosen are inches: item 1, or no item. The items are
  // numbered as the stored units are.
  bool InchesChosen() const;

  // Loads the picture file `name` (as the file system spells it), turned
  // upright when the settings ask for it. Success makes it the loaded
  // picture; any failure leaves no picture loaded. True on success.
  bool LoadPictureFile(const std::string& name);
  // The picture "Generate Path" would mill, for the preview: the file the
  // Picture Filename field names is loaded when it is not the one loaded,
  // and the loaded one again when its file changed since (modification
  // time, size) or the options now turn it otherwise. Returns why there is
  // no picture, or an empty text when one is loaded.
  std::string PictureForPreview();
  // The preview window changed the options.
  void PathOptionsEdited();
  // Shows or hides OptionsLabel as the options stand.
  void ShowOptionsLine();
  // No picture loaded.
  void ForgetPicture();

  // Repaints the whole window at once, during a run too.
  void RefreshNow();
  // Shows a file dialog through the seam.
  std::optional<QString> RunFileDialog(const FileDialogRequest& request);

  // The stored fields' values as read at creation, so that a value the user
  // leaves alone goes back to the file byte for byte.
  std::array<litho::StoredFieldText, litho::kStoredFieldCount> storedTexts_;

  std::string settingsPath_;  // empty: beside the executable

  // The file of the loaded picture (empty when none is), and whether the
  // picture's name was typed into Edit1 since it was last set by a choice.
  std::string loadedPictureName_;
  bool pictureNameTyped_ = false;
  // The loaded picture's file as it was when loaded, and whether it was
  // turned upright by its recorded orientation.
  struct FileStamp {
    bool found = false;
    int64_t modifiedNs = 0;
    uint64_t size = 0;
    uint64_t device = 0, inode = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const std::string& name);
  FileStamp loadedPictureStamp_;
  bool loadedUpright_ = false;
  // The options (auto-orientation among them), the one copy that the
  // preview window edits, and as they were read at creation: a file is
  // given the options' section only when they changed.
  litho::ToolpathOptions pathOptions_;
  litho::ToolpathOptions storedPathOptions_;
  QPointer<PreviewWindow> preview_;

  QScrollArea* scroller_ = nullptr;
  QWidget* client_ = nullptr;
  QtWindowDialogs qtDialogs_;
  WindowDialogs* dialogs_ = &qtDialogs_;
};

}  // namespace litho::app
