#include "app/main_window.h"

#include <stdexcept>
#include <vector>

#include <sys/stat.h>

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/classic/names.h"
#include "base/atomic_file.h"
#include "base/numeric_fields.h"
#include "job/job_settings.h"
#include "job/size_readout.h"
#include "job/stored_job.h"
#include "job/units.h"
#include "picture/exif_orientation.h"
#include "picture/picture_loader.h"
#include "settings/ini_file.h"
#include "settings/lithophane_settings.h"
#include "settings/toolpath_options_file.h"
#include "toolpath/cut_out_run.h"
#include "toolpath/generation_run.h"
#include "toolpath/run_front.h"
#include "parameters/toolpath_parameters.h"

// The built-in icon lives in this static library, whose resources are
// registered by hand (at global scope, as Qt's macro needs).
static void RegisterBuiltInIcon() { Q_INIT_RESOURCE(lithophane_icons); }

namespace litho::app {

namespace {

TLithophaneForm* g_mainForm = nullptr;

// The window's outer size, frame and title bar included, for centring it; the
// client area is that less a sizeable frame and a caption.
constexpr int kOuterWidth = 616;
constexpr int kOuterHeight = 559;
constexpr int kClientWidth = 608;
constexpr int kClientHeight = 532;

// Names as the file system spells them (what the engine opens).
std::string FileSystemName(const QString& name) { return QFile::encodeName(name).toStdString(); }
QString FromFileSystemName(const std::string& name) {
  return QFile::decodeName(QByteArray::fromStdString(name));
}

template <typename Control>
Control* Place(Control* control, const char* name, int left, int top, int width, int height) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

// Captions that the designed bounds hold in the original face but may not
// in a substitute grow their label (autoSize).
TLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int left, int top, int width,
                  int height, Qt::Alignment horizontal, bool wordWrap) {
  auto* label = new TLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(horizontal | Qt::AlignTop);
  label->setWordWrap(wordWrap);
  label->setTextFormat(Qt::PlainText);
  label->setText(QString::fromLatin1(caption));  // fitted by SetBounds
  label->SetBounds(QRect(left, top, width, height), true);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const std::string& text, int left, int top, int width,
                    int height) {
  auto* edit = Place(new QLineEdit(parent), name, left, top, width, height);
  edit->setText(QString::fromStdString(text));
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width, int height) {
  auto* button = Place(new QPushButton(QString::fromLatin1(caption), parent), name, left, top, width, height);
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

}  // namespace

// ---------------------------------------------------------- options line

std::string OptionsLineText(const litho::ToolpathOptions& options) {
  std::vector<std::string> on;
  if (options.autoOrient) on.push_back("photos upright");
  if (!options.scallop.empty()) {
    on.push_back("scallop height");  // gives the stepover
  } else if (!options.stepover.empty()) {
    on.push_back("stepover");
  }
  if (options.cutter) on.push_back(litho::ShapeInfo(*options.cutter).summary);
  if (options.tone == litho::ToneCurve::Light) on.push_back("light tone");
  if (options.spindleOn) on.push_back("spindle on");
  if (options.finish == litho::FinishDirection::Y) on.push_back("finish along Y");
  if (options.finish == litho::FinishDirection::XY) on.push_back("finish along X then Y");
  if (!options.roughDiameter.empty()) on.push_back("roughing");
  if (on.empty()) return {};
  std::string text = "Preview options on: ";
  for (size_t i = 0; i < on.size(); ++i) text += (i ? ", " : "") + on[i];
  return text;
}

// ------------------------------------------------------------ error box

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
    return message + ".";
  }
  return message;
}

QFont WindowFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                    QStringLiteral("DejaVu Sans")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QIcon ApplicationIcon() {
  RegisterBuiltInIcon();
  QIcon builtIn;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    builtIn.addFile(QStringLiteral(":/icons/%1x%1/apps/lithophane.png").arg(size), QSize(size, size));
  }
  return QIcon::fromTheme(QString::fromLatin1(kIconName), builtIn);
}

LithophaneApplication::LithophaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The name alone, not a display name: once one is set, Qt appends it to
  // every window title. Unset, the display name is the application's name.
  setApplicationName(QString::fromLatin1(kApplicationTitle));
  // The desktop entry names the program in the task bar and its menus.
  setDesktopFileName(QString::fromLatin1(kDesktopFileName));
  setWindowIcon(ApplicationIcon());
}

