/*
 * Turns a task's statements into a compiled script image and keeps a per-task copy of that image
 * on disk. TTaskCompiler builds the whole script text, takes plug-ins and declarations from the
 * process-wide TaskScriptLists, and answers the engine's four callbacks. At compile time these
 * import and declare per-action record variables and globals. At execution time they import and
 * load action inputs, loop texts and string constants into those variables. CompileTask and
 * CompileAll wrap it, reporting errors and copying constants to the task. The cache file is magic,
 * GUID text, then image. InstallSectionCompiler exposes all this as the section-file hooks.
 */
#include "engine/TaskCompiler.h"

#include "engine/RecordCopy.h"
#include "engine/SectionFiles.h"
#include "engine/TaskScript.h"
#include "forall/FileRoutines.h"
#include "forall/ProductInfo.h"
#include "forall/TextRoutines.h"
#include "platform/PollWait.h"
#include "rtl/AtomicFile.h"
#include "rtl/SysUtils.h"
#include "script/Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace engine {

namespace {

// One process-wide slot, empty until InstallTaskScriptLists is called. Callers take a shared_ptr
// copy, so lists that are replaced meanwhile stay alive for a compile already using them.
std::shared_ptr<TaskScriptLists>& Lists() {
  static std::shared_ptr<TaskScriptLists> lists;
  return lists;
}

constexpr std::string_view kCacheMagic = "CVTC";
// Length of the GUID text stored after the magic, which makes the cache header 4 + 38 = 42 bytes.
constexpr size_t kGuidTextLength = 38;

AnsiString Ansi(const WideString& s) { return rtl::WideToAnsi(s); }
WideString Wide(const AnsiString& s) { return rtl::AnsiToWide(s); }

// Preorder walk below st that does not visit st itself: each child is visited before its own
// children, and an action statement's children are never walked.
template <class F>
void ForEachStatement(const TcvqStatement& st, F&& visit) {
  for (int i = 0; i < st.ChildCount(); ++i) {
    const TcvqStatement& c = *st.Child(i);
    visit(c);
    if (!(c.IsAction() && c.Action())) ForEachStatement(c, visit);
  }
}

}  // namespace

void InstallTaskScriptLists(std::shared_ptr<TaskScriptLists> lists) { Lists() = std::move(lists); }
std::shared_ptr<TaskScriptLists> InstalledTaskScriptLists() { return Lists(); }

// The four engine callbacks capture this, which holds because the compiler owns engine_. A
// popupIndex of -1 turns off WriteLog's popups.
TTaskCompiler::TTaskCompiler(const TActionRegistry* registry, int popupIndex)
    : engine_(std::make_unique<script::Engine>()), registry_(registry), popupIndex_(popupIndex) {
  engine_->OnCompImport = [this](script::Engine& e) { ScriptCompImport(e); };
  engine_->OnCompile = [this](script::Engine& e) { ScriptCompile(e); };
  engine_->OnExecImport = [this](script::Engine& e) { ScriptExecImport(e); };
  engine_->OnExecute = [this](script::Engine& e) { ScriptExecute(e); };
}

TTaskCompiler::~TTaskCompiler() {
  // The engine goes before the plug-ins it points at.
  engine_.reset();
  plugins_.reset();
}

// Every run starts from an empty engine, plug-in set and constant list, so one compiler can serve
// several compiles. A missing task, a script-building error or missing lists all fail with errors
// set. A failed compile clears the task's compiled state; a successful one stores the image and,
// if asked, writes the cache.
bool TTaskCompiler::Compile(WideString& errors, bool saveCache, const WideString& sectionsDir,
                            const TcvqStatement* statement) {
  errors.clear();
  engine_->Plugins.clear();
  plugins_.reset();
  StringConstants.clear();
  engine_->Script.clear();
  if (!task_) {
    errors = u"No task to compile";
    return false;
  }
  WideString text = WholeScript(*task_, registry_, errors, StringConstants, statement);
  // The script is kept even when building reported errors, because BuildErrorText reads positions
  // into this narrow text.
  engine_->Script = Ansi(text);
  std::shared_ptr<TaskScriptLists> lists = InstalledTaskScriptLists();
  if (errors.empty() && !lists) errors = u"The task script lists are not installed";
  bool ok = false;
  if (errors.empty()) {
    plugins_ = lists->AddPlugins(*engine_);
    engine_->Declarations = lists->Declarations();
    ok = engine_->Compile();
    if (!ok) errors = BuildErrorText(engine_->Messages(), engine_->Script);
  }
  if (!ok) {
    task_->ClearCompiled(true, sectionsDir);
    return false;
  }
  task_->CompiledCode = engine_->Image();
  if (saveCache) SaveBinCache(*task_, sectionsDir);
  return true;
}

