// sections: inspects a sections folder without the product, with the same
// code the product runs. Usage:
//
//   sections [--plugins DIR] [--settings FILE] [--script SECTION.TASK]
//            [--compile] [--save] SECTIONS_DIR
//
//   --plugins DIR     the action types: every Run level pattern of the
//                     plug-in files in DIR ("*.cvpm"); without it tasks load
//                     with their settings only
//   --settings FILE   header texts and script variables of the action types
//                     (the ini format of engine/ActionRegistry.h)
//   --script S.T      prints the whole script of task T of section S
//   --compile         compiles every task and prints its error text
//   --save            writes sections of older versions back in the current
//                     version (old file kept as ".cvsc_"), as the product does
//
// Without --save nothing in the folder changes: older sections are upgraded
// in memory only, backups stay as they are and no compiled-code cache is
// read or written.
// Exit code 0 when everything loaded (and compiled), 1 when a section file
// could not be read whole (each is named on stderr) or a task did not
// compile, 2 on a usage error.
#include "designer/ActionTypes.h"
#include "designer/DsClasses.h"
#include "engine/SectionFiles.h"
#include "engine/TaskCompiler.h"
#include "engine/TaskScript.h"
#include "forall/TextRoutines.h"
#include "lists/TaskCompilerLists.h"
#include "rtl/SysUtils.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using engine::TcvqStatement;
using engine::TcvqTask;

std::string U8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// The plug-in loader wants a tree to hang its nodes on; here nothing shows them.
class NoTree : public designer::TDsTree {
 public:
  Node AddChild(Node, designer::TDsObject*) override { return this; }
  void DeleteChildren(Node) override {}
  void Expand(Node) override {}
};

void PrintStatements(const TcvqStatement& st, int depth) {
  for (int i = 0; i < st.ChildCount(); ++i) {
    const TcvqStatement& c = *st.Child(i);
    std::string caption = U8(c.Caption());
    if (c.IsAction() && c.Action()) {
      const engine::TcvqAction& a = *c.Action();
      std::printf("%*s%s%s [%s.%s]%s\n", depth * 2, "", c.Checked ? "" : "(unchecked) ", caption.c_str(),
                  a.Plugin.c_str(), a.Name.c_str(), a.RunScript.empty() ? " (unknown action type)" : "");
      for (size_t k = 0; k < a.InputNames.size(); ++k) {
        std::string value;
        try {
          value = U8(a.InputValues.Get(int(k)).ToWide());
        } catch (const std::exception&) {
          value = "?";
        }
        // A password is never shown, however it is stored.
        if (rtl::UpperCase(U8(a.InputTypes[k])) == "PASSWORD") value = "********";
        std::printf("%*s%s: %s = %s\n", depth * 2 + 4, "", U8(a.InputNames[k]).c_str(), U8(a.InputTypes[k]).c_str(),
                    value.c_str());
      }
    } else {
      std::printf("%*s%s%s\n", depth * 2, "", c.Checked ? "" : "(unchecked) ",
                  caption.empty() ? "(block)" : caption.c_str());
      PrintStatements(c, depth + 1);
    }
  }
}

void PrintTask(const TcvqTask& t) {
  std::printf("  task %s %s hash %d\n", U8(t.Name).c_str(), t.Guid().ToText().c_str(), t.Hash());
  std::printf("    %s, %s, version %d%s\n", engine::RunTypeText(t.RunType), t.Enabled ? "enabled" : "disabled",
              t.Version, t.CompiledCode.empty() ? "" : ", compiled code cached");
  if (t.RunType == engine::rtByEvent) std::printf("    event %s\n", engine::RunEventText(t.Trigger.RunByEvent));
  for (const auto& line : t.Schedule.Lines) std::printf("    cron %s\n", line.Cron.c_str());
  PrintStatements(t.Root(), 2);
}

