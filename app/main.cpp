// CorvanDesigner: start-up, command line and shut-down.
//
// "/SAVELNGS" (anywhere, any case) loads the settings and the plug-ins,
// writes every plug-in translation file and ends with exit code 0, without
// a window and without needing a display; when the plug-ins could not all be
// loaded nothing is written (files written from a partial set would lose the
// missing plug-ins' texts) and the exit code is 1.
#include "controls/ControlClasses.h"
#include "controls/Dialogs.h"
#include "controls/qt/QtControls.h"
#include "designer/DesignerSettings.h"
#include "designer/MainWindowModel.h"
#include "designer/ui/PluginsForm.h"
#include "designer/ui/QtMainThreadQueue.h"
#include "engine/TaskCompiler.h"
#include "forall/ProductInfo.h"
#include "forall/TextRoutines.h"
#include "lists/TaskCompilerLists.h"
#include "rtl/Text.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

int SaveLanguagesAndExit(const std::string& settingsPath) {
  designer::MainWindowModel model(settingsPath);
  std::vector<std::string> problems = model.StartUp();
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

  QApplication app(argc, argv);
  QApplication::setApplicationName("Corvanta designer");
  QApplication::setApplicationDisplayName("Corvanta designer");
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
  int result;
  {
    designer::ui::TfrmPlugins window(settingsPath);
    window.show();
    result = app.exec();
  }
  platform::InstallMainThreadQueue(nullptr);
  return result;
}
