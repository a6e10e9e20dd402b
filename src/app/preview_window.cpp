#include "app/preview_window.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "base/large_array.h"
#include "base/numeric_fields.h"
#include "job/stored_job.h"
#include "toolpath/machine_values.h"
#include "toolpath/machining_time.h"
#include "toolpath/option_values.h"
#include "toolpath/toolpath_parameters.h"

namespace litho::app {

namespace {

// How often the progress bar follows the computation, in milliseconds.
constexpr int kProgressInterval = 50;

const char* const kComputing = "Computing the preview";

}  // namespace

litho::ToolpathOptions WindowOptionsFromStored(const litho::StoredToolpathOptions& stored) {
  litho::ToolpathOptions options;
  litho::StoredToolpathOptions known = stored;
  // The window starts whatever the file holds; the word it does not know
  // is replaced by the default the moment the user changes an option.
  litho::CutterKind cutter;
  if (!litho::ParseCutterKind(known.cutter, cutter)) known.cutter = litho::StoredToolpathOptions().cutter;
  litho::ToneCurve tone;
  if (!litho::ParseToneCurve(known.tone, tone)) known.tone = litho::StoredToolpathOptions().tone;
  return litho::ToolpathOptionsFromStored(known);
}

QString StatusLineText(const std::string& refusal) {
  QString text = QString::fromStdString(refusal.substr(0, refusal.find("\n\n")));
  return text.replace('\n', ' ');
}

PreviewWindow::PreviewWindow(QWidget* parent, std::function<PreviewSource()> source,
                             const litho::ToolpathOptions& options,
                             std::function<void(const litho::ToolpathOptions&)> optionsChanged)
    : QWidget(parent, Qt::Window),
      source_(std::move(source)),
      optionsChanged_(std::move(optionsChanged)),
      options_(options),
      computer_(&litho::ComputePreview) {
  setObjectName(QStringLiteral("PreviewWindow"));
  setWindowTitle(QStringLiteral("Preview"));
  setFont(WindowFont());
  CreateControls();
  BindOptions();
  resize(860, 600);
}

PreviewWindow::~PreviewWindow() {
  // Every thread is told first, so that they wind down together.
  for (const auto& computation : running_) computation->cancelled = true;
  for (const auto& computation : running_) {
    if (computation->thread.joinable()) computation->thread.join();
  }
}

void PreviewWindow::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  outer->addLayout(top, 1);

  // The options, shown as stored.
  auto* optionsBox = new QGroupBox(QStringLiteral(" Toolpath Options "), this);
  optionsBox->setObjectName(QStringLiteral("OptionsBox"));
  auto* fields = new QFormLayout(optionsBox);
  const auto edit = [this](const char* name, const std::string& text) {
    auto* e = new QLineEdit(QString::fromStdString(text), this);
    e->setObjectName(QString::fromLatin1(name));
    return e;
  };
  StepoverEdit = edit("StepoverEdit", options_.stepover);
  StepoverEdit->setPlaceholderText(QStringLiteral("one per pixel"));
  CutterBox = new QComboBox(this);
  CutterBox->setObjectName(QStringLiteral("CutterBox"));
  // Items in the order of the cutter kinds.
  CutterBox->addItems({QStringLiteral("None"), QStringLiteral("Flat end mill"), QStringLiteral("Ball end mill"),
                       QStringLiteral("V cutter")});
  CutterBox->setCurrentIndex(static_cast<int>(options_.cutter));
  VeeAngleEdit = edit("VeeAngleEdit", options_.veeAngle);
  ToneBox = new QComboBox(this);
  ToneBox->setObjectName(QStringLiteral("ToneBox"));
  ToneBox->addItems({QStringLiteral("Linear"), QStringLiteral("Light")});
  ToneBox->setCurrentIndex(static_cast<int>(options_.tone));
  StockThicknessEdit = edit("StockThicknessEdit", options_.stockThickness);
  StockThicknessEdit->setPlaceholderText(QStringLiteral("depth + 0.8 mm"));
  TransmittanceEdit = edit("TransmittanceEdit", options_.transmittance);
  SpindleOnBox = new QCheckBox(QStringLiteral("Start the spindle (M3, M5)"), this);
  SpindleOnBox->setObjectName(QStringLiteral("SpindleOnBox"));
  SpindleOnBox->setChecked(options_.spindleOn);
  RapidRateEdit = edit("RapidRateEdit", options_.rapidRate);
  AccelerationEdit = edit("AccelerationEdit", options_.acceleration);
  StepoverTitle = new QLabel(this);
  StockThicknessTitle = new QLabel(this);
  RapidRateTitle = new QLabel(this);
  AccelerationTitle = new QLabel(this);
  ShowUnits(false, '.');
  fields->addRow(StepoverTitle, StepoverEdit);
  fields->addRow(QStringLiteral("Cutter"), CutterBox);
  fields->addRow(QStringLiteral("V Cutter Angle (degrees)"), VeeAngleEdit);
  fields->addRow(QStringLiteral("Tone"), ToneBox);
  fields->addRow(StockThicknessTitle, StockThicknessEdit);
  fields->addRow(QStringLiteral("Transmittance of 1 mm"), TransmittanceEdit);
  fields->addRow(SpindleOnBox);
  fields->addRow(RapidRateTitle, RapidRateEdit);
  fields->addRow(AccelerationTitle, AccelerationEdit);
  EnableOptionFields();
  top->addWidget(optionsBox, 0, Qt::AlignTop);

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
  choices->addStretch(1);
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
  Progress->hide();
  outer->addWidget(Progress);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setTextFormat(Qt::PlainText);
  outer->addWidget(StatusLabel);

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(kProgressInterval);
  connect(progressTimer_, &QTimer::timeout, this, [this] {
    if (current_) Progress->setValue(current_->progress.load());
  });
  ShowPicture();
}

