// Preview window benchmark: the window program's preview (Qt's offscreen
// platform) of a photo-like picture while values are typed, as a user types
// them. For each case: the time from the last key until the preview is
// computed, the computations started (of them, the time alone), and the
// process's peak memory during the case (VmHWM, reset before each case).
//
//   preview_window_bench [WIDTH HEIGHT [KEY_GAP_MS ...]]   (4000 x 3000; gaps 120 and 400 ms)
//
// Cases: the first preview; Dimension "100" typed over as "50" (the value
// passed through, 5 mm, is the heaviest preview of all); Rapid Rate typed
// as "1500" (the time alone).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QThread>

#include "app/main_window.h"
#include "app/preview_window.h"
#include "bench_support.h"

namespace {

// A figure of /proc/self/status in kB ("VmHWM", "VmRSS").
double StatusMb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size()) / 1024;
  }
  return 0;
}

// Starts VmHWM afresh from the memory held now.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The picture as a 24-bit Windows bitmap, rows from the bottom.
bool WriteBitmap(const std::string& path, const litho::PictureRaster& p) {
  const uint32_t row = (uint32_t(p.width) * 3 + 3) / 4 * 4;
  const uint32_t data = row * uint32_t(p.height);
  std::string b;
  const auto u16 = [&b](uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
  const auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  b += "BM";
  u32(54 + data), u32(0), u32(54);
  u32(40), u32(uint32_t(p.width)), u32(uint32_t(p.height)), u16(1), u16(24), u32(0), u32(data), u32(2835),
      u32(2835), u32(0), u32(0);
  std::string line(row, '\0');
  for (int y = p.height - 1; y >= 0; --y) {
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.pixels[size_t(y) * p.width + x];
      line[size_t(x) * 3] = char((c >> 16) & 0xFF);
      line[size_t(x) * 3 + 1] = char((c >> 8) & 0xFF);
      line[size_t(x) * 3 + 2] = char(c & 0xFF);
    }
    b += line;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(b.data(), std::streamsize(b.size()));
  return bool(out);
}

void RunEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

// Seconds until the preview has nothing pending or under way.
double WaitIdle(litho::app::PreviewWindow* preview) {
  QElapsedTimer clock;
  clock.start();
  while (preview->Busy()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return clock.elapsed() / 1000.0;
}

// Types `texts` into `field` one after another, `gapMs` apart.
void Type(QLineEdit* field, const std::vector<const char*>& texts, int gapMs) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) RunEvents(gapMs);
    field->setText(QString::fromLatin1(texts[i]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
  const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
  std::vector<int> gaps;
  for (int i = 3; i < argc; ++i) gaps.push_back(std::atoi(argv[i]));
  if (gaps.empty()) gaps = {120, 400};

  char folder[] = "/tmp/preview-window-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string picture = std::string(folder) + "/photo.bmp";
  const std::string settings = std::string(folder) + "/Data.ini";
  if (!WriteBitmap(picture, litho::bench::PhotoLikePicture(width, height))) {
    std::fprintf(stderr, "Cannot write %s\n", picture.c_str());
    return 1;
  }

  int qtArgc = 1;
  char name[] = "preview_window_bench";
  char* qtArgv[] = {name, nullptr};
  litho::app::LithophaneApplication app(qtArgc, qtArgv);
  std::printf("preview window, %d x %d picture, 100 mm wide, 3 mm cutter\n", width, height);
  for (const int gap : gaps) {
    auto* form = new litho::app::TLithophaneForm(nullptr, settings);
    form->Edit1->setText(QFile::decodeName(QByteArray::fromStdString(picture)));  // followed by the preview
    ResetPeak();
    form->PreviewButton->click();
    litho::app::PreviewWindow* preview = form->Preview();
    const auto report = [&](const char* what, double seconds, int started, int timeStarted) {
      std::printf("  %-34s %6.2f s after the last key, %d computed (%d the time alone), peak %6.0f MB\n", what,
                  seconds, preview->ComputationsStarted() - started,
                  preview->TimeComputationsStarted() - timeStarted, StatusMb("VmHWM:"));
    };
    std::printf("keys %d ms apart:\n", gap);
    double seconds = WaitIdle(preview);
    report("first preview", seconds, 0, 0);

    int started = preview->ComputationsStarted(), timeStarted = preview->TimeComputationsStarted();
    ResetPeak();
    Type(form->Edit9, {"5", "50"}, gap);
    seconds = WaitIdle(preview);
    report("Dimension 100 -> 5 -> 50", seconds, started, timeStarted);

    started = preview->ComputationsStarted(), timeStarted = preview->TimeComputationsStarted();
    ResetPeak();
    Type(preview->RapidRateEdit, {"1", "15", "150", "1500"}, gap);
    seconds = WaitIdle(preview);
    report("Rapid Rate \"1500\" typed", seconds, started, timeStarted);
    delete form;  // its settings file is written; the next case starts from it
    std::remove(settings.c_str());
  }
  std::remove(picture.c_str());
  rmdir(folder);
  return 0;
}