void TTaskCompiler::ScriptCompImport(script::Engine& engine) {
  // With the lists' declaration set the engine starts from what they declare.
  if (!engine.Declarations)
    if (std::shared_ptr<TaskScriptLists> lists = InstalledTaskScriptLists()) lists->CompileImports(engine);
  engine.DeclareRoutine(kWriteLogDeclaration);
}

// Two Copy actions numbered 1 and 2 give the type TCopyRec once and the variables RecCopy1 and
// RecCopy2. declareType skips empty record text and names already declared, compared upper-cased.
// Each text loop m gets TextLoop<m>, TextString<m>, LoopString<m> and TextSep<m>. These names must
// match the ones ScriptExecute fills.
void TTaskCompiler::ScriptCompile(script::Engine& engine) {
  std::set<AnsiString> types;
  auto declareType = [&](const AnsiString& name, const AnsiString& text) {
    if (text.empty() || !types.insert(rtl::AsciiUpperCase(name)).second) return;
    engine.DeclareType(name, text);
  };
  if (task_) {
    ForEachStatement(task_->Root(), [&](const TcvqStatement& st) {
      if (st.IsAction() && st.Action()) {
        const TcvqAction& a = *st.Action();
        AnsiString n = rtl::IntToStr(int32_t(a.Num));
        AnsiString input = a.InputRecordText(), result = a.ResultRecordText();
        declareType("T" + a.Name + "Rec", input);
        if (!input.empty()) engine.DeclareVariable("Rec" + a.Name + n, "T" + a.Name + "Rec");
        declareType("T" + a.Name + "Result", result);
        if (!result.empty()) engine.DeclareVariable("Result" + a.Name + n, "T" + a.Name + "Result");
      } else if (const TTextLoopStatParams* p = st.TextLoopParams()) {
        AnsiString m = rtl::IntToStr(int32_t(p->LoopNum));
        declareType("TTextLoopRec", "record LoopIndex: integer; LoopCount: integer; LoopString: WideString; end;");
        engine.DeclareVariable("TextLoop" + m, "TTextLoopRec");
        for (const char* v : {"TextString", "LoopString", "TextSep"}) engine.DeclareVariable(v + m, "WideString");
      }
    });
  }
  if (registry_)
    for (const TScriptVarDef& v : registry_->Variables)
      if (v.Declare) engine.DeclareVariable(rtl::AsciiUpperCase(v.ScriptName), "WideString");
  for (const char* g : {"TASK_HASH", "TASK_EXEC_GUID", "TASK_NAME", "SECTION_NAME", "TASK_LOG_FILE"})
    engine.DeclareVariable(g, "WideString");
  engine.DeclareVariable("DETAILED_TASK_LOG", "boolean");
  engine.DeclareVariable("CLIENT_IP", "WideString");
  for (size_t i = 0; i < StringConstants.size(); ++i)
    engine.DeclareVariable("WideStrN" + std::to_string(i), "WideString");
  engine.DeclareAndBind(kWriteLogDeclaration, [this](script::NativeCall& c) { WriteLog(c.W(0), c.V(1)); });
}

void TTaskCompiler::ScriptExecImport(script::Engine& engine) {
  if (std::shared_ptr<TaskScriptLists> lists = InstalledTaskScriptLists()) lists->ExecImports(engine, engine.ClassImporter());
  engine.BindRoutine("WRITELOG", [this](script::NativeCall& c) { WriteLog(c.W(0), c.V(1)); });
}

