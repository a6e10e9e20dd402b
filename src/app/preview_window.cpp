#include "app/preview_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/window_seams.h"
#include "base/large_array.h"
#include "base/numeric_fields.h"
#include "job/stored_job.h"
#include "toolpath/brightness.h"
#include "toolpath/calibration_strip.h"
#include "toolpath/light_fit.h"
#include "toolpath/cut_out.h"
#include "gcode/gcode_writer.h"
#include "toolpath/generation_run.h"
#include "machine/grbl_settings.h"
#include "machine/machine_values.h"
#include "machine/machining_time.h"
#include "parameters/option_values.h"
#include "preview/preview.h"
#include "toolpath/piece_plan.h"
#include "gcode/program_buffer.h"
#include "toolpath/program_plan.h"
#include "simulation/stl_export.h"
#include "parameters/toolpath_parameters.h"

namespace litho::app {

namespace {

// How often the progress bar follows the computation, in milliseconds.
constexpr int kProgressInterval = 50;

// How long a typed value must rest before it is computed, in milliseconds:
// the values passed through while typing "50" are never started.
constexpr int kSettleInterval = 250;

const char* const kComputing = "Computing the preview";
const char* const kComputingTime = "Computing the machining time";
const char* const kOutdatedNote = "Not current: made from earlier settings";

// An outdated picture's greys: kVeilBase + grey * kVeilScale / 255.
constexpr int kVeilBase = 150;
constexpr int kVeilScale = 90;

// The class and the value type of a pointer to a member.
template <class T>
struct MemberPointer {};
template <class C, class V>
struct MemberPointer<V C::*> {
  using Class = C;
  using Value = V;
};

// An option's member in the options, a text or a flag: null for an option
// of another kind.
template <class Value>
Value* OptionMember(const litho::SettingDef& def, litho::ToolpathOptions& options) {
  const auto* member = std::get_if<Value litho::ToolpathOptions::*>(&def.member);
  return member ? &(options.**member) : nullptr;
}

// Calls `use` with the member of the options that holds the setting's
// choice; not at all for a setting that is no choice of the options.
template <class Use>
void WithChoiceMember(const litho::SettingDef& def, Use use) {
  std::visit(
      [&use](auto member) {
        using P = MemberPointer<decltype(member)>;
        if constexpr (requires { typename P::Class; }) {
          if constexpr (std::is_same_v<typename P::Class, litho::ToolpathOptions> &&
                        (std::is_enum_v<typename P::Value> || std::is_same_v<typename P::Value, litho::CutterChoice>)) {
            use(member);
          }
        }
      },
      def.member);
}

// A choice's place in its list: an enum's value, or the cutter's place in
// the window's list of cutters (none first, then the family).
template <class Enum>
int ChoicePlace(Enum value) {
  return static_cast<int>(value);
}
int ChoicePlace(const litho::CutterChoice& choice) { return litho::CutterChoiceIndex(choice); }
template <class Enum>
void SetChoicePlace(Enum& value, int index) {
  value = static_cast<Enum>(index);
}
void SetChoicePlace(litho::CutterChoice& choice, int index) { choice = litho::CutterChoiceAt(index); }

// The index of a choice's value in the options (-1 for no choice), and the
// value set by its index.
int OptionChoice(const litho::SettingDef& def, const litho::ToolpathOptions& options) {
  int index = -1;
  WithChoiceMember(def, [&](auto member) { index = ChoicePlace(options.*member); });
  return index;
}

void SetOptionChoice(const litho::SettingDef& def, litho::ToolpathOptions& options, int index) {
  WithChoiceMember(def, [&](auto member) { SetChoicePlace(options.*member, index); });
}

// A row of the options that is the window's own, not a setting: the box
// that turns roughing on, above the roughing values.
constexpr const char* kRoughingRow = "";

// The options' rows, in the window's order, by the settings' keys. The
// spindle's wait stands beside its check box, the GRBL listing in the
// machine's box below.
constexpr const char* kOptionRows[] = {
    litho::kAutoOrientKey,   litho::kStepoverKey,      litho::kCutterKey,          litho::kVeeAngleKey,
    litho::kTipRadiusKey,    litho::kTaperAngleKey,    litho::kScallopKey,         litho::kToneKey,
    litho::kStockThicknessKey, litho::kTransmittanceKey, litho::kGammaKey,         litho::kContrastKey,
    litho::kBrightnessKey,   litho::kStripStepsKey,    kRoughingRow,               litho::kRoughDiameterKey,
    litho::kRoughStepoverKey, litho::kRoughDepthOfCutKey, litho::kStockToLeaveKey, litho::kFinishKey,
    litho::kCutOutKey,       litho::kFrameKey,         litho::kTabsKey,            litho::kTabWidthKey,
    litho::kTabHeightKey,    litho::kCutOutDiameterKey, litho::kSpindleOnKey,      litho::kRapidRateKey,
    litho::kAccelerationKey,
};

// The controls by their settings' keys: an edit for a text, a check box for
// a flag, a list for a choice.
constexpr std::pair<const char*, QLineEdit* PreviewWindow::*> kOptionEdits[] = {
    {litho::kStepoverKey, &PreviewWindow::StepoverEdit},
    {litho::kVeeAngleKey, &PreviewWindow::VeeAngleEdit},
    {litho::kTipRadiusKey, &PreviewWindow::TipRadiusEdit},
    {litho::kTaperAngleKey, &PreviewWindow::TaperAngleEdit},
    {litho::kScallopKey, &PreviewWindow::ScallopEdit},
    {litho::kStockThicknessKey, &PreviewWindow::StockThicknessEdit},
    {litho::kTransmittanceKey, &PreviewWindow::TransmittanceEdit},
    {litho::kSpindleDelayKey, &PreviewWindow::SpindleDelayEdit},
    {litho::kRapidRateKey, &PreviewWindow::RapidRateEdit},
    {litho::kAccelerationKey, &PreviewWindow::AccelerationEdit},
    {litho::kGammaKey, &PreviewWindow::GammaEdit},
    {litho::kContrastKey, &PreviewWindow::ContrastEdit},
    {litho::kBrightnessKey, &PreviewWindow::BrightnessEdit},
    {litho::kStripStepsKey, &PreviewWindow::StripStepsEdit},
    {litho::kRoughDiameterKey, &PreviewWindow::RoughDiameterEdit},
    {litho::kRoughStepoverKey, &PreviewWindow::RoughStepoverEdit},
    {litho::kRoughDepthOfCutKey, &PreviewWindow::RoughDepthOfCutEdit},
    {litho::kStockToLeaveKey, &PreviewWindow::StockToLeaveEdit},
    {litho::kFrameKey, &PreviewWindow::FrameEdit},
    {litho::kTabsKey, &PreviewWindow::TabsEdit},
    {litho::kTabWidthKey, &PreviewWindow::TabWidthEdit},
    {litho::kTabHeightKey, &PreviewWindow::TabHeightEdit},
    {litho::kCutOutDiameterKey, &PreviewWindow::CutOutDiameterEdit},
};
constexpr std::pair<const char*, QCheckBox* PreviewWindow::*> kOptionBoxes[] = {
    {litho::kAutoOrientKey, &PreviewWindow::AutoOrientBox},
    {litho::kSpindleOnKey, &PreviewWindow::SpindleOnBox},
    {litho::kCutOutKey, &PreviewWindow::CutOutBox},
};
constexpr std::pair<const char*, QComboBox* PreviewWindow::*> kOptionLists[] = {
    {litho::kCutterKey, &PreviewWindow::CutterBox},
    {litho::kToneKey, &PreviewWindow::ToneBox},
    {litho::kFinishKey, &PreviewWindow::FinishBox},
};
// The titles that name the job's unit.
constexpr std::pair<const char*, QLabel* PreviewWindow::*> kOptionTitles[] = {
    {litho::kStepoverKey, &PreviewWindow::StepoverTitle},
    {litho::kTipRadiusKey, &PreviewWindow::TipRadiusTitle},
    {litho::kScallopKey, &PreviewWindow::ScallopTitle},
    {litho::kStockThicknessKey, &PreviewWindow::StockThicknessTitle},
    {litho::kRapidRateKey, &PreviewWindow::RapidRateTitle},
    {litho::kAccelerationKey, &PreviewWindow::AccelerationTitle},
    {litho::kRoughDiameterKey, &PreviewWindow::RoughDiameterTitle},
    {litho::kRoughStepoverKey, &PreviewWindow::RoughStepoverTitle},
    {litho::kRoughDepthOfCutKey, &PreviewWindow::RoughDepthOfCutTitle},
    {litho::kStockToLeaveKey, &PreviewWindow::StockToLeaveTitle},
};

// An option's tip: the window's own words or else its help, then, for a
// number, the values a run accepts, in its refusal's words.
QString OptionTip(const litho::SettingDef& def) {
  QString tip = QString::fromLatin1(def.toolTip ? def.toolTip : def.help);
  if (!def.toolTip) {
    tip.replace('\n', ' ');
    if (!tip.isEmpty()) tip[0] = tip[0].toUpper();
  }
  if (!def.refusal) return tip;
  const std::string refusal = def.refusal;
  return tip + QStringLiteral("\n") + QString::fromStdString(refusal.substr(0, refusal.find("\n\n")));
}

void KeepRoomWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

}  // namespace

litho::ToolpathOptions WindowOptionsFromStored(const litho::StoredToolpathOptions& stored) {
  litho::StoredToolpathOptions known = stored;
  // The window starts whatever the file holds; the word it does not know
  // is replaced by the default the moment the user changes an option.
  for (const litho::SettingDef* def : litho::ToolpathOptionSettings()) {
    if (!def->words.empty() && litho::ChoiceIndex(*def, known[def->key]) < 0) known[def->key] = def->defaultText;
  }
  return litho::ToolpathOptionsFromStored(known);
}

bool SamePreviewJob(const litho::JobSettings& a, const litho::JobSettings& b, bool exceptMachine) {
  litho::JobSettings x = a, y = b;
  for (litho::JobSettings* job : {&x, &y}) {
    job->pictureFileName.clear();
    job->gcodeFileName.clear();
    if (exceptMachine) {
      job->toolpath.rapidRate.clear();
      job->toolpath.acceleration.clear();
      job->toolpath.grblSettings.clear();
    }
    // The cut-out is drawn around the pictures, never computed into them.
    const litho::ToolpathOptions plain;
    job->toolpath.cutOut = plain.cutOut;
    job->toolpath.frame = plain.frame;
    job->toolpath.tabs = plain.tabs;
    job->toolpath.tabWidth = plain.tabWidth;
    job->toolpath.tabHeight = plain.tabHeight;
    job->toolpath.cutOutDiameter = plain.cutOutDiameter;
  }
  return x == y;
}

QString StatusLineText(const std::string& refusal) {
  QString text = QString::fromStdString(refusal.substr(0, refusal.find("\n\n")));
  return text.replace('\n', ' ');
}

PreviewWindow::PreviewWindow(QWidget* parent, std::function<PreviewSource()> source,
                             litho::ToolpathOptions& options)
    : QWidget(parent, Qt::Window),
      source_(std::move(source)),
      options_(options),
      // The job is read where the computation takes it, on its thread.
      computer_([](const litho::JobSettings& job, const litho::PictureRaster& picture,
                   const litho::MachineLimits& machine, const std::atomic<bool>* cancelled,
                   const std::function<void(double)>& progress) {
        return litho::ComputePreview(litho::RunJob(job), picture, machine, cancelled, progress);
      }),
      timeComputer_([](const litho::JobSettings& job, const litho::PictureRaster& picture,
                       const litho::MachineLimits& machine, const std::atomic<bool>* cancelled,
                       const std::function<void(double)>& progress) {
        return litho::ComputePreviewTime(litho::RunJob(job), picture, machine, cancelled, progress);
      }) {
  setObjectName(QStringLiteral("PreviewWindow"));
  setWindowTitle(QStringLiteral("Preview"));
  setFont(WindowFont());
  CreateControls();
  BindOptions();
  resize(860, 600);
}

PreviewWindow::~PreviewWindow() {
  if (worker_) {
    worker_->cancelled = true;
    if (worker_->thread.joinable()) worker_->thread.join();
  }
}

void PreviewWindow::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  outer->addLayout(top, 1);