bool LithophaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException();
    return false;
  }
}

void LithophaneApplication::HandleException(TLithophaneForm* owner) {
  try {
    throw;
  } catch (const SilentAbort&) {
  } catch (const std::exception& e) {
    ShowException(e.what(), owner);
  } catch (...) {
    ShowException("Unknown failure", owner);
  }
}

void LithophaneApplication::ShowException(const std::string& message, TLithophaneForm* owner) {
  TLithophaneForm* form = owner ? owner : TLithophaneForm::MainForm();
  static QtWindowDialogs qtDialogs;
  WindowDialogs& dialogs = form ? form->Dialogs() : qtDialogs;
  dialogs.MessageBox(form, QString::fromStdString(ErrorBoxText(message)),
                     QString::fromLatin1(kApplicationTitle), MB_OK | MB_ICONERROR);
}

// ----------------------------------------------------------------- run

// Locks the window for a generation run and unlocks it on every way out.
class TLithophaneForm::RunLock {
 public:
  explicit RunLock(TLithophaneForm& form)
      : form_(form),
        controls_(form.RunLockedControls()),
        focused_(form.focusWidget()),
        hadCursor_(form.testAttribute(Qt::WA_SetCursor)),
        savedCursor_(form.cursor()) {
    for (QWidget* control : controls_) control->setEnabled(false);
    form_.setCursor(Qt::WaitCursor);
    form_.RefreshNow();
  }

  ~RunLock() {
    for (QWidget* control : controls_) control->setEnabled(true);
    // Disabling the control that had the focus passed it on to the next
    // control still enabled; it goes back, so that a key pressed after the
    // run reaches the control it reached before.
    if (focused_ && focused_->isEnabled()) focused_->setFocus(Qt::OtherFocusReason);
    if (hadCursor_) {
      form_.setCursor(savedCursor_);
    } else {
      form_.unsetCursor();
    }
    form_.RefreshNow();
  }

  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  TLithophaneForm& form_;
  const QList<QWidget*> controls_;
  const QPointer<QWidget> focused_;
  const bool hadCursor_;
  const QCursor savedCursor_;
};

// The run's phases go to the status line, repainted at once; its boxes go
// through the dialog seam. The run takes no input while it works, so its
// progress reports are not used to process events.
class TLithophaneForm::StatusFront : public litho::RunFront {
 public:
  explicit StatusFront(TLithophaneForm& form) : form_(form) {}

  void ShowStatus(const std::string& text) override {
    form_.Label3->SetCaption(QString::fromStdString(text));
    form_.RefreshNow();
  }

  void ShowMessage(const std::string& text, const std::string& caption) override {
    form_.Dialogs().MessageBox(&form_, QString::fromStdString(text), QString::fromStdString(caption),
                               MB_OK | MB_ICONERROR);
  }

 private:
  TLithophaneForm& form_;
};

// ---------------------------------------------------------------- form

TLithophaneForm::TLithophaneForm(WindowDialogs* dialogs, QWidget* parent)
    : TLithophaneForm(dialogs, std::string(), parent) {}

TLithophaneForm::TLithophaneForm(WindowDialogs* dialogs, std::string settingsPath, QWidget* parent)
    : QWidget(parent), settingsPath_(std::move(settingsPath)) {
  SetDialogs(dialogs);
  // Where files are written through named temporary files, an interrupt or
  // a hang-up must not leave one behind.
  litho::RemoveTemporaryFilesOnSignals();
  setObjectName(QStringLiteral("LithophaneForm"));
  if (!g_mainForm) g_mainForm = this;

  setWindowTitle(QString::fromLatin1(kWindowCaption));
  setFont(WindowFont());

  // The controls sit at fixed places in the client area; a window smaller
  // than them scrolls, a larger one leaves them where they are.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroller_ = new QScrollArea(this);
  scroller_->setFrameShape(QFrame::NoFrame);
  scroller_->setFocusPolicy(Qt::NoFocus);
  scroller_->setWidgetResizable(true);
  layout->addWidget(scroller_);
  client_ = new QWidget;
  client_->setObjectName(QStringLiteral("ClientArea"));

  CreateControls();
  client_->setMinimumSize(client_->childrenRect().bottomRight().x() + 1,
                          client_->childrenRect().bottomRight().y() + 1);
  scroller_->setWidget(client_);
  SetTabOrder();

  resize(kClientWidth, kClientHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kOuterWidth / 2, kOuterHeight / 2));
  }

  BindHandlers();
  Dispatch([this] { FormCreate(this); });
}