// Fills the declared variables before the script runs. Each action's InputValues go into its
// record variable, looked up as REC<NAME><Num> with the name upper-cased. A loop's TextString and
// TextSep are set only when TextString<m> exists, with the file name or the text according to
// LoopByFile. Presets and string constants come last.
void TTaskCompiler::ScriptExecute(script::Engine& engine) {
  if (task_) {
    ForEachStatement(task_->Root(), [&](const TcvqStatement& st) {
      if (st.IsAction() && st.Action()) {
        const TcvqAction& a = *st.Action();
        VariantListToRecord(a.InputValues,
                            FindRecordVariable(engine, "REC" + rtl::AsciiUpperCase(a.Name) + rtl::IntToStr(int32_t(a.Num))));
      } else if (const TTextLoopStatParams* p = st.TextLoopParams()) {
        AnsiString m = rtl::IntToStr(int32_t(p->LoopNum));
        if (!engine.Variable("TextString" + m).IsNull()) {
          SetScriptVariable(engine, "TextString" + m, rtl::Variant(p->LoopByFile ? p->LoopFile : p->LoopText));
          SetScriptVariable(engine, "TextSep" + m, rtl::Variant(p->LoopSepar));
        }
      }
    });
  }
  for (size_t i = 0; i < PresetNames.size(); ++i)
    SetScriptVariable(engine, Ansi(PresetNames[i]), PresetValues.Get(int(i)));
  for (size_t i = 0; i < StringConstants.size(); ++i)
    SetScriptVariable(engine, "WideStrN" + std::to_string(i), rtl::Variant(StringConstants[i]));
}

void TTaskCompiler::WriteLog(const WideString& name, const rtl::Variant& value) {
  WideString text = ValueText(value);
  if (task_ && Services().WriteTaskLogValue) Services().WriteTaskLogValue(*task_, name, text);
  if (popupIndex_ != -1 && Services().SendPopupMessage) Services().SendPopupMessage(popupIndex_, name + u"\r\n" + text);
}

// Builds HTML around the first error: its text in bold, the text from earlier messages, then up to
// 300 characters of script on either side of its position with a bold ERROR marker. Position 1000
// takes characters 700 to 999 before and 1000 to 1299 after; a negative position counts as 0.
WideString TTaskCompiler::BuildErrorText(const std::vector<script::CompilerMessage>& messages,
                                         const std::string& script) {
  WideString text;
  bool errorSeen = false;
  for (const script::CompilerMessage& m : messages) {
    WideString full = Wide(m.FullText());
    if (m.kind != script::MsgKind::Error || errorSeen) {
      text = full;
      continue;
    }
    errorSeen = true;
    size_t p = std::min(size_t(std::max(m.at.pos, 0)), script.size());
    size_t from = p > 300 ? p - 300 : 0;
    WideString before = Wide(script.substr(from, p - from));
    WideString after = Wide(script.substr(p, 300));
    text = u"<b>" + full + u"</b>" + u"<br>" + text + before + u"<b>ERROR</b>" + after;
  }
  return text;
}

// ---- task and section compile -----------------------------------------------------------

bool CompileTask(TcvqTask& task, const TActionRegistry* registry, bool saveCache, const WideString& sectionsDir,
                 const TcvqStatement* statement) {
  TTaskCompiler compiler(registry, -1);
  compiler.SetTask(&task);
  WideString errors;
  bool ok = compiler.Compile(errors, saveCache, sectionsDir, statement);
  if (!errors.empty()) {
    errors = rtl::StringReplace(errors, u"\r\n", u"<br>", true);
    WideString who = task.Section() ? task.Section()->Name + u"." + task.Name : task.Name;
    forall::ShowHtmlMessage(Wide(forall::ProductName), u"Error while task compiling: <br>" + who + u"<br>" + errors,
                            forall::mtError);
    if (Services().AppendTaskLog) Services().AppendTaskLog(task, errors);
  }
  // Copied whether or not the compile succeeded; SaveTaskToXml writes them as Str0, Str1 and so
  // on.
  task.StrVals = compiler.StringConstants;
  return ok;
}

