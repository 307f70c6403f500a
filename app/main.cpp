// CorvanDesigner: start-up, command line and shut-down.
//
// "/SAVELNGS" (anywhere, any case) loads the settings and the plug-ins,
// writes every plug-in translation file and ends with exit code 0, without
// a window and without needing a display; when the plug-ins could not all be
// loaded nothing is written (files written from a partial set would lose the
// missing plug-ins' texts) and the exit code is 1. A ".cvpm" file of another
// kind holds no plug-in: it is named on standard error and the rest is
// written as usual.
#include "controls/ControlClasses.h"
#include "controls/Dialogs.h"
#include "controls/qt/QtControls.h"
#include "designer/DesignerSettings.h"
#include "designer/MainWindowModel.h"
#include "designer/TestSession.h"
#include "designer/ui/PluginsForm.h"
#include "designer/ui/QtMainThreadQueue.h"
#include "engine/TaskCompiler.h"
#include "forall/CoreStartUp.h"
#include "forall/GeneralLogHook.h"
#include "forall/Messaging.h"
#include "forall/XmlLogs.h"
#include "forall/ProductInfo.h"
#include "forall/TextRoutines.h"
#include "lists/TaskCompilerLists.h"
#include "rtl/Text.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// SIGTERM, SIGINT and SIGHUP (a logout, a service manager, Ctrl+C) end the
// program the way closing its window does, so the core's shut-down runs:
// the handler only writes a byte that the event loop reads.
int gSignalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  char byte = 1;
  ssize_t written = ::write(gSignalPipe[1], &byte, 1);
  (void)written;
}

void QuitOnEndSignals(QApplication& app) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char buffer[16];
    while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // A test form shown by a pattern's run is cancelled, not confirmed, and
    // the run stops there; then every event loop ends. exit(), not quit():
    // quit() first asks every window to close, and a window that says no
    // (a modal form, a question nobody is there to answer) would keep the
    // program running.
    designer::TTestSession::EndAllRuns();
    QCoreApplication::exit(0);
  });
  struct sigaction action = {};
  action.sa_handler = &OnEndSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

// Qt warns at every start when XDG_RUNTIME_DIR is unset (a session
// without a login manager, a service) and then takes a folder of its own,
// which is all it needs. The variable itself stays as it is: the product's
// named objects live under it, so every program of the product must see
// the same value.
QtMessageHandler gQtMessages = nullptr;

void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  if (gQtMessages != nullptr) {
    gQtMessages(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

int SaveLanguagesAndExit(const std::string& settingsPath) {
  designer::MainWindowModel model(settingsPath);
  std::vector<std::string> skipped;
  std::vector<std::string> problems = model.StartUp(&skipped);
  for (const std::string& s : skipped) std::fprintf(stderr, "CorvanDesigner: %s\n", s.c_str());
  for (const std::string& p : problems) std::fprintf(stderr, "CorvanDesigner: %s\n", p.c_str());
  if (!problems.empty()) {
    std::fprintf(stderr, "CorvanDesigner: no translation file was written\n");
    return 1;
  }
  try {
    model.SaveAllLanguageFiles();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "CorvanDesigner: the translation files were not written: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  forall::SetCommandLine(argc, argv);
  // The task compiler reaches the task script lists, and section files the
  // task compiler, through what is installed here.
  lists::InstallTaskCompilerLists();
  // A pattern's form names its controls' classes; the translation files
  // (also those "/SAVELNGS" writes) read the captions from it.
  controls::RegisterControlClasses();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("CorvanDesigner %s\n", CV_VERSION);
      return 0;
    }
  }
  const std::string settingsPath = designer::SettingsFilePath(rtl::Utf16ToUtf8(forall::GetProgramDir()));
  forall::AnsiString saveLanguages;
  forall::GetSwitchParam("/SAVELNGS", 0, saveLanguages);
  if (!saveLanguages.empty()) return SaveLanguagesAndExit(settingsPath);

  gQtMessages = qInstallMessageHandler(&FilterQtMessages);
  QApplication app(argc, argv);
  // The name only, not a display name: Qt would append a display name to
  // every window title, and the windows carry the product's name already.
  QApplication::setApplicationName("Corvanta designer");
  // Forms, their dialogs and the shared base's HTML message box are shown
  // through the Qt widget set and dialog service from here on.
  controls::qt::InstallQtControls();
  static_assert(int(forall::mtCustom) == int(controls::mtCustom) && int(forall::mtWarning) == int(controls::mtWarning));
  forall::SetShowHtmlMessageHook([](const rtl::WideString& title, const rtl::WideString& message,
                                    forall::TMsgDlgType type, const forall::THtmlLinkHandler& onLink) {
    return controls::ShowHtmlMessageBox(title, message, controls::TMsgDlgType(type), onLink);
  });
  // Work that other threads hand to the main thread runs in Qt's event loop.
  designer::ui::QtMainThreadQueue mainQueue;
  platform::InstallMainThreadQueue(&mainQueue);
  // The core's entries go to the general log in the data folder, and a
  // messaging time-out is told in a message box (the senders hand it to the
  // main thread).
  forall::SetGeneralLogWriter(forall::GeneralLogFileWriter());
  forall::SetMessagingMessageBox([](const rtl::WideString& text) {
    controls::ShowHtmlMessageBox(rtl::AnsiToWide(forall::ProductName), text, controls::mtWarning, {});
  });
  // The core's own start-up (pending pop-ups, variables, registered
  // messages, the messenger) before any script can run, its shut-down in
  // reverse once the last window is gone.
  // The end signals are taken before the messenger is seen from outside: a
  // signal that comes while the core starts ends the program once its
  // event loop runs, with the core's shut-down.
  QuitOnEndSignals(app);
  forall::CoreStartUp();
  int result;
  {
    designer::ui::TfrmPlugins window(settingsPath);
    window.show();
    result = app.exec();
  }
  forall::CoreShutDown();
  forall::SetMessagingMessageBox({});
  forall::SetGeneralLogWriter({});
  platform::InstallMainThreadQueue(nullptr);
  return result;
}