  // The options, shown as stored: a control for each setting of the
  // options' section, made from its row of the table of settings, then the
  // rows in the window's order.
  auto* optionsBox = new QGroupBox(QStringLiteral(" Toolpath Options "), this);
  optionsBox->setObjectName(QStringLiteral("OptionsBox"));
  auto* fields = new QFormLayout(optionsBox);
  MakeOptionControls();
  FitLightButton = new QPushButton(QStringLiteral("Fit from a photo\u2026"), this);
  FitLightButton->setObjectName(QStringLiteral("FitLightButton"));
  FitLightButton->setToolTip(QStringLiteral("The transmittance fitted from a backlit photo of the calibration strip"));
  CalibrationStripButton = new QPushButton(QStringLiteral("Calibration strip\u2026"), this);
  CalibrationStripButton->setObjectName(QStringLiteral("CalibrationStripButton"));
  CalibrationStripButton->setToolTip(QStringLiteral("Save the program of a step wedge to photograph backlit"));
  connect(FitLightButton, &QPushButton::clicked, this, [this] { FitLightFromPhoto(); });
  connect(CalibrationStripButton, &QPushButton::clicked, this, [this] { SaveCalibrationStrip(); });
  const litho::SettingDef& grblSetting = OptionSetting(litho::kGrblSettingsKey);
  GrblSettingsButton = new QPushButton(QString::fromLatin1(grblSetting.caption), this);
  GrblSettingsButton->setObjectName(QStringLiteral("GrblSettingsButton"));
  GrblSettingsButton->setToolTip(QString::fromLatin1(grblSetting.toolTip));
  GrblSettingsClearButton = new QPushButton(QStringLiteral("Clear"), this);
  GrblSettingsClearButton->setObjectName(QStringLiteral("GrblSettingsClearButton"));
  GrblSettingsLabel = new QLabel(this);
  GrblSettingsLabel->setObjectName(QStringLiteral("GrblSettingsLabel"));
  GrblSettingsLabel->setTextFormat(Qt::PlainText);
  // Roughing is on while its diameter is given; the box is the window's
  // own.
  RoughingBox = new QCheckBox(QStringLiteral("Rough first with a flat end mill"), this);
  RoughingBox->setObjectName(QStringLiteral("RoughingBox"));
  RoughingBox->setChecked(!options_.roughDiameter.empty());
  RoughingBox->setToolTip(QStringLiteral("A second program, the output's name with -roughing, to be run first"));
  ShowUnits(false, '.');
  LayOutOptions(fields);
  // The machine's own numbers, under the options: a GRBL $$ listing in
  // place of the rate and acceleration above.
  auto* machineBox = new QGroupBox(QStringLiteral(" Machine "), this);
  machineBox->setObjectName(QStringLiteral("MachineBox"));
  auto* grbl = new QHBoxLayout(machineBox);
  grbl->addWidget(GrblSettingsButton);
  grbl->addWidget(GrblSettingsClearButton);
  grbl->addWidget(GrblSettingsLabel, 1);
  EnableOptionFields();
  auto* left = new QVBoxLayout;
  left->addWidget(optionsBox);
  left->addWidget(machineBox);
  left->addStretch(1);
  top->addLayout(left, 0);