TLithophaneForm::~TLithophaneForm() {
  delete preview_;  // its computations end before the window's state goes
  Dispatch([this] { FormDestroy(this); });
  if (g_mainForm == this) g_mainForm = nullptr;
}

TLithophaneForm* TLithophaneForm::MainForm() { return g_mainForm; }

std::string TLithophaneForm::DefaultSettingsPath() {
  return litho::SettingsPathForProgram(litho::ExecutablePath());
}

std::string TLithophaneForm::SettingsPath() const {
  return settingsPath_.empty() ? DefaultSettingsPath() : settingsPath_;
}

std::array<QLineEdit*, litho::kStoredFieldCount> TLithophaneForm::NumericFields() const {
  return {Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10, Edit11};
}

std::array<TLabel*, litho::kStoredFieldCount> TLithophaneForm::NumericFieldTitles() const {
  return {Label11, Label4, Label5, Label6, Label7, Label8, Label10, Label9, Label12};
}

litho::StoredSettings TLithophaneForm::ShownSettings() const {
  litho::StoredSettings shown;
  const auto fields = NumericFields();
  for (int i = 0; i < litho::kStoredFieldCount; ++i) shown.fields[i] = fields[i]->text().toStdString();
  shown.width = RadioButton1->isChecked();
  shown.allowRapid = CheckBox1->isChecked();
  shown.units = RadioGroup1->ItemIndex();  // the choice shown, not UnitsInInches
  return shown;
}

bool TLithophaneForm::InchesChosen() const { return litho::UnitsAreInches(RadioGroup1->ItemIndex()); }

void TLithophaneForm::SetDialogs(WindowDialogs* dialogs) { dialogs_ = dialogs ? dialogs : &qtDialogs_; }

