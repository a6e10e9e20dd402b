#pragma once

// The preview window: the finished piece as the program would leave it, lit
// from behind or from the side, with the cutter-true options beside it and
// the machining time under it. A change of an option or of the main window's
// job asks for a new computation on a worker thread; the window goes on
// answering meanwhile. One computation at a time holds memory: a newer
// request cancels the one under way and starts only when that one has let
// go, so typing never piles up computations. A change of the machine's
// rapid rate or acceleration alone recomputes only the machining time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QImage>
#include <QWidget>

#include "app/window_seams.h"
#include "job/job_settings.h"
#include "job/toolpath_options.h"
#include "picture/picture_raster.h"
#include "job/stored_job.h"
#include "preview/preview.h"

class QCheckBox;
class QPushButton;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;

namespace litho::app {

class WindowDialogs;

// What a preview is computed from, as the main window stands when the
// computation starts.
struct PreviewSource {
  litho::JobSettings job;                          // without the options: the window adds its own
  const litho::PictureRaster* picture = nullptr;  // null when no picture is loaded
  std::string noPicture;  // when there is none: why (empty: "Please Choose a Picture")
};

// True when two jobs make the same preview pictures: the same field texts,
// choices and options, the file names and (when `exceptMachine`) the
// machine's rapid rate and acceleration left out.
bool SamePreviewJob(const litho::JobSettings& a, const litho::JobSettings& b, bool exceptMachine);

// The options as the window keeps them from the settings file: a cutter, tone
// or finish word the program does not know counts as its default.
litho::ToolpathOptions WindowOptionsFromStored(const litho::StoredToolpathOptions& stored);

// The refusal's own words for a status line: its first paragraph, without
// the notice that the conversion stopped.
QString StatusLineText(const std::string& refusal);

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  // The computation: ComputePreview, unless a test puts another in place.
  using Computer = std::function<litho::PreviewResult(
      const litho::JobSettings&, const litho::PictureRaster&, const litho::MachineLimits&,
      const std::atomic<bool>*, const std::function<void(double)>&)>;
  // The machining time alone, when only the machine changed: ComputePreviewTime
  // unless a test puts another in place.
  using TimeComputer = std::function<litho::MachiningTime(
      const litho::JobSettings&, const litho::PictureRaster&, const litho::MachineLimits&,
      const std::atomic<bool>*, const std::function<void(double)>&)>;

  // A window of its own over `parent`. `source` gives the main window's job
  // and picture; `options` are the main window's, which this window shows
  // and edits in place (they outlive it), telling each change by
  // OptionsEdited.
  PreviewWindow(QWidget* parent, std::function<PreviewSource()> source, litho::ToolpathOptions& options);
  // Cancels every computation and waits for its thread.
  ~PreviewWindow() override;

  const litho::ToolpathOptions& Options() const { return options_; }
  void SetComputer(Computer computer) { computer_ = std::move(computer); }
  void SetTimeComputer(TimeComputer computer) { timeComputer_ = std::move(computer); }
  // The boxes and file dialogs the window shows (the main window's seam);
  // Qt's own until set.
  void SetDialogs(std::function<WindowDialogs&()> dialogs) { dialogs_ = std::move(dialogs); }

  // Asks for a computation from the job and the options as they will stand
  // when the event loop next runs (changes made together are computed
  // once); `typing`: after a short pause, so that a value being typed is
  // computed once it settles. Nothing is computed while the window is
  // hidden, nor when the job, the options and the picture are those of the
  // result shown or of the computation under way.
  void Recompute(bool typing = false);
  // The same, computed even when nothing changed (a picture chosen again).
  void RecomputeAfresh();

  // True from a change until its computation has ended or been refused.
  bool Busy() const;
  // The computations started so far (time-only ones among them), and the
  // result shown (null before the first one ends, and once the main window
  // has no picture).
  int ComputationsStarted() const { return started_; }
  int TimeComputationsStarted() const { return timeStarted_; }
  const litho::PreviewResult* ShownResult() const { return shown_.get(); }
  // True while the pictures shown are not those of the job and options as
  // they stand (a refused value, a failure, a computation under way): they
  // are dimmed and StaleNote says so.
  bool PictureOutdated() const { return outdated_; }