  // The picture, with its two choices: which one, and how large.
  auto* right = new QVBoxLayout;
  top->addLayout(right, 1);
  auto* choices = new QHBoxLayout;
  right->addLayout(choices);
  const auto radio = [this](const char* name, const char* caption, QButtonGroup* group) {
    auto* button = new QRadioButton(QString::fromLatin1(caption), this);
    button->setObjectName(QString::fromLatin1(name));
    group->addButton(button);
    return button;
  };
  auto* kind = new QButtonGroup(this);
  BacklitButton = radio("BacklitButton", "Backlit", kind);
  ReliefButton = radio("ReliefButton", "Relief", kind);
  auto* zoom = new QButtonGroup(this);
  FitButton = radio("FitButton", "Fit", zoom);
  ActualSizeButton = radio("ActualSizeButton", "1:1", zoom);
  BacklitButton->setChecked(true);
  FitButton->setChecked(true);
  for (QWidget* w : {static_cast<QWidget*>(BacklitButton), static_cast<QWidget*>(ReliefButton)}) choices->addWidget(w);
  choices->addSpacing(24);
  for (QWidget* w : {static_cast<QWidget*>(FitButton), static_cast<QWidget*>(ActualSizeButton)}) choices->addWidget(w);
  choices->addSpacing(24);
  SaveStlButton = new QPushButton(QStringLiteral("Save STL\u2026"), this);
  SaveStlButton->setObjectName(QStringLiteral("SaveStlButton"));
  SaveStlButton->setToolTip(QStringLiteral("The simulated piece as a closed solid, down to the stock's bottom"));
  connect(SaveStlButton, &QPushButton::clicked, this, [this] { SaveStl(); });
  choices->addWidget(SaveStlButton);
  choices->addStretch(1);
  StaleNote = new QLabel(QString::fromLatin1(kOutdatedNote), this);
  StaleNote->setObjectName(QStringLiteral("StaleNote"));
  StaleNote->setTextFormat(Qt::PlainText);
  choices->addWidget(StaleNote);
  KeepRoomWhenHidden(StaleNote);
  StaleNote->hide();
  for (QRadioButton* button : {BacklitButton, ReliefButton, FitButton, ActualSizeButton}) {
    connect(button, &QRadioButton::toggled, this, [this](bool checked) {
      if (checked) ShowPicture();
    });
  }