void TLithophaneForm::CreateControls() {
  QWidget* c = client_;
  // The numeric fields are made with their first-start texts.
  const litho::StoredSettings first = litho::DefaultStoredSettings(litho::LocaleDecimalSeparator());
  const auto text = [&first](int field) { return first.fields[field]; };
  constexpr Qt::Alignment left = Qt::AlignLeft;
  constexpr Qt::Alignment right = Qt::AlignRight;

  Label1 = MakeLabel(c, "Label1", "Picture Filename", 16, 16, 78, 13, left, false);
  Label2 = MakeLabel(c, "Label2", "New G Code File", 16, 64, 80, 13, left, false);
  Bevel1 = Place(new QFrame(c), "Bevel1", 16, 144, 561, 2);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Label11 = MakeLabel(c, "Label11", "Tool Diameter", 8, 172, 98, 13, right, false);
  Label4 = MakeLabel(c, "Label4", "Feedrate", 296, 172, 112, 13, right, false);
  Label5 = MakeLabel(c, "Label5", "Picture Bottom Left X", 32, 196, 73, 25, right, true);
  Label6 = MakeLabel(c, "Label6", "Picture Bottom Left Y", 288, 196, 121, 25, right, true);
  Label7 = MakeLabel(c, "Label7", "Work Z", 16, 236, 90, 13, right, false);
  Label8 = MakeLabel(c, "Label8", "Tool Clearance over Black Areas", 304, 228, 105, 25, right, true);
  Label9 = MakeLabel(c, "Label9", "Depth at max Brightness", 32, 260, 73, 25, right, true);
  Label3 = MakeLabel(c, "Label3", "", 16, 112, 0, 13, left, false);
  Label12 = MakeLabel(c, "Label12", "Depth of Cut", 16, 300, 90, 13, right, false);

  Edit1 = MakeEdit(c, "Edit1", "", 16, 32, 465, 21);
  PictureButton = MakeButton(c, "PictureButton", "Browse", 504, 30, 75, 25);
  Edit2 = MakeEdit(c, "Edit2", "", 16, 80, 465, 21);
  NewGCodeButton = MakeButton(c, "NewGCodeButton", "Browse", 504, 78, 75, 25);
  Edit3 = MakeEdit(c, "Edit3", text(litho::field::kToolDiameter), 112, 168, 161, 21);
  Edit4 = MakeEdit(c, "Edit4", text(litho::field::kFeedrate), 416, 168, 161, 21);
  Edit5 = MakeEdit(c, "Edit5", text(litho::field::kBottomLeftX), 112, 200, 161, 21);
  Edit6 = MakeEdit(c, "Edit6", text(litho::field::kBottomLeftY), 416, 200, 161, 21);
  Edit7 = MakeEdit(c, "Edit7", text(litho::field::kWorkZ), 112, 232, 161, 21);
  Edit8 = MakeEdit(c, "Edit8", text(litho::field::kClearance), 416, 232, 161, 21);
  Edit10 = MakeEdit(c, "Edit10", text(litho::field::kDepthAtMaxBrightness), 112, 264, 161, 21);
  CheckBox1 = Place(new QCheckBox(QStringLiteral("Allow Rapid Traverse"), c), "CheckBox1", 112, 328, 161, 17);
  CheckBox1->setChecked(true);

  GroupBox1 = Place(new QGroupBox(QStringLiteral(" Picture Size "), c), "GroupBox1", 16, 368, 561, 81);
  Label10 = MakeLabel(GroupBox1, "Label10", "Dimension", 200, 24, 49, 13, left, false);
  RadioButton1 = Place(new QRadioButton(QStringLiteral("Width Specified"), GroupBox1), "RadioButton1", 24,
                       24, 113, 17);
  RadioButton1->setChecked(true);
  RadioButton2 = Place(new QRadioButton(QStringLiteral("Height Specified"), GroupBox1), "RadioButton2",
                       24, 48, 113, 17);
  Edit9 = MakeEdit(GroupBox1, "Edit9", text(litho::field::kDimension), 200, 48, 121, 21);
  KeepTabStopOnCheckedButton({RadioButton1, RadioButton2});

  RadioGroup1 = new TRadioGroup(QStringLiteral(" Units "), {QStringLiteral("mm"), QStringLiteral("inches")}, c);
  Place(RadioGroup1, "RadioGroup1", 416, 264, 161, 65);
  RadioGroup1->SetItemIndex(0);

  GenerateButton = MakeButton(c, "GenerateButton", "Generate Path", 16, 472, 89, 25);
  CloseButton = MakeButton(c, "CloseButton", "Close", 144, 472, 75, 25);
  PreviewButton = MakeButton(c, "PreviewButton", "Preview", 324, 472, 75, 25);
  HelpButton = MakeButton(c, "HelpButton", "Help", 504, 472, 75, 25);
  Edit11 = MakeEdit(c, "Edit11", text(litho::field::kDepthOfCut), 112, 296, 161, 21);
  // Between "Allow Rapid Traverse" and the picture's size, shown only while
  // an option is on.
  OptionsLabel = MakeLabel(c, "OptionsLabel", "", 16, 350, 561, 13, left, false);
  OptionsLabel->hide();

  const auto runner = [this](const FileDialogRequest& request) { return RunFileDialog(request); };
  OpenDialog1 = new TFileDialog(FileDialogRequest::Kind::Open, this, runner);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->Filter = QStringLiteral(
      "All Available Formats|*.bmp;*.jpg;*.jpeg;*.gif;*.emf;*.png|Windows Bitmaps (*.bmp)|*.bmp|"
      "JPEG Files|*.jpg;*.jpeg|GIF Images|*.gif|Enhanced Metafiles|*.emf|PNG Images|*.png");
  SaveDialog1 = new TFileDialog(FileDialogRequest::Kind::Save, this, runner);
  SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
  SaveDialog1->Title = QStringLiteral("G Code Output Filename");
  SaveDialog1->DefaultExt = QStringLiteral(".nc");
  SaveDialog1->Filter = QStringLiteral("G Code Files (*.nc, *.tap, *.ncc)|*.nc;*.ncc;*.tap");
}

