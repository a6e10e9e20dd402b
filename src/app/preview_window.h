#pragma once

// The preview window: the finished piece as the program would leave it, lit
// from behind or from the side, with the cutter-true options beside it and
// the machining time under it. Every change of an option or of the main
// window's job starts a new computation on a worker thread; the newest one
// cancels those before it, and the window goes on answering meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QWidget>

#include "job/job_settings.h"
#include "job/toolpath_options.h"
#include "picture/picture_raster.h"
#include "settings/toolpath_options_file.h"
#include "toolpath/preview.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QScrollArea;
class QTimer;

namespace litho::app {

// What a preview is computed from, as the main window stands when the
// computation starts.
struct PreviewSource {
  litho::JobSettings job;                          // without the options: the window adds its own
  const litho::PictureRaster* picture = nullptr;  // null when no picture is loaded
};

// The options as the window keeps them from the settings file: a cutter or a
// tone word the program does not know counts as its default.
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

  // A window of its own over `parent`. `source` gives the main window's job
  // and picture; `optionsChanged` hears every change of the options.
  PreviewWindow(QWidget* parent, std::function<PreviewSource()> source, const litho::ToolpathOptions& options,
                std::function<void(const litho::ToolpathOptions&)> optionsChanged);
  // Cancels every computation and waits for its thread.
  ~PreviewWindow() override;

  const litho::ToolpathOptions& Options() const { return options_; }
  void SetComputer(Computer computer) { computer_ = std::move(computer); }

  // Asks for a new computation from the job and the options as they will
  // stand when the event loop next runs (changes made together are
  // computed once). Nothing is computed while the window is hidden.
  void Recompute();

  // True from a change until its computation has ended or been refused.
  bool Busy() const;
  // The computations started so far, and the result shown (null before the
  // first one ends).
  int ComputationsStarted() const { return started_; }
  const litho::PreviewResult* ShownResult() const { return shown_.get(); }

  // The controls.
  QRadioButton* BacklitButton;
  QRadioButton* ReliefButton;
  QRadioButton* FitButton;
  QRadioButton* ActualSizeButton;
  QScrollArea* PictureArea;
  QLabel* PictureLabel;
  QLabel* StepoverTitle;  // with the job's unit, as the main window's titles
  QLineEdit* StepoverEdit;
  QComboBox* CutterBox;
  QLineEdit* VeeAngleEdit;
  QComboBox* ToneBox;
  QLabel* StockThicknessTitle;
  QLineEdit* StockThicknessEdit;
  QLineEdit* TransmittanceEdit;
  QCheckBox* SpindleOnBox;
  QLabel* RapidRateTitle;  // the machine's, for the machining time; with the job's unit
  QLineEdit* RapidRateEdit;
  QLabel* AccelerationTitle;
  QLineEdit* AccelerationEdit;
  QLabel* TimeLabel;
  QProgressBar* Progress;
  QLabel* StatusLabel;  // the status line

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One computation and the thread that runs it.
  struct Computation {
    std::atomic<bool> cancelled{false};
    std::atomic<int> progress{0};  // thousandths
    char decimalSeparator = '.';   // the job's, for the machining time
    std::unique_ptr<litho::PreviewResult> result;
    std::string failure;  // what stopped it, when it neither ended nor was cancelled
    std::thread thread;
  };

  void CreateControls();
  void BindOptions();
  void OptionsEdited();
  void EnableOptionFields();
  void ShowUnits(bool inches, char decimalSeparator);
  void Start();
  void CancelCurrent();
  void Finished(const std::shared_ptr<Computation>& computation);
  void ShowStatus(const QString& text);
  void ShowPicture();
  std::shared_ptr<const litho::PictureRaster> Snapshot(const litho::PictureRaster& picture);

  std::function<PreviewSource()> source_;
  std::function<void(const litho::ToolpathOptions&)> optionsChanged_;
  litho::ToolpathOptions options_;
  Computer computer_;

  bool scheduled_ = false;
  std::shared_ptr<Computation> current_;
  std::vector<std::shared_ptr<Computation>> running_;  // the current one and those still winding down
  std::shared_ptr<const litho::PictureRaster> picture_;  // the copy the computations read
  std::unique_ptr<litho::PreviewResult> shown_;
  QImage image_;  // the picture chosen of the result shown
  int started_ = 0;
  QTimer* progressTimer_;
};

}  // namespace litho::app