  PictureArea = new QScrollArea(this);
  PictureArea->setObjectName(QStringLiteral("PictureArea"));
  PictureArea->setAlignment(Qt::AlignCenter);
  PictureLabel = new QLabel;
  PictureLabel->setObjectName(QStringLiteral("PictureLabel"));
  PictureLabel->setAlignment(Qt::AlignCenter);
  PictureArea->setWidget(PictureLabel);
  PictureArea->viewport()->installEventFilter(this);
  right->addWidget(PictureArea, 1);

  TimeLabel = new QLabel(this);
  TimeLabel->setObjectName(QStringLiteral("TimeLabel"));
  TimeLabel->setTextFormat(Qt::PlainText);
  outer->addWidget(TimeLabel);
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setRange(0, 1000);
  Progress->setTextVisible(false);
  outer->addWidget(Progress);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setTextFormat(Qt::PlainText);
  outer->addWidget(StatusLabel);
  // The lines under the picture keep their room, shown or empty, so that the
  // picture does not jump as a computation starts and ends.
  KeepRoomWhenHidden(Progress);
  Progress->hide();
  for (QLabel* line : {TimeLabel, StatusLabel}) {
    line->setText(QStringLiteral("Xg"));
    line->setFixedHeight(line->sizeHint().height());
    line->clear();
  }

  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  connect(settle_, &QTimer::timeout, this, [this] { Start(); });
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressInterval);
  connect(progressTimer_, &QTimer::timeout, this, [this] {
    if (worker_ && !worker_->cancelled) Progress->setValue(worker_->progress.load());
  });
  ShowPicture();
}

const litho::SettingDef& PreviewWindow::OptionSetting(std::string_view key) {
  for (const litho::SettingDef* def : litho::ToolpathOptionSettings()) {
    if (key == def->key) return *def;
  }
  throw std::out_of_range("No option " + std::string(key));
}

void PreviewWindow::MakeOptionControls() {
  for (const litho::SettingDef* def : litho::ToolpathOptionSettings()) {
    const QString caption = QString::fromStdString(litho::SettingCaption(*def, false));
    QWidget* control = nullptr;
    if (bool* flag = OptionMember<bool>(*def, options_)) {
      auto* box = new QCheckBox(caption, this);
      box->setObjectName(QString::fromLatin1(def->key) + QStringLiteral("Box"));
      box->setChecked(*flag);
      control = box;
    } else if (!def->words.empty()) {
      auto* list = new QComboBox(this);
      list->setObjectName(QString::fromLatin1(def->key) + QStringLiteral("Box"));
      // Items in the order of the choice's values.
      for (const litho::SettingWord& word : def->words) list->addItem(QString::fromLatin1(word.item));
      list->setCurrentIndex(OptionChoice(*def, options_));
      control = list;
    } else if (def->unit == litho::SettingUnit::File) {
      continue;  // a file is chosen by a button of its own
    } else if (std::string* text = OptionMember<std::string>(*def, options_)) {
      auto* edit = new QLineEdit(QString::fromStdString(*text), this);
      edit->setObjectName(QString::fromLatin1(def->key) + QStringLiteral("Edit"));
      control = edit;
    } else {
      continue;
    }
    control->setToolTip(OptionTip(*def));
    if (auto* edit = qobject_cast<QLineEdit*>(control); edit && def->placeholder) {
      edit->setPlaceholderText(QString::fromLatin1(def->placeholder));
    }
    QLabel* title = nullptr;
    if (!qobject_cast<QCheckBox*>(control)) {
      title = new QLabel(caption, this);
      title->setBuddy(control);
    }
    optionControls_.push_back({def, control, title});
  }
  const auto find = [this](std::string_view key) -> const OptionControl& {
    for (const OptionControl& c : optionControls_) {
      if (key == c.def->key) return c;
    }
    throw std::out_of_range("No control for " + std::string(key));
  };
  for (const auto& [key, member] : kOptionEdits) this->*member = qobject_cast<QLineEdit*>(find(key).control);
  for (const auto& [key, member] : kOptionBoxes) this->*member = qobject_cast<QCheckBox*>(find(key).control);
  for (const auto& [key, member] : kOptionLists) this->*member = qobject_cast<QComboBox*>(find(key).control);
  for (const auto& [key, member] : kOptionTitles) this->*member = find(key).title;
}