void TLithophaneForm::SetTabOrder() {
  const QList<QWidget*> order = {Edit1,         PictureButton,        Edit2,          NewGCodeButton,
                                 Edit3,         Edit4,                Edit5,          Edit6,
                                 Edit7,         Edit8,                Edit10,         CheckBox1,
                                 RadioButton1,  RadioButton2,         Edit9,          RadioGroup1->Item(0),
                                 RadioGroup1->Item(1), GenerateButton, CloseButton,   PreviewButton,
                                 HelpButton,    Edit11};
  for (int i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

void TLithophaneForm::Dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    LithophaneApplication::HandleException(this);
  }
}

template <typename Control, typename Signal>
void TLithophaneForm::Bind(Control* control, Signal signal, void (TLithophaneForm::*handler)(QObject*)) {
  connect(control, signal, this, [this, control, handler] { Dispatch([&] { (this->*handler)(control); }); });
}

void TLithophaneForm::BindHandlers() {
  Bind(PictureButton, &QPushButton::clicked, &TLithophaneForm::PictureButtonClick);
  Bind(NewGCodeButton, &QPushButton::clicked, &TLithophaneForm::NewGCodeButtonClick);
  // A radio button "clicks" when it becomes checked, by the user or by code.
  for (QRadioButton* button : {RadioButton1, RadioButton2}) {
    connect(button, &QRadioButton::toggled, this, [this, button](bool checked) {
      if (checked) Dispatch([&] { RadioButton1Click(button); });
    });
  }
  Bind(Edit9, &QLineEdit::textChanged, &TLithophaneForm::RadioButton1Click);
  Bind(RadioGroup1, &TRadioGroup::Click, &TLithophaneForm::RadioGroup1Click);
  Bind(GenerateButton, &QPushButton::clicked, &TLithophaneForm::GenerateButtonClick);
  Bind(CloseButton, &QPushButton::clicked, &TLithophaneForm::CloseButtonClick);
  Bind(PreviewButton, &QPushButton::clicked, &TLithophaneForm::PreviewButtonClick);
  Bind(HelpButton, &QPushButton::clicked, &TLithophaneForm::HelpButtonClick);
  // Only typing counts: a name set by a picture choice is not "typed".
  connect(Edit1, &QLineEdit::textEdited, this, [this] { pictureNameTyped_ = true; });
}

QList<QWidget*> TLithophaneForm::RunLockedControls() const {
  return {GenerateButton, PictureButton, NewGCodeButton, HelpButton, CloseButton, Edit1, Edit2,
          Edit3,          Edit4,         Edit5,          Edit6,      Edit7,       Edit8, Edit9,
          Edit10,         Edit11,        RadioGroup1,    RadioButton1, RadioButton2};
}

void TLithophaneForm::RefreshNow() { repaint(); }

std::optional<QString> TLithophaneForm::RunFileDialog(const FileDialogRequest& request) {
  return Dialogs().ExecuteFileDialog(this, request);
}

bool TLithophaneForm::LoadPictureFile(const std::string& name) {
  ForgetPicture();
  try {
    litho::PictureRaster picture;  // each picture starts a fresh full-colour raster
    if (!litho::LoadPicture(name, picture)) return false;  // a kind of file it cannot read
    if (pathOptions_.autoOrient) litho::TurnUpright(picture, litho::PictureFileOrientation(name));
    PictureBitmap = std::move(picture);
  } catch (const std::bad_alloc&) {
    // Said as a run says it; the picture did not load all the same.
    Dialogs().MessageBox(this, QString::fromLatin1(litho::kNotEnoughMemory), QString::fromLatin1(litho::kErrorCaption),
                         MB_OK | MB_ICONERROR);
    return false;
  } catch (const std::exception&) {
    return false;
  }
  PictureLoaded = true;
  loadedPictureName_ = name;
  loadedPictureStamp_ = StampOf(name);
  loadedUpright_ = pathOptions_.autoOrient;
  return true;
}

TLithophaneForm::FileStamp TLithophaneForm::StampOf(const std::string& name) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return stamp;
  stamp.found = true;
  stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.size = uint64_t(st.st_size);
  stamp.device = uint64_t(st.st_dev);
  stamp.inode = uint64_t(st.st_ino);
  return stamp;
}