// Rebuilds each task's script header, empty without a registry, and compiles with the cache saved.
// It stops at the first task that fails, leaving later tasks uncompiled.
bool CompileAll(TcvqSection& section, const TActionRegistry* registry, const WideString& sectionsDir) {
  for (int i = 0; i < section.TaskCount(); ++i) {
    TcvqTask& task = *section.Task(i);
    task.ScriptHeader = registry ? BuildScriptHeader(*registry, task) : AnsiString();
    if (!CompileTask(task, registry, true, sectionsDir)) return false;
  }
  return true;
}

// ---- cache -----------------------------------------------------------------------------------

void SaveBinCache(TcvqTask& task, const WideString& sectionsDir, rtl::Clock& clock) {
  if (task.CompiledCode.empty()) return;
  if (!task.NeedOleInit) {
    std::string lower = rtl::AsciiLowerCase(task.CompiledCode);
    for (const char* name : {"createoleobject", "createadoconnect", "tmyadodataset"})
      if (lower.find(name) != std::string::npos) {
        task.NeedOleInit = true;
        break;
      }
  }
  forall::ForceDirectories(forall::AddTrailingSlash(sectionsDir) + u"Bin");
  std::string path;
  if (!forall::ToSysPath(task.BinCacheFileName(sectionsDir), path)) return;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    auto writable = [&] {
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return false;
      ::close(fd);
      return true;
    };
    if (platform::Retry([&] { return writable() ? 1 : 0; }, 16, 200, clock) != platform::PollOutcome::Ready) return;
  }
  std::string bytes(kCacheMagic);
  bytes += task.Guid().ToText();
  bytes += task.CompiledCode;
  try {
    // The code's constants hold the task's passwords, obfuscated only.
    rtl::WriteFileAtomic(path, bytes, 0600);
  } catch (const std::exception&) {
    // The code stays in memory; the next save writes the cache again.
  }
}

// Returns true with the task untouched when no cache file exists. Returns false when the path does
// not convert, the read fails, the file is not longer than the 42-byte header, the magic or GUID
// text differs, or the image version or check fails. Only full success replaces CompiledCode.
bool LoadBinCache(TcvqTask& task, const WideString& sectionsDir) {
  std::string path;
  if (!forall::ToSysPath(task.BinCacheFileName(sectionsDir), path)) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  std::string bytes;
  try {
    bytes = rtl::ReadFileBytes(path);
  } catch (const std::exception&) {
    return false;
  }
  size_t header = kCacheMagic.size() + kGuidTextLength;
  if (bytes.size() <= header || bytes.compare(0, kCacheMagic.size(), kCacheMagic) != 0 ||
      bytes.compare(kCacheMagic.size(), kGuidTextLength, task.Guid().ToText()) != 0)
    return false;
  std::string image = bytes.substr(header);
  std::string error;
  // Code of an older format would still run, but it carries what the
  // current one leaves out (the whole import type table): refused, so the
  // task compiles again and its cache is written anew.
  if (script::ImageVersionOf(image) != script::kImageVersion || !script::CheckImage(image, error)) return false;
  task.CompiledCode = std::move(image);
  return true;
}

// Section loading and saving reach the compiler only through these hooks. The per-task hook
// rebuilds the script header when a registry is given and does not write the cache; the section
// hook writes the cache for every task.
void InstallSectionCompiler() {
  SectionCompiler& hooks = SectionCompilerHooks();
  hooks.CompileAll = [](TcvqSection& s, const TActionRegistry* r, const WideString& dir) {
    return CompileAll(s, r, dir);
  };
  hooks.CompileTask = [](TcvqTask& t, const TActionRegistry* r, const WideString& dir) {
    if (r) t.ScriptHeader = BuildScriptHeader(*r, t);
    return CompileTask(t, r, false, dir);
  };
  hooks.LoadBinCache = [](TcvqTask& t, const WideString& dir) { return LoadBinCache(t, dir); };
  hooks.SaveBinCache = [](TcvqTask& t, const WideString& dir) { SaveBinCache(t, dir); };
}

}  // namespace engine