void PreviewWindow::LayOutOptions(QFormLayout* fields) {
  const auto control = [this](std::string_view key) -> const OptionControl* {
    for (const OptionControl& c : optionControls_) {
      if (key == c.def->key) return &c;
    }
    return nullptr;
  };
  // A button beside the field whose value it fills in or uses.
  const std::pair<const char*, QPushButton*> besides[] = {{litho::kTransmittanceKey, FitLightButton},
                                                          {litho::kStripStepsKey, CalibrationStripButton}};
  // Tab goes down the rows as they are shown.
  std::vector<QWidget*> tabOrder;
  for (const char* key : kOptionRows) {
    if (std::string_view(key) == kRoughingRow) {
      fields->addRow(RoughingBox);
      tabOrder.push_back(RoughingBox);
      continue;
    }
    const OptionControl& row = *control(key);
    tabOrder.push_back(row.control);
    if (row.control == SpindleOnBox) {
      // The spindle's wait beside its check box.
      const OptionControl& delay = *control(litho::kSpindleDelayKey);
      auto* spindleDelay = new QHBoxLayout;
      spindleDelay->addWidget(delay.title);
      spindleDelay->addWidget(delay.control, 1);
      fields->addRow(row.control, spindleDelay);
      tabOrder.push_back(delay.control);
      continue;
    }
    if (!row.title) {
      fields->addRow(row.control);
      continue;
    }
    QPushButton* button = nullptr;
    for (const auto& [besideKey, b] : besides) {
      if (std::string_view(key) == besideKey) button = b;
    }
    if (button) {
      auto* line = new QHBoxLayout;
      line->addWidget(row.control, 1);
      line->addWidget(button);
      fields->addRow(row.title, line);
      tabOrder.push_back(button);
    } else {
      fields->addRow(row.title, row.control);
    }
  }
  for (size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void PreviewWindow::BindOptions() {
  // Only the value edited is taken from its control: the others keep the
  // bytes they were stored with. Typed texts are computed once they settle.
  for (const OptionControl& c : optionControls_) {
    const litho::SettingDef* def = c.def;
    if (auto* edit = qobject_cast<QLineEdit*>(c.control)) {
      // The roughing diameter counts only while its box is on (below).
      if (edit == RoughDiameterEdit) continue;
      connect(edit, &QLineEdit::textChanged, this, [this, def](const QString& value) {
        *OptionMember<std::string>(*def, options_) = value.toStdString();
        OptionEdited(true);
      });
    } else if (auto* box = qobject_cast<QCheckBox*>(c.control)) {
      connect(box, &QCheckBox::toggled, this, [this, def](bool checked) {
        *OptionMember<bool>(*def, options_) = checked;
        OptionEdited(false);
      });
    } else if (auto* list = qobject_cast<QComboBox*>(c.control)) {
      connect(list, &QComboBox::currentIndexChanged, this, [this, def](int index) {
        SetOptionChoice(*def, options_, std::max(index, 0));
        OptionEdited(false);
      });
    }
  }
  connect(GrblSettingsButton, &QPushButton::clicked, this, [this] { ChooseGrblSettings(); });
  connect(GrblSettingsClearButton, &QPushButton::clicked, this, [this] { SetGrblSettings(std::string()); });
  // Roughing is on while its diameter is given: the box turns it on with
  // the diameter typed (6 mm, or a quarter inch, when none is), off with
  // none, and the diameter typed counts while the box is on.
  connect(RoughDiameterEdit, &QLineEdit::textChanged, this, [this](const QString& value) {
    if (!RoughingBox->isChecked()) return;
    options_.roughDiameter = value.toStdString();
    OptionEdited(true);
  });
  connect(RoughingBox, &QCheckBox::toggled, this, [this](bool checked) {
    if (checked && RoughDiameterEdit->text().isEmpty()) {
      const QSignalBlocker quiet(RoughDiameterEdit);
      RoughDiameterEdit->setText(roughingInches_ ? QStringLiteral("0.25") : QStringLiteral("6"));
    }
    options_.roughDiameter = checked ? RoughDiameterEdit->text().toStdString() : std::string();
    OptionEdited(false);
  });
  // The pictures computed stand; the cut-out around them is drawn afresh.
  for (QLineEdit* field : {FrameEdit, TabsEdit, TabWidthEdit, TabHeightEdit, CutOutDiameterEdit}) {
    connect(field, &QLineEdit::textChanged, this, [this] { ShowPicture(); });
  }
  connect(CutOutBox, &QCheckBox::toggled, this, [this] { ShowPicture(); });
}

void PreviewWindow::OptionEdited(bool typing) {
  EnableOptionFields();
  emit OptionsEdited();
  Recompute(typing);
}

void PreviewWindow::EnableOptionFields() {
  // A field that the options chosen do not read is kept, but greyed.
  auto uses = [this](litho::CutterParameter p) {
    return options_.cutter && litho::ShapeInfo(*options_.cutter).Uses(p);
  };
  VeeAngleEdit->setEnabled(uses(litho::CutterParameter::VeeAngle));
  TipRadiusEdit->setEnabled(uses(litho::CutterParameter::TipRadius));
  TaperAngleEdit->setEnabled(uses(litho::CutterParameter::TaperAngle));
  // A scallop height gives the stepover; the one typed waits, greyed.
  StepoverEdit->setEnabled(options_.scallop.empty());
  const bool light = options_.tone == litho::ToneCurve::Light;
  StockThicknessEdit->setEnabled(light);
  TransmittanceEdit->setEnabled(light);
  GammaEdit->setEnabled(light);
  SpindleDelayEdit->setEnabled(options_.spindleOn);
  // A $$ listing gives the machine's numbers: the two fields are not read.
  const bool grbl = !options_.grblSettings.empty();
  RapidRateEdit->setEnabled(!grbl);
  AccelerationEdit->setEnabled(!grbl);
  GrblSettingsClearButton->setEnabled(grbl);
  GrblSettingsLabel->setText(grbl ? QFileInfo(QString::fromStdString(options_.grblSettings)).fileName()
                                  : QStringLiteral("none: the rate and acceleration above"));
  GrblSettingsLabel->setToolTip(QString::fromStdString(options_.grblSettings));
  const bool roughing = !options_.roughDiameter.empty() || RoughingBox->isChecked();
  for (QLineEdit* field : {RoughDiameterEdit, RoughStepoverEdit, RoughDepthOfCutEdit, StockToLeaveEdit}) {
    field->setEnabled(roughing);
  }
  for (QLineEdit* field : {FrameEdit, TabsEdit, TabWidthEdit, TabHeightEdit, CutOutDiameterEdit}) {
    field->setEnabled(options_.cutOut);
  }
}

namespace {

// Shows the strip's run on the window's status line and its boxes through
// the seam.
class StripFront : public litho::RunFront {
 public:
  StripFront(QWidget* owner, WindowDialogs& dialogs, QLabel* status)
      : owner_(owner), dialogs_(dialogs), status_(status) {}
  void ShowStatus(const std::string& text) override { status_->setText(QString::fromStdString(text)); }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    dialogs_.MessageBox(owner_, QString::fromStdString(text), QString::fromStdString(caption),
                        MB_OK | MB_ICONERROR);
  }

 private:
  QWidget* owner_;
  WindowDialogs& dialogs_;
  QLabel* status_;
};

}  // namespace

WindowDialogs& PreviewWindow::Dialogs() {
  static QtWindowDialogs qtDialogs;
  return dialogs_ ? dialogs_() : qtDialogs;
}

void PreviewWindow::FitLightFromPhoto() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.title = QStringLiteral("Photo of the backlit Calibration Strip");
  request.nameFilters = {QStringLiteral("Photos and light readings (*.png *.jpg *.jpeg *.csv)")};
  const std::optional<QString> name = Dialogs().ExecuteFileDialog(this, request);
  if (!name) return;
  litho::JobSettings typed = source_().job;
  typed.toolpath = options_;
  const litho::RunJob job(typed);
  try {
    const litho::LightFit fit = litho::FitLightFromFile(name->toStdString(), job);
    std::string text = litho::TransmittanceText(fit.transmittance);
    std::replace(text.begin(), text.end(), '.', job.decimalSeparator);
    TransmittanceEdit->setText(QString::fromStdString(text));  // the options follow, as typed
    std::string report = litho::LightFitReport(fit, job);
    report = report.substr(0, report.rfind("Use: "));
    Dialogs().MessageBox(this, QString::fromStdString(report), QStringLiteral("Transmittance"),
                               MB_OK | MB_ICONINFORMATION);
  } catch (const std::exception& e) {
    Dialogs().MessageBox(this, QString::fromStdString(e.what()), QString::fromLatin1(litho::kWarningCaption),
                               MB_OK | MB_ICONERROR);
  }
}

