// The window program: brings up the application and its one window, and runs
// the event loop until the window is closed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStyle>
#include <QStyleFactory>
#include <QtGlobal>

#include "app/main_window.h"

namespace {

// Where the command-line generator lies: beside this program.
std::string CommandLineGenerator(const char* argv0) {
  std::string self = argv0 ? argv0 : "";
  const size_t slash = self.find_last_of('/');
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + "lithophane-gcode";
}

std::string g_generator;
bool g_starting = true;

void SayNoDisplay() {
  std::fprintf(stderr, "No display to open the window on; for a terminal, use %s --help.\n",
               g_generator.c_str());
}

// While the application starts, a platform that cannot open a display gives
// one line instead of Qt's report and abort.
void StartupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_starting) {
    if (type == QtFatalMsg) {
      SayNoDisplay();
      std::_Exit(1);
    }
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    if (category.startsWith("qt.qpa")) return;
  }
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

bool HasDisplay() {
  return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  g_generator = CommandLineGenerator(argc > 0 ? argv[0] : nullptr);
  if (!HasDisplay()) {
    SayNoDisplay();
    return 1;
  }
  // The layout is in pixels and is not rescaled for the screen's resolution.
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

  qInstallMessageHandler(StartupMessages);
  litho::app::LithophaneApplication app(argc, argv);
  g_starting = false;
  qInstallMessageHandler(nullptr);

  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
  }
  QApplication::setFont(litho::app::WindowFont());

  try {
    litho::app::TLithophaneForm form;
    form.show();
    app.exec();
  } catch (...) {
    litho::app::LithophaneApplication::HandleException();
  }
  return 0;
}