int Usage() {
  std::fprintf(stderr,
               "usage: sections [--plugins DIR] [--settings FILE] [--script SECTION.TASK] [--compile] [--save] "
               "SECTIONS_DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginsDir, settings, scriptOf, folder;
  bool compile = false, save = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--plugins") {
      if (!value(pluginsDir)) return Usage();
    } else if (a == "--settings") {
      if (!value(settings)) return Usage();
    } else if (a == "--script") {
      if (!value(scriptOf)) return Usage();
    } else if (a == "--compile") {
      compile = true;
    } else if (a == "--save") {
      save = true;
    } else if (!a.empty() && a[0] != '-' && folder.empty()) {
      folder = a;
    } else {
      return Usage();
    }
  }
  if (folder.empty()) return Usage();
  int status = 0;

  std::unique_ptr<engine::TActionRegistry> registry;
  designer::TDsStruct plugins;
  if (!pluginsDir.empty() || !settings.empty()) {
    registry = std::make_unique<engine::TActionRegistry>();
    try {
      if (!settings.empty()) engine::LoadActionRegistrySettings(*registry, settings);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "sections: %s: %s\n", settings.c_str(), e.what());
      return 1;
    }
    if (!pluginsDir.empty()) {
      NoTree tree;
      designer::TDsAT actionsTree;
      for (const std::string& error : plugins.LoadAll(tree, nullptr, actionsTree, nullptr, pluginsDir)) {
        std::fprintf(stderr, "sections: %s\n", error.c_str());
        status = 1;
      }
      std::vector<std::string> errors;
      designer::AddActionTypes(*registry, plugins, errors);
      for (const std::string& error : errors) std::fprintf(stderr, "sections: %s\n", error.c_str());
    }
    engine::SetGlobalActionRegistry(registry.get());
  }

  lists::InstallTaskCompilerLists();
  if (!save) {
    engine::SectionCompilerHooks().LoadBinCache = nullptr;
    engine::SectionCompilerHooks().SaveBinCache = nullptr;
  }
  forall::SetShowHtmlMessageHook([](const rtl::WideString& title, const rtl::WideString& message,
                                    forall::TMsgDlgType, const forall::THtmlLinkHandler&) {
    std::printf("%s: %s\n", U8(title).c_str(), U8(message).c_str());
    return forall::mrOk;
  });
  engine::Services().AppendTaskLog = [](const TcvqTask& t, const rtl::WideString& line) {
    std::printf("log %s: %s\n", U8(t.DisplayName).c_str(), U8(line).c_str());
  };

  engine::TcvqSectionList list;
  engine::SectionFileOptions options;
  options.registry = registry.get();
  options.changeFiles = save;
  rtl::WideString dir = rtl::Utf8ToUtf16(folder);
  try {
    for (const rtl::WideString& problem : engine::LoadAll(list, dir, options)) {
      std::fprintf(stderr, "sections: %s\n", U8(problem).c_str());
      status = 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sections: loading stopped: %s\n", e.what());
    status = 1;
  }

  for (int s = 0; s < list.Count(); ++s) {
    engine::TcvqSection& section = *list.Section(s);
    std::printf("section %s (file %s)%s\n", U8(section.Name).c_str(), U8(section.FileName).c_str(),
                section.FromNewerVersion ? " written by a newer version" : "");
    for (int t = 0; t < section.TaskCount(); ++t) {
      TcvqTask& task = *section.Task(t);
      PrintTask(task);
      if (registry) task.ScriptHeader = engine::BuildScriptHeader(*registry, task);
      if (scriptOf == U8(section.Name + u"." + task.Name)) {
        rtl::WideString errors;
        std::vector<rtl::WideString> constants;
        std::printf("%s\n", U8(engine::WholeScript(task, registry.get(), errors, constants)).c_str());
        for (size_t i = 0; i < constants.size(); ++i) std::printf("WideStrN%zu = %s\n", i, U8(constants[i]).c_str());
        if (!errors.empty()) std::printf("errors: %s\n", U8(errors).c_str());
      }
      if (compile) {
        engine::TTaskCompiler compiler(registry.get(), -1);
        compiler.SetTask(&task);
        rtl::WideString errors;
        bool ok = compiler.Compile(errors, save, save ? dir : rtl::WideString());
        std::printf("    compile %s%s\n", ok ? "ok" : "failed: ", ok ? "" : U8(errors).c_str());
        if (!ok) status = 1;
      }
    }
  }
  return status;
}