std::string TLithophaneForm::PictureForPreview() {
  const std::string name = FileSystemName(Edit1->text());
  // An emptied field names no picture, as for "Generate Path"; a picture
  // loaded without a name (none chosen) is the one there is.
  if (name.empty()) return loadedPictureName_.empty() && PictureLoaded ? std::string() : litho::kChooseAPicture;
  const bool another = name != loadedPictureName_;
  const bool changed = !another && (StampOf(name) != loadedPictureStamp_ || loadedUpright_ != pathOptions_.autoOrient);
  if (another || changed) {
    if (!LoadPictureFile(name)) {
      Label3->SetCaption(QString::fromLatin1(kPictureDidNotLoad));
      return kPictureDidNotLoad;
    }
    RadioButton1Click(this);  // its size, as a picture chosen shows it
  }
  return PictureLoaded ? std::string() : litho::kChooseAPicture;
}

void TLithophaneForm::PathOptionsEdited() {
  ShowOptionsLine();
  // The loaded picture is turned (or not) at once, so that "Generate Path"
  // mills it as the option now says.
  if (loadedUpright_ != pathOptions_.autoOrient && !loadedPictureName_.empty()) {
    const std::string name = loadedPictureName_;  // forgotten as the loading starts
    if (LoadPictureFile(name)) {
      RadioButton1Click(this);
    } else {
      Label3->SetCaption(QString::fromLatin1(kPictureDidNotLoad));
    }
  }
}

void TLithophaneForm::ShowOptionsLine() {
  const std::string text = OptionsLineText(pathOptions_);
  OptionsLabel->SetCaption(QString::fromStdString(text));
  OptionsLabel->setVisible(!text.empty());
}

void TLithophaneForm::ForgetPicture() {
  PictureLoaded = false;
  PictureBitmap = litho::PictureRaster{};
  loadedPictureName_.clear();
}

// ------------------------------------------------------------- handlers

void TLithophaneForm::FormCreate(QObject*) {
  // First of all: setting the fields below runs the size readout, which must
  // find no picture.
  PictureLoaded = false;
  PictureBitmap = litho::PictureRaster{};

  litho::IniFile settings(SettingsPath());
  // The twelve keys in order, "Units" clamped to -1..1; a missing file,
  // section or key gives its default; the defaults' numbers are written with
  // the locale's separator.
  const litho::StoredSettings stored =
      litho::ReadStoredSettings(settings, litho::DefaultStoredSettings(litho::LocaleDecimalSeparator()));
  const auto fields = NumericFields();
  for (int i = 0; i < litho::kStoredFieldCount; ++i) {
    // UTF-8 or else Windows-1252; converted here rather than by Qt, which
    // would drop a byte order mark and replace what is not UTF-8. A field
    // takes as long a text as the file can hold.
    const litho::ShownText shown = litho::ShowStoredText(stored.fields[i]);
    fields[i]->setMaxLength(static_cast<int>(litho::IniFile::kMaxFileSize));
    fields[i]->setText(QString::fromStdU16String(shown.text));
    storedTexts_[i] = {stored.fields[i], shown.encoding, fields[i]->text().toStdU16String()};
  }
  // Qt refuses to uncheck the checked button of an exclusive pair, so the
  // other one is checked explicitly too.
  RadioButton1->setChecked(stored.width);
  RadioButton2->setChecked(!stored.width);
  CheckBox1->setChecked(stored.allowRapid);
  {
    // The stored units are applied with the units handler detached: the
    // numbers just read are already in those units and are not converted.
    const QSignalBlocker detached(RadioGroup1);
    RadioGroup1->SetItemIndex(stored.units);
  }
  ApplyUnitCaptions(InchesChosen());
  UnitsInInches = InchesChosen();

  pathOptions_ = WindowOptionsFromStored(litho::ReadToolpathOptions(settings));
  storedPathOptions_ = pathOptions_;
  ShowOptionsLine();
}

void TLithophaneForm::FormDestroy(QObject*) {
  PictureBitmap = litho::PictureRaster{};

  litho::StoredSettings stored = ShownSettings();
  // A value the user left alone goes back byte for byte, an edited one in
  // the encoding it came in.
  const auto fields = NumericFields();
  for (int i = 0; i < litho::kStoredFieldCount; ++i) {
    stored.fields[i] = litho::BytesToStore(storedTexts_[i], fields[i]->text().toStdU16String());
  }

  // The twelve keys in one write of the file; when it cannot be written the
  // file stays as it was, "Unable to write to <path>" ends this, and closing
  // goes on.
  litho::IniFile settings(SettingsPath());
  litho::WriteStoredSettings(settings, stored);
  // The options in a second write, only when the user changed them: a file
  // without them stays as it was.
  if (pathOptions_ != storedPathOptions_) {
    litho::WriteToolpathOptions(settings, litho::StoredFromToolpathOptions(pathOptions_));
  }
}