  // The controls.
  QRadioButton* BacklitButton;
  QRadioButton* ReliefButton;
  QRadioButton* FitButton;
  QRadioButton* ActualSizeButton;
  QScrollArea* PictureArea;
  QLabel* PictureLabel;
  QLabel* StaleNote;  // over the picture while it is outdated
  QLabel* StepoverTitle;  // with the job's unit, as the main window's titles
  QLineEdit* StepoverEdit;
  QCheckBox* AutoOrientBox;  // the picture turned upright by its file's orientation (phone photos)
  QComboBox* CutterBox;
  QLineEdit* VeeAngleEdit;
  QLabel* TipRadiusTitle;  // a tapered cutter's, with the job's unit
  QLineEdit* TipRadiusEdit;
  QLineEdit* TaperAngleEdit;
  // The stepover from the scallop height: when filled it is used, and the
  // stepover field is greyed.
  QLabel* ScallopTitle;
  QLineEdit* ScallopEdit;
  QComboBox* ToneBox;
  QLabel* StockThicknessTitle;
  QLineEdit* StockThicknessEdit;
  QLineEdit* TransmittanceEdit;
  QComboBox* FinishBox;  // the finishing direction
  QCheckBox* SpindleOnBox;
  QLineEdit* SpindleDelayEdit;  // seconds after M3 (G4 P); enabled with the spindle
  QPushButton* GrblSettingsButton;       // "GRBL settings...": a $$ listing for the machining time
  QPushButton* GrblSettingsClearButton;  // back to the rapid rate and acceleration
  QLabel* GrblSettingsLabel;             // the listing's file name, or what is used without one
  QLabel* RapidRateTitle;  // the machine's, for the machining time; with the job's unit
  QLineEdit* RapidRateEdit;
  QLabel* AccelerationTitle;
  QLineEdit* AccelerationEdit;
  QLineEdit* GammaEdit;       // the tone controls
  QLineEdit* ContrastEdit;
  QLineEdit* BrightnessEdit;
  QLineEdit* StripStepsEdit;  // cells of the calibration strip and its photo
  QPushButton* FitLightButton;          // "Fit from a photo...": fills in the transmittance
  QPushButton* CalibrationStripButton;  // "Calibration strip...": saves the strip's program
  // Roughing with a second cutter, a flat end mill, in a program of its
  // own: on or off, its diameter (the option's text while on), stepover,
  // depth of cut and the stock it leaves.
  QCheckBox* RoughingBox;
  QLabel* RoughDiameterTitle;
  QLineEdit* RoughDiameterEdit;
  QLabel* RoughStepoverTitle;
  QLineEdit* RoughStepoverEdit;
  QLabel* RoughDepthOfCutTitle;
  QLineEdit* RoughDepthOfCutEdit;
  QLabel* StockToLeaveTitle;
  QLineEdit* StockToLeaveEdit;
  QLabel* TimeLabel;
  QProgressBar* Progress;
  QLabel* StatusLabel;  // the status line
  // The cut-out program beside the lithophane's, drawn around the piece.
  QCheckBox* CutOutBox;
  QLineEdit* FrameEdit;
  QLineEdit* TabsEdit;
  QLineEdit* TabWidthEdit;
  QLineEdit* TabHeightEdit;
  QLineEdit* CutOutDiameterEdit;
  // Saves the piece shown as an STL solid.
  QPushButton* SaveStlButton;

  // The boxes and the file dialog of "Save STL..."; the main window's.

 signals:
  // The options were changed here (they are already changed when this is
  // told).
  void OptionsEdited();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What a computation is asked: the job with the options (its file names
  // left out), the machine, and the picture's copy by its generation.
  struct Request {
    litho::JobSettings job;
    litho::MachineLimits machine;
    uint64_t picture = 0;  // pictureGeneration_ when asked
  };

  // One computation and the thread that runs it.
  struct Computation {
    std::atomic<bool> cancelled{false};
    std::atomic<int> progress{0};  // thousandths
    bool timeOnly = false;         // the machining time alone, for the pictures shown
    Request request;
    std::unique_ptr<litho::PreviewResult> result;
    std::optional<litho::MachiningTime> time;  // a time-only computation's result
    std::string failure;  // what stopped it, when it neither ended nor was cancelled
    std::thread thread;
  };

  // A control of an option: its setting, and its title (none for a check
  // box).
  struct OptionControl {
    const litho::SettingDef* def;
    QWidget* control;
    QLabel* title;
  };

  void CreateControls();
  // The option's setting in the table, by its key.
  static const litho::SettingDef& OptionSetting(std::string_view key);
  // A control for each option from its setting: its caption, its words,
  // its value; then the rows of the options' box in the window's order.
  void MakeOptionControls();
  void LayOutOptions(QFormLayout* fields);
  // The light calibration's actions, through the main window's dialog seam.
  void FitLightFromPhoto();
  void SaveCalibrationStrip();
  void BindOptions();
  void OptionEdited(bool typing);
  void EnableOptionFields();
  void ShowUnits(bool inches, char decimalSeparator);
  void ChooseGrblSettings();
  void SetGrblSettings(const std::string& path);
  void Start();
  void Launch(const litho::JobSettings& job, Request request, const litho::PictureRaster& picture, bool timeOnly);
  void CancelCurrent();
  void StopShowingProgress();
  void Finished(const std::shared_ptr<Computation>& computation);
  void ShowStatus(const QString& text);
  void ShowTime();
  void SetOutdated(bool outdated);
  void ShowPicture();
  void SaveStl();
  // The picture with the cut-out drawn around it when it is on.
  litho::GreyPicture WithCutOut(const litho::GreyPicture& grey, bool relief);
  QImage Shown(QImage image) const;  // dimmed while outdated
  bool SamePicture(const litho::PictureRaster& picture) const;
  static bool SameRequest(const Request& a, const Request& b, bool exceptMachine);

  std::function<PreviewSource()> source_;
  litho::ToolpathOptions& options_;  // the main window's
  std::vector<OptionControl> optionControls_;  // in the table's order
  Computer computer_;
  TimeComputer timeComputer_;
  std::function<WindowDialogs&()> dialogs_;
  WindowDialogs& Dialogs();

  QTimer* settle_;  // runs from a request until it is started
  // The one thread alive, under way or cancelled and winding down; a start
  // asked meanwhile waits for it (pending_).
  std::shared_ptr<Computation> worker_;
  bool pending_ = false;
  bool afresh_ = false;  // the next start computes whatever was computed before
  std::shared_ptr<const litho::PictureRaster> picture_;  // the copy the computations read
  uint64_t pictureGeneration_ = 0;  // counts the copies made and dropped
  std::unique_ptr<litho::PreviewResult> shown_;
  Request shownRequest_;  // what shown_ was computed from
  bool outdated_ = false;
  char decimalSeparator_ = '.';  // the job's, for the machining time
  bool roughingInches_ = false;  // the job's unit, for the roughing diameter the box fills in
  QImage image_;  // the picture chosen of the result shown
  int started_ = 0;
  int timeStarted_ = 0;
  QTimer* progressTimer_;
  QString stlFileName_;  // the name chosen last
};

}  // namespace litho::app