void PreviewWindow::SaveCalibrationStrip() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Save;
  request.title = QStringLiteral("Calibration Strip G Code Filename");
  request.nameFilters = {QStringLiteral("G Code Files (*.nc *.ncc *.tap)")};
  request.defaultSuffix = QStringLiteral("nc");
  const std::optional<QString> name = Dialogs().ExecuteFileDialog(this, request);
  if (!name) return;
  litho::JobSettings job = source_().job;
  job.toolpath = options_;
  job.gcodeFileName = name->toStdString();
  StripFront front(this, Dialogs(), StatusLabel);
  if (litho::FileExists(job.gcodeFileName)) {
    front.ShowMessage(litho::kWouldOverwrite, litho::kWarningCaption);
    return;
  }
  try {
    litho::GenerateCalibrationStrip(litho::StripJob(job), front, litho::MachineLimits{});
  } catch (const std::exception& e) {
    front.ShowMessage(e.what(), litho::kErrorCaption);
  }
}

void PreviewWindow::ChooseGrblSettings() {
  WindowDialogs& dialogs = Dialogs();
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Open;
  request.title = QStringLiteral("GRBL settings ($$)");
  request.nameFilters = {QStringLiteral("Text files (*.txt *.log)"), QStringLiteral("All files (*)")};
  if (!options_.grblSettings.empty()) {
    const QFileInfo chosen(QString::fromStdString(options_.grblSettings));
    request.initialDir = chosen.absolutePath();
    request.fileName = chosen.fileName();
  }
  const std::optional<QString> path = dialogs.ExecuteFileDialog(this, request);
  if (!path) return;
  // Read at once, so that a file that is no listing is told while it is
  // chosen; it is read again for each estimate, as it then stands.
  const std::string name = path->toStdString();
  try {
    if (name.find_first_of("\r\n") != std::string::npos) {
      throw std::runtime_error("The name of a GRBL settings file cannot hold a line break");
    }
    litho::ReadGrblSettingsFile(name);
  } catch (const std::exception& e) {
    dialogs.MessageBox(this, QString::fromStdString(e.what()), QString::fromLatin1(litho::kWarningCaption),
                       MB_OK | MB_ICONERROR);
    return;
  }
  SetGrblSettings(name);
}

void PreviewWindow::SetGrblSettings(const std::string& path) {
  if (options_.grblSettings == path) return;
  options_.grblSettings = path;
  OptionEdited(false);
}

void PreviewWindow::Recompute(bool typing) { settle_->start(typing ? kSettleInterval : 0); }

void PreviewWindow::RecomputeAfresh() {
  afresh_ = true;
  Recompute();
}

bool PreviewWindow::Busy() const { return settle_->isActive() || pending_ || (worker_ && !worker_->cancelled); }

void PreviewWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Recompute();
}

void PreviewWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  settle_->stop();
  CancelCurrent();
  picture_.reset();  // a computation still winding down keeps its own hold
  ++pictureGeneration_;
  // The arrays kept for the next preview go back to the system.
  litho::ReleaseKeptArrays();
}

void PreviewWindow::ShowUnits(bool inches, char decimalSeparator) {
  for (const OptionControl& c : optionControls_) {
    if (c.title) c.title->setText(QString::fromStdString(litho::SettingCaption(*c.def, inches)));
  }
  StockToLeaveEdit->setPlaceholderText(inches ? QStringLiteral("0.012") : QStringLiteral("0.3"));
  roughingInches_ = inches;
  // An empty field stands for the default machine's value, shown in the
  // job's unit (to a thousandth of an inch).
  const litho::MachineLimits defaults;
  const auto shown = [inches, decimalSeparator](double mm) {
    const double value = inches ? std::round(mm / litho::kMillimetresPerInch * 1000) / 1000 : mm;
    return QString::fromStdString(litho::FormatGeneral(value, decimalSeparator));
  };
  RapidRateEdit->setPlaceholderText(shown(defaults.rapidRate));
  AccelerationEdit->setPlaceholderText(shown(defaults.acceleration));
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PictureArea->viewport() && event->type() == QEvent::Resize && FitButton->isChecked()) {
    ShowPicture();
  }
  return QWidget::eventFilter(watched, event);
}

bool PreviewWindow::SameRequest(const Request& a, const Request& b, bool exceptMachine) {
  if (a.picture != b.picture || !SamePreviewJob(a.job, b.job, exceptMachine)) return false;
  if (exceptMachine) return true;
  return a.machine == b.machine;
}

bool PreviewWindow::SamePicture(const litho::PictureRaster& picture) const {
  return picture_ && picture_->width == picture.width && picture_->height == picture.height &&
         picture_->pixels == picture.pixels;
}