void TLithophaneForm::ApplyUnitCaptions(bool inches) {
  const auto titles = NumericFieldTitles();
  for (const int i : litho::kCaptionOrder) {
    titles[i]->SetCaption(QString::fromStdString(litho::UnitCaption(i, inches)));
  }
}

void TLithophaneForm::RadioGroup1Click(QObject*) {
  // Converts the nine fields when the chosen unit differs from that of their
  // numbers. Each field is written before the next is read; setting Edit9
  // runs the size readout when its text really changes, by then with the new
  // units and the converted tool diameter. UnitsInInches changes only after
  // all nine; an overflow leaves it and the titles as they were.
  const auto fields = NumericFields();
  litho::SwitchUnitFields(
      InchesChosen(), UnitsInInches, litho::LocaleDecimalSeparator(),
      [&fields](int i) { return fields[i]->text().toStdString(); },
      [&fields](int i, const std::string& text) { fields[i]->setText(QString::fromStdString(text)); });
  ApplyUnitCaptions(UnitsInInches);
}

void TLithophaneForm::PictureButtonClick(QObject* Sender) {
  if (!OpenDialog1->Execute()) return;
  Edit1->setText(OpenDialog1->FileName);
  const std::string pictureName = FileSystemName(Edit1->text());
  OpenDialog1->InitialDir = FromFileSystemName(ExtractFilePath(pictureName));
  Edit2->setText(FromFileSystemName(ChangeFileExt(pictureName, ".nc")));
  SaveDialog1->InitialDir = FromFileSystemName(ExtractFilePath(pictureName));

  pictureNameTyped_ = false;

  // Every failure from here on only tells that the picture did not load, and
  // leaves no picture loaded: the fields now name the new file, and a run
  // must not mill the picture chosen before.
  try {
    if (!LoadPictureFile(pictureName)) throw litho::PictureLoadError(kPictureDidNotLoad);
    RadioButton1Click(Sender);
  } catch (const std::exception&) {
    ForgetPicture();
    Label3->SetCaption(QString::fromLatin1(kPictureDidNotLoad));
  }
  if (preview_) preview_->RecomputeAfresh();
}

void TLithophaneForm::NewGCodeButtonClick(QObject*) {
  if (!SaveDialog1->Execute()) return;
  Edit2->setText(SaveDialog1->FileName);
  SaveDialog1->InitialDir = FromFileSystemName(ExtractFilePath(FileSystemName(Edit2->text())));
}

void TLithophaneForm::RadioButton1Click(QObject*) {
  if (!PictureLoaded) return;
  const std::string text = litho::SizeReadoutText(
      PictureBitmap.width, PictureBitmap.height, RadioButton1->isChecked(), Edit9->text().toStdString(),
      Edit3->text().toStdString(), InchesChosen(), litho::LocaleDecimalSeparator());
  Label3->SetCaption(QString::fromStdString(text));
}

