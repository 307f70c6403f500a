// psrun: compiles and runs script files, one after the other in one
// process, so objects a script parks in the object variables are there for
// the next one (as for the actions of one task). Writeln(s: string) goes to
// standard output; compiler messages and the runtime error line are printed
// as the engine formats them. Exit code 0 on success, 1 on a compile or
// runtime failure (the later files are not run), 2 when a file cannot be
// read.
//
// psrun --dump script.pas compiles and prints the compiled image's code
// instead of running it.
//
// The engine carries the task script lists, so scripts see what task
// scripts see (the class library, the wide string lists, dates, ...).
// psrun starts and ends the task engine core as the designer does (pending
// pop-ups, variables, its messenger), so messages to the product's other
// programs and pop-up indexes work; the core's entries go to the general
// log in the data folder.
#include "forall/CoreStartUp.h"
#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "forall/XmlLogs.h"
#include "lists/TaskScriptLists.h"
#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "script/Disasm.h"
#include "script/Engine.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

void WriteLine(script::NativeCall& c) {
  std::fwrite(c.S(0).data(), 1, c.S(0).size(), stdout);
  std::fputc('\n', stdout);
}

int RunOne(const char* path, bool dump) {
  // Read without the C++ streams: setting up the standard streams is work
  // every start of psrun would pay for nothing.
  std::string text;
  try {
    text = rtl::ReadFileBytes(path);
  } catch (const rtl::EFOpenError&) {
    std::fprintf(stderr, "psrun: cannot read %s\n", path);
    return 2;
  }
  script::Engine engine;
  lists::TaskScriptPlugins plugins;
  lists::AddTaskScriptPlugins(engine, plugins);
  engine.Script = std::move(text);
  engine.OnCompImport = [](script::Engine& e) { lists::RegisterTaskCompileImports(nullptr, e); };
  engine.OnCompile = [](script::Engine& e) { e.DeclareAndBind("procedure Writeln(s: string);", &WriteLine); };
  engine.OnExecImport = [](script::Engine& e) {
    lists::RegisterTaskExecImports(nullptr, e, e.ClassImporter());
    e.BindRoutine("Writeln", &WriteLine);
  };
  if (!engine.Compile()) {
    for (auto& m : engine.Messages()) std::printf("%s\n", m.FullText().c_str());
    return 1;
  }
  for (auto& m : engine.Messages()) std::printf("%s\n", m.FullText().c_str());
  if (dump) {
    std::fputs(script::Disassemble(*engine.GetProgram()).c_str(), stdout);
    return 0;
  }
  if (!engine.Execute()) {
    std::printf("%s\n", engine.RuntimeErrorLine().c_str());
    return 1;
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool dump = argc == 3 && std::string(argv[1]) == "--dump";
  if (argc < 2 || (std::string(argv[1]) == "--dump" && !dump)) {
    std::fprintf(stderr, "usage: psrun [--dump] script.pas | psrun script.pas [script.pas ...]\n");
    return 2;
  }
  if (dump) return RunOne(argv[2], true);
  forall::SetCommandLine(argc, argv);
  // The entries also go to stderr: whoever runs a script here wants to see
  // why a routine failed without opening the data folder's log.
  forall::SetGeneralLogWriter([toFile = forall::GeneralLogFileWriter()](const rtl::WideString& subject,
                                                                       const rtl::WideString& description) {
    toFile(subject, description);
    std::fprintf(stderr, "%s: %s\n", rtl::Utf16ToUtf8(subject).c_str(), rtl::Utf16ToUtf8(description).c_str());
  });
  forall::CoreStartUp();
  int rc = 0;
  for (int i = 1; i < argc && rc == 0; ++i) rc = RunOne(argv[i], false);
  // Parked objects (connections, datasets) end before the program does.
  forall::CoreShutDown();
  forall::SetGeneralLogWriter({});
  return rc;
}