void PreviewWindow::BindOptions() {
  // Only the text edited is taken from its field: the others keep the bytes
  // they were stored with.
  const auto text = [this](QLineEdit* field, std::string litho::ToolpathOptions::*member) {
    connect(field, &QLineEdit::textChanged, this, [this, member](const QString& value) {
      options_.*member = value.toStdString();
      OptionsEdited();
    });
  };
  text(StepoverEdit, &litho::ToolpathOptions::stepover);
  text(VeeAngleEdit, &litho::ToolpathOptions::veeAngle);
  text(StockThicknessEdit, &litho::ToolpathOptions::stockThickness);
  text(TransmittanceEdit, &litho::ToolpathOptions::transmittance);
  text(RapidRateEdit, &litho::ToolpathOptions::rapidRate);
  text(AccelerationEdit, &litho::ToolpathOptions::acceleration);
  connect(CutterBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    options_.cutter = static_cast<litho::CutterKind>(std::max(index, 0));
    OptionsEdited();
  });
  connect(ToneBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    options_.tone = static_cast<litho::ToneCurve>(std::max(index, 0));
    OptionsEdited();
  });
  connect(SpindleOnBox, &QCheckBox::toggled, this, [this](bool checked) {
    options_.spindleOn = checked;
    OptionsEdited();
  });
}

void PreviewWindow::OptionsEdited() {
  EnableOptionFields();
  if (optionsChanged_) optionsChanged_(options_);
  Recompute();
}

void PreviewWindow::EnableOptionFields() {
  // A field that the options chosen do not read is kept, but greyed.
  VeeAngleEdit->setEnabled(options_.cutter == litho::CutterKind::Vee);
  const bool light = options_.tone == litho::ToneCurve::Light;
  StockThicknessEdit->setEnabled(light);
  TransmittanceEdit->setEnabled(light);
}

void PreviewWindow::Recompute() {
  if (scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    Start();
  });
}

bool PreviewWindow::Busy() const { return scheduled_ || current_ != nullptr; }

void PreviewWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Recompute();
}

void PreviewWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  CancelCurrent();
  picture_.reset();  // a computation still winding down keeps its own hold
  // The arrays kept for the next preview go back to the system.
  litho::ReleaseKeptArrays();
}