void TLithophaneForm::GenerateButtonClick(QObject*) {
  litho::JobSettings job;
  job.pictureFileName = FileSystemName(Edit1->text());
  job.gcodeFileName = FileSystemName(Edit2->text());
  litho::ApplyStoredSettings(ShownSettings(), job);
  job.decimalSeparator = litho::LocaleDecimalSeparator();
  job.toolpath = pathOptions_;

  std::string refusal = litho::CheckFileNames(job);
  // A picture name typed by hand is the picture milled: a file other than the
  // loaded one is loaded first, and the run stops when it cannot be.
  if (refusal.empty() && pictureNameTyped_ && job.pictureFileName != loadedPictureName_ &&
      !LoadPictureFile(job.pictureFileName)) {
    Label3->SetCaption(QString::fromLatin1(kPictureDidNotLoad));
    return;
  }
  if (refusal.empty() && !PictureLoaded) refusal = litho::kChooseAPicture;
  if (refusal.empty()) refusal = litho::CheckFiles(job);
  // The cut-out program beside it: checked with the rest, before anything is written.
  if (refusal.empty() && job.toolpath.cutOut) refusal = litho::CheckCutOut(litho::RunJob(job), PictureBitmap);
  if (!refusal.empty()) {
    Dialogs().MessageBox(this, QString::fromStdString(refusal), QString::fromLatin1(litho::kWarningCaption),
                         MB_OK | MB_ICONERROR);
    Label3->SetCaption(QString::fromLatin1(litho::kConversionAborted));
    return;
  }

  // A field text that is not read as typed ("3,175" where the separator is
  // a point reads as 3175) is named before anything is cut from it; the
  // run goes on only when the user says so. Plain numbers ask nothing.
  QString notAsTyped;
  for (int i = 0; i < litho::kStoredFieldCount; ++i) {
    const std::string& text = job.*litho::kJobFieldTexts[i];
    const litho::FieldTextValue read =
        litho::ReadFieldText(text, litho::RunFieldDefault(litho::kJobFieldTexts[i], job), job.decimalSeparator);
    if (read.reading == litho::FieldTextReading::Strict) continue;
    std::string title = litho::kUnitFields[i].mmCaption;
    title = title.substr(0, title.find(" ("));
    notAsTyped += QString::fromStdString(title + " \"" + text + "\" will be read as " +
                                         litho::FormatGeneral(read.value, job.decimalSeparator) + ".\n");
  }
  if (!notAsTyped.isEmpty() &&
      !Dialogs().AskYesNo(this, notAsTyped + QStringLiteral("\nGenerate anyway?"),
                          QString::fromLatin1(litho::kWarningCaption))) {
    Label3->SetCaption(QString::fromLatin1(litho::kConversionAborted));
    return;
  }

  const RunLock lock(*this);
  StatusFront front(*this);
  const litho::RunJob read(job);  // every text read once, for the engine
  const int64_t lines = litho::GenerateToolpath(read, PictureBitmap, front);
  if (lines > 0 && job.toolpath.cutOut) litho::GenerateCutOut(read, PictureBitmap, front);
}

void TLithophaneForm::CloseButtonClick(QObject*) { close(); }

void TLithophaneForm::PreviewButtonClick(QObject*) {
  if (!preview_) {
    // The preview follows the job as the window shows it, as "Generate
    // Path" would take it: the picture the Picture Filename field names
    // among it.
    const auto source = [this] {
      PreviewSource s;
      s.noPicture = PictureForPreview();
      s.job.pictureFileName = FileSystemName(Edit1->text());
      s.job.gcodeFileName = FileSystemName(Edit2->text());
      litho::ApplyStoredSettings(ShownSettings(), s.job);
      s.job.decimalSeparator = litho::LocaleDecimalSeparator();
      if (s.noPicture.empty() && PictureLoaded) s.picture = &PictureBitmap;
      return s;
    };
    preview_ = new PreviewWindow(this, source, pathOptions_);
    connect(preview_, &PreviewWindow::OptionsEdited, this, &TLithophaneForm::PathOptionsEdited);
    preview_->SetDialogs([this]() -> WindowDialogs& { return Dialogs(); });
    const auto typed = [preview = preview_.data()] { preview->Recompute(true); };
    const auto chosen = [preview = preview_.data()] { preview->Recompute(); };
    for (QLineEdit* field : NumericFields()) connect(field, &QLineEdit::textChanged, preview_, typed);
    connect(Edit1, &QLineEdit::editingFinished, preview_, chosen);
    connect(CheckBox1, &QCheckBox::toggled, preview_, chosen);
    connect(RadioButton1, &QRadioButton::toggled, preview_, chosen);
    connect(RadioGroup1, &TRadioGroup::Click, preview_, chosen);
  } else {
    // Pressed again: computed afresh when anything changed (the picture's
    // file among it), else the preview stays as it is.
    preview_->Recompute();
  }
  preview_->show();
  preview_->raise();
  preview_->activateWindow();
}

void TLithophaneForm::closeEvent(QCloseEvent* event) {
  if (preview_) preview_->close();
  QWidget::closeEvent(event);
}

void TLithophaneForm::HelpButtonClick(QObject*) {
  Dialogs().MessageBox(this, QString::fromLatin1(kHelpText), QString::fromLatin1(kHelpCaption),
                       MB_OK | MB_ICONINFORMATION);
}

}  // namespace litho::app