void PreviewWindow::Start() {
  // A hidden window computes nothing: showing it again starts afresh.
  if (!isVisible()) {
    CancelCurrent();
    return;
  }

  PreviewSource source = source_ ? source_() : PreviewSource{};
  ShowUnits(source.job.inches, source.job.decimalSeparator);
  decimalSeparator_ = source.job.decimalSeparator;
  if (!source.picture || source.picture->Empty()) {
    // Nothing to preview: the pictures of the one before go too.
    CancelCurrent();
    shown_.reset();
    picture_.reset();
    ++pictureGeneration_;
    SetOutdated(false);
    ShowStatus(StatusLineText(source.noPicture.empty() ? std::string(litho::kChooseAPicture) : source.noPicture));
    TimeLabel->clear();
    ShowPicture();
    return;
  }
  source.job.toolpath = options_;
  Request request;
  // The options are checked here, once a value typed settles, so that it
  // shows its refusal at once and starts no thread.
  try {
    litho::ReadToolpathOptionValues(source.job);
    request.machine = litho::MachineLimitsOfJob(litho::RunJob(source.job));
  } catch (const std::exception& refusal) {
    CancelCurrent();
    ShowStatus(StatusLineText(refusal.what()));
    TimeLabel->clear();
    SetOutdated(shown_ != nullptr);
    return;
  }
  if (!SamePicture(*source.picture)) {
    // Another picture: the copy is made when its computation starts, after
    // the one before has let go of its own.
    picture_.reset();
    ++pictureGeneration_;
  }
  request.job = source.job;
  request.job.pictureFileName.clear();
  request.job.gcodeFileName.clear();
  request.picture = pictureGeneration_;

  // Asked again while it is under way: nothing new.
  const bool afresh = std::exchange(afresh_, false);
  if (!afresh && worker_ && !worker_->cancelled && SameRequest(worker_->request, request, false)) return;
  // With roughing the time shown is two programs': a change of the
  // machine computes both again.
  const bool picturesCurrent =
      !afresh && shown_ && SameRequest(shownRequest_, request, true) && request.job.toolpath.roughDiameter.empty();
  if (picturesCurrent && SameRequest(shownRequest_, request, false)) {
    // Back to what is shown.
    CancelCurrent();
    ShowStatus(QString());
    ShowTime();
    SetOutdated(false);
    return;
  }

  CancelCurrent();
  // The time shown is that of the job before; the pictures stay current when
  // only the machine changed.
  TimeLabel->clear();
  SetOutdated(shown_ && !picturesCurrent);
  ShowStatus(QString::fromLatin1(picturesCurrent ? kComputingTime : kComputing));
  Progress->setValue(0);
  Progress->show();
  progressTimer_->start();
  if (worker_) {
    // The cancelled one still holds its memory: this one starts when it has
    // let go (Finished), from the job as it then stands.
    pending_ = true;
    afresh_ = afresh;
    return;
  }
  Launch(source.job, std::move(request), *source.picture, picturesCurrent);
}

void PreviewWindow::Launch(const litho::JobSettings& job, Request request, const litho::PictureRaster& picture,
                           bool timeOnly) {
  if (!picture_) picture_ = std::make_shared<const litho::PictureRaster>(picture);
  auto computation = std::make_shared<Computation>();
  computation->timeOnly = timeOnly;
  computation->request = std::move(request);
  const std::shared_ptr<const litho::PictureRaster> copy = picture_;
  computation->thread = std::thread([this, computation, copy, job, compute = computer_,
                                     computeTime = timeComputer_] {
    Computation& c = *computation;
    try {
      const auto progress = [&c](double fraction) {
        c.progress.store(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
      };
      const litho::MachineLimits& machine = c.request.machine;
      if (c.timeOnly) {
        c.time = computeTime(job, *copy, machine, &c.cancelled, progress);
      } else {
        c.result = std::make_unique<litho::PreviewResult>(compute(job, *copy, machine, &c.cancelled, progress));
      }
    } catch (const litho::PreviewCancelled&) {
    } catch (const std::exception& e) {
      c.failure = e.what();
    } catch (...) {
      c.failure = "Unknown failure";
    }
    // The window waits for this thread before it goes, so it is still
    // there to take the news.
    QMetaObject::invokeMethod(this, [this, computation] { Finished(computation); }, Qt::QueuedConnection);
  });
  worker_ = computation;
  ++started_;
  if (timeOnly) ++timeStarted_;
}

void PreviewWindow::CancelCurrent() {
  if (worker_) worker_->cancelled = true;
  pending_ = false;
  StopShowingProgress();
}

void PreviewWindow::StopShowingProgress() {
  progressTimer_->stop();
  Progress->hide();  // its room is kept
}

void PreviewWindow::Finished(const std::shared_ptr<Computation>& computation) {
  if (computation->thread.joinable()) computation->thread.join();
  if (computation == worker_) worker_.reset();
  if (computation->cancelled) {
    // Its memory is given back: the request that waited for it starts now.
    if (pending_) {
      pending_ = false;
      Start();
    }
    return;
  }
  StopShowingProgress();
  if (computation->time && shown_) {
    shown_->time = *computation->time;
    shownRequest_ = computation->request;
    ShowStatus(QString());
    ShowTime();
    SetOutdated(false);
  } else if (computation->result) {
    shown_ = std::move(computation->result);
    shownRequest_ = computation->request;
    ShowStatus(QString());
    ShowTime();
    outdated_ = false;
    ShowPicture();
  } else {
    // The pictures shown stay current when only the time failed.
    ShowStatus(StatusLineText(computation->failure));
    TimeLabel->clear();
    SetOutdated(shown_ && !computation->timeOnly);
  }
}

void PreviewWindow::ShowStatus(const QString& text) { StatusLabel->setText(text); }

void PreviewWindow::ShowTime() {
  if (shown_) {
    std::string text = litho::PreviewTimeText(*shown_, decimalSeparator_);
    const litho::JobSettings& job = shownRequest_.job;
    if (shownRequest_.machine.perAxis) {
      const std::string name = QFileInfo(QString::fromStdString(job.toolpath.grblSettings)).fileName().toStdString();
      text += litho::GrblSettingsNote(shownRequest_.machine, name, job.inches, decimalSeparator_);
    }
    TimeLabel->setText(QString::fromStdString(text));
  } else {
    TimeLabel->clear();
  }
}

void PreviewWindow::SetOutdated(bool outdated) {
  if (outdated == outdated_) return;
  outdated_ = outdated;
  ShowPicture();
}

QImage PreviewWindow::Shown(QImage image) const {
  if (!outdated_) return image;
  // Outdated: washed out towards a light grey, every shade still told apart.
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x) row[x] = static_cast<uchar>(kVeilBase + row[x] * kVeilScale / 255);
  }
  return image;
}