void PreviewWindow::ShowUnits(bool inches, char decimalSeparator) {
  const QString unit = inches ? QStringLiteral("in") : QStringLiteral("mm");
  StepoverTitle->setText(QStringLiteral("Stepover (%1)").arg(unit));
  StockThicknessTitle->setText(QStringLiteral("Stock Thickness (%1)").arg(unit));
  RapidRateTitle->setText(QStringLiteral("Rapid Rate (%1/min)").arg(unit));
  AccelerationTitle->setText(QStringLiteral("Acceleration (%1/s^2)").arg(unit));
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

void PreviewWindow::Start() {
  CancelCurrent();
  // A hidden window computes nothing: showing it again starts afresh.
  if (!isVisible()) return;

  PreviewSource source = source_ ? source_() : PreviewSource{};
  ShowUnits(source.job.inches, source.job.decimalSeparator);
  if (!source.picture || source.picture->Empty()) {
    ShowStatus(StatusLineText(litho::kChooseAPicture));
    TimeLabel->clear();
    return;
  }
  source.job.toolpath = options_;
  // The options are checked here, at each keystroke, so that a value being
  // typed shows its refusal at once and starts no thread.
  litho::MachineLimits machine;
  try {
    litho::ReadToolpathOptionValues(source.job);
    machine = litho::MachineLimitsOfJob(source.job);
  } catch (const std::exception& refusal) {
    ShowStatus(StatusLineText(refusal.what()));
    TimeLabel->clear();
    return;
  }

  auto computation = std::make_shared<Computation>();
  computation->decimalSeparator = source.job.decimalSeparator;
  const std::shared_ptr<const litho::PictureRaster> picture = Snapshot(*source.picture);
  computation->thread = std::thread([this, computation, picture, job = std::move(source.job), machine,
                                     compute = computer_] {
    Computation& c = *computation;
    try {
      const auto progress = [&c](double fraction) {
        c.progress.store(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
      };
      c.result = std::make_unique<litho::PreviewResult>(
          compute(job, *picture, machine, &c.cancelled, progress));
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
  running_.push_back(computation);
  current_ = computation;
  ++started_;
  ShowStatus(QString::fromLatin1(kComputing));
  Progress->setValue(0);
  Progress->show();
  progressTimer_->start();
}

void PreviewWindow::CancelCurrent() {
  if (current_) {
    current_->cancelled = true;
    current_.reset();
  }
  progressTimer_->stop();
  Progress->hide();
}

void PreviewWindow::Finished(const std::shared_ptr<Computation>& computation) {
  if (computation->thread.joinable()) computation->thread.join();
  running_.erase(std::remove(running_.begin(), running_.end(), computation), running_.end());
  if (computation != current_) return;  // a newer change took its place
  CancelCurrent();
  if (computation->result) {
    shown_ = std::move(computation->result);
    TimeLabel->setText(QString::fromStdString(litho::MachiningTimeText(shown_->time, computation->decimalSeparator)));
    ShowStatus(QString());
    ShowPicture();
  } else {
    ShowStatus(StatusLineText(computation->failure));
    TimeLabel->clear();
  }
}

void PreviewWindow::ShowStatus(const QString& text) { StatusLabel->setText(text); }

void PreviewWindow::ShowPicture() {
  const bool fit = FitButton->isChecked();
  PictureArea->setWidgetResizable(fit);
  const Qt::ScrollBarPolicy bars = fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  PictureArea->setHorizontalScrollBarPolicy(bars);
  PictureArea->setVerticalScrollBarPolicy(bars);

  const litho::GreyPicture* grey = nullptr;
  if (shown_) grey = ReliefButton->isChecked() ? &shown_->relief : &shown_->backlit;
  if (!grey || grey->width <= 0 || grey->height <= 0 ||
      grey->pixels.size() < static_cast<size_t>(grey->width) * grey->height) {
    image_ = QImage();
    PictureLabel->clear();
    return;
  }
  image_ = QImage(grey->pixels.data(), grey->width, grey->height, grey->width, QImage::Format_Grayscale8).copy();
  if (fit) {
    // The size is worked out here (the image's own scaling may lose a pixel
    // to rounding). Enlarged, the samples stay sharp squares; reduced, they
    // are averaged.
    const QSize room = PictureArea->viewport()->size();
    const QSize size = image_.size().scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    const auto mode = size.width() > image_.width() ? Qt::FastTransformation : Qt::SmoothTransformation;
    PictureLabel->setPixmap(QPixmap::fromImage(image_.scaled(size, Qt::IgnoreAspectRatio, mode)));
    PictureLabel->setMinimumSize(1, 1);
  } else {
    PictureLabel->setPixmap(QPixmap::fromImage(image_));
    PictureLabel->resize(image_.size());
  }
}

std::shared_ptr<const litho::PictureRaster> PreviewWindow::Snapshot(const litho::PictureRaster& picture) {
  // Computations share one copy of the picture while it stays the same.
  if (!picture_ || picture_->width != picture.width || picture_->height != picture.height ||
      picture_->pixels != picture.pixels) {
    picture_ = std::make_shared<const litho::PictureRaster>(picture);
  }
  return picture_;
}

}  // namespace litho::app