void PreviewWindow::ShowPicture() {
  const bool fit = FitButton->isChecked();
  PictureArea->setWidgetResizable(fit);
  const Qt::ScrollBarPolicy bars = fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  PictureArea->setHorizontalScrollBarPolicy(bars);
  PictureArea->setVerticalScrollBarPolicy(bars);

  const litho::GreyPicture* grey = nullptr;
  if (shown_) grey = ReliefButton->isChecked() ? &shown_->relief : &shown_->backlit;
  litho::GreyPicture framed;
  if (grey && options_.cutOut) {
    framed = WithCutOut(*grey, ReliefButton->isChecked());
    grey = &framed;
  }
  if (!grey || grey->width <= 0 || grey->height <= 0 ||
      grey->pixels.size() < static_cast<size_t>(grey->width) * grey->height) {
    image_ = QImage();
    PictureLabel->clear();
    StaleNote->hide();
    return;
  }
  image_ = QImage(grey->pixels.data(), grey->width, grey->height, grey->width, QImage::Format_Grayscale8).copy();
  StaleNote->setVisible(outdated_);
  if (fit) {
    // The size is worked out here (the image's own scaling may lose a pixel
    // to rounding). Enlarged, the samples stay sharp squares; reduced, they
    // are averaged.
    const QSize room = PictureArea->viewport()->size();
    const QSize size = image_.size().scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    const auto mode = size.width() > image_.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
    PictureLabel->setPixmap(QPixmap::fromImage(Shown(image_.scaled(size, Qt::IgnoreAspectRatio, mode))));
    PictureLabel->setMinimumSize(1, 1);
  } else {
    PictureLabel->setPixmap(QPixmap::fromImage(Shown(image_)));
    PictureLabel->resize(image_.size());
  }
}

litho::GreyPicture PreviewWindow::WithCutOut(const litho::GreyPicture& grey, bool relief) {
  // The job of the pictures shown, with the cut-out as it stands now.
  litho::JobSettings job = shownRequest_.job;
  job.toolpath.cutOut = options_.cutOut;
  job.toolpath.frame = options_.frame;
  job.toolpath.tabs = options_.tabs;
  job.toolpath.tabWidth = options_.tabWidth;
  job.toolpath.tabHeight = options_.tabHeight;
  job.toolpath.cutOutDiameter = options_.cutOutDiameter;
  try {
    const double tool = std::fabs(
        litho::ReadFieldText(job.toolDiameter, litho::RunFieldDefault(&litho::JobSettings::toolDiameter, job),
                             job.decimalSeparator)
            .value);
    const litho::CutOutPlan plan =
        litho::CutOutLoop(litho::GridArea(shown_->grid), litho::ReadCutOutValues(job, tool));
    const litho::FrameGreys greys = relief ? litho::ReliefFrameGreys()
                                           : litho::BacklitFrameGreys(litho::ReadPreviewLight(job), plan.values);
    return litho::FramedPicture(grey, shown_->grid, plan, greys);
  } catch (const litho::RunRefusal& e) {
    // A value being typed: the piece alone, and why.
    ShowStatus(StatusLineText(e.what()));
    return grey;
  }
}

void PreviewWindow::SaveStl() {
  WindowDialogs& dialogs = Dialogs();
  const QString caption = QStringLiteral("Save STL");
  if (!shown_ || outdated_ || shown_->depths.empty()) {
    dialogs.MessageBox(this, QStringLiteral("There is no simulated piece to save: wait for the preview."), caption,
                       MB_OK | MB_ICONINFORMATION);
    return;
  }
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Save;
  request.title = caption;
  request.nameFilters = {QStringLiteral("STL Files (*.stl *.STL)")};
  request.defaultSuffix = QStringLiteral("stl");
  request.fileName = stlFileName_;
  const std::optional<QString> chosen = dialogs.ExecuteFileDialog(this, request);
  if (!chosen) return;
  stlFileName_ = *chosen;
  const std::string name = chosen->toStdString();
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    dialogs.MessageBox(this,
                       QStringLiteral("An existing STL file will get overwritten.\n\nPlease delete file or change "
                                      "STL file name"),
                       QString::fromLatin1(litho::kWarningCaption), MB_OK | MB_ICONERROR);
    return;
  }
  try {
    litho::PieceSolid solid;
    solid.grid = shown_->grid;
    solid.depths = std::span<const float>(shown_->depths.data(), shown_->depths.size());
    solid.workZ = shown_->workZ;
    solid.bottomZ = litho::StockBottomZ(litho::RunJob(shownRequest_.job), shown_->workZ);
    solid.inches = shownRequest_.job.inches;
    litho::StlFile file(name);
    const uint64_t triangles = file.Write(solid);
    ShowStatus(QStringLiteral("STL saved: %1 triangles").arg(static_cast<qulonglong>(triangles)));
  } catch (const std::bad_alloc&) {
    dialogs.MessageBox(this, QString::fromLatin1(litho::kNotEnoughMemory), QString::fromLatin1(litho::kErrorCaption),
                       MB_OK | MB_ICONERROR);
  } catch (const std::exception& e) {
    dialogs.MessageBox(this, QString::fromStdString(e.what()), QString::fromLatin1(litho::kErrorCaption),
                       MB_OK | MB_ICONERROR);
  }
}

}  // namespace litho::app
