// The test session: the full texts per level, the two engines' events, the
// debugger's callbacks, the host routines and the test log.
#include "designer/TestSession.h"

#include "designer/FormData.h"

#include "controls/Forms.h"
#include "engine/RecordCopy.h"
#include "forall/ProductInfo.h"
#include "lists/DesignerLists.h"
#include "rtl/DateTime.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <cerrno>
#include <unordered_map>

namespace designer {

namespace {

constexpr const char* kCRLF = "\r\n";
constexpr const char* kNoInputField = "TInputRec = must contain one field or more";

// The inner parts of compound controls and the buttons of radio groups are
// not the form script's to name.
bool HasNoVariable(const std::string& className) {
  std::string c = rtl::AsciiUpperCase(std::string_view(className));
  return c == "TELRADIOBUTTON" || c == "TRADIOBUTTON" || c == "TELSPINBUTTON" || c == "TELCOMBOBUTTON";
}

int32_t CountRows(const std::string& text) { return int32_t(std::count(text.begin(), text.end(), '\n')); }

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + kCRLF;
  return s;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

void Nothing(script::NativeCall&) {}

// While an engine runs, a handler of its script that raises when the test
// form's event loop called it (a click, a timer) cannot unwind into that
// loop: it is listed as a runtime error of the engine's run, in the same
// form, and the form stays up for the user.
class HandlerErrorRoute {
 public:
  HandlerErrorRoute(script::Engine& engine, std::function<void(std::string)> add) {
    previous_ = controls::Application().SetExceptionHandler([&engine, add = std::move(add)](std::exception_ptr error) {
      script::RuntimeError place;
      try {
        std::rethrow_exception(error);
      } catch (const script::ScriptError&) {
        place = engine.HandlerError();
      } catch (const rtl::Exception& e) {
        place.text = e.MessageUtf8();  // raised by native code, no script place
      } catch (const std::exception& e) {
        place.text = e.what();
      } catch (...) {
        place.text = "Exception";
      }
      add(script::Engine::RuntimeErrorLine(place));
    });
  }
  ~HandlerErrorRoute() { controls::Application().SetExceptionHandler(std::move(previous_)); }
  HandlerErrorRoute(const HandlerErrorRoute&) = delete;
  HandlerErrorRoute& operator=(const HandlerErrorRoute&) = delete;

 private:
  controls::TApplication::TExceptionHandler previous_;
};

// The sessions of the open pattern designers, for a signal that ends them
// all. Main thread only.
std::vector<TTestSession*>& LiveSessions() {
  static std::vector<TTestSession*> sessions;
  return sessions;
}

}  // namespace

// ---- the literal and the log --------------------------------------------------------------

std::string VariantToScriptLiteral(const rtl::Variant& v) {
  switch (v.Type()) {
    case rtl::varEmpty:
    case rtl::varNull: return "null";
    case rtl::varBoolean: return v.RawBool() ? "True" : "False";
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord:
    case rtl::varInt64: return rtl::IntToStr(v.ToInt64());
    case rtl::varUInt64: return std::to_string(v.RawUInt64());
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varCurrency: {
      std::string s = rtl::FloatToStr(v.ToDouble());
      std::string sep = rtl::WideToAnsi(std::u16string(1, rtl::FormatSettings.DecimalSeparator));
      if (sep != ".")
        for (size_t p = s.find(sep); p != std::string::npos; p = s.find(sep, p + 1)) s.replace(p, sep.size(), ".");
      return s;
    }
    case rtl::varDate: return Quoted(rtl::DateTimeToStr(v.RawDouble()));
    case rtl::varString: return Quoted(v.RawAnsi());
    // A wide value is text like an 8-bit one; "Unknown type" would hide
    // every WideString a pattern logs.
    case rtl::varOleStr: return Quoted(rtl::WideToAnsi(v.RawWide()));
    default: return "Unknown type";
  }
}

std::string DefaultTestLogPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, size_t(n)) : std::string("CorvanDesigner");
  std::string file = exe.substr(exe.find_last_of('/') + 1);
  return rtl::WideToAnsi(forall::GetProgramDir()) + file + ".log";
}

// ---- set-up ---------------------------------------------------------------------------------

TTestSession::TTestSession(TTestSessionHost& host) : host_(host), logPath_(DefaultTestLogPath()) {
  fe_.OnCompile = [this](script::Engine& e) { FormCompile(e); };
  fe_.OnCompImport = [](script::Engine& e) { lists::DsnCompImport(e); };
  fe_.OnExecImport = [](script::Engine& e) { lists::DsnExecImport(nullptr, e, e.ClassImporter()); };
  fe_.OnExecute = [this](script::Engine& e) { FormExecute(e); };

  ce_.OnCompile = [this](script::Engine& e) { RunCompile(e); };
  // The task lists' declarations, made once for the process, stand for
  // RegisterTaskCompileImports and the plug-ins' compile-time hooks.
  ce_.Declarations = lists::TaskScriptDeclarations();
  ce_.OnExecImport = [](script::Engine& e) { lists::RegisterTaskExecImports(nullptr, e, e.ClassImporter()); };
  ce_.OnExecute = [this](script::Engine& e) { RunExecute(e); };
  ce_.OnAfterExecute = [this](script::Engine&) {
    executionLine_ = 0;
    host_.RepaintRunScript();
  };
  ce_.Debug().OnLineInfo = [this](int32_t row) { LineInfo(row); };
  ce_.Debug().OnBreakpoint = [this](int32_t row) { Breakpoint(row); };
  ce_.Debug().OnIdle = [this] { Idle(); };
  LiveSessions().push_back(this);
}

TTestSession::~TTestSession() {
  std::erase(LiveSessions(), this);
  // The engines let go of the plug-ins' declarations before these go.
  fe_.Plugins.clear();
  ce_.Plugins.clear();
}

bool TTestSession::RunScriptExecuting() { return ce_.Running(); }

bool TTestSession::ScriptRunning() { return ce_.Running() || fe_.Running(); }

bool TTestSession::Paused() { return ce_.Debug().Paused(); }

// ---- "Compile" ------------------------------------------------------------------------------

namespace {
bool& RunsEndedFlag() {
  static bool ended = false;
  return ended;
}
}  // namespace

void TTestSession::EndAllRuns() {
  RunsEndedFlag() = true;
  // A script that is running (not paused) comes back to the event loop
  // only through its own calls, and would keep the program alive for as
  // long as it goes on.
  for (TTestSession* session : LiveSessions()) session->StopForClose();
  controls::Application().CancelModalForms();
}

bool TTestSession::RunsEnded() { return RunsEndedFlag(); }

void TTestSession::Compile(const TTestPattern& pattern) {
  if (RunsEnded()) return;
  // A field is "name: type", so a record text without a colon ("" or
  // "record end") has none.
  if (pattern.Level == dsRunLevel && pattern.InputRecordText.find(':') == std::string::npos) {
    host_.ActivatePage(TTestPage::Types);
    host_.ShowMessage(kNoInputField);
    return;
  }
  if (RunScriptExecuting()) {
    // Called from the idle handler's event: the resume is done here, not
    // after waiting for yet another event.
    resumeRequest_ = true;
    ResumeIfRequested();
    return;
  }
  // The test form is shown modally by the form script: building a new one
  // now would pull it from under the running script.
  if (fe_.Running()) return;
  pattern_ = pattern;
  if (pattern_.Level != dsRunLevel) {
    CompileAndRunRunScript();
    return;
  }
  form_ = host_.BuildWorkForm();
  formMessages_.clear();
  formPlaces_.clear();
  host_.MessagesChanged();
  const std::string beforeForm = pattern_.SysRunScripts + kCRLF + pattern_.MiddleRunScripts + kCRLF;
  const int32_t formOffset = CountRows(beforeForm);
  fe_.Script = beforeForm + pattern_.FormScript + " begin Init; " + " if not FrmWork.Visible then FrmWork.ShowModal; end.";
  fe_.Plugins.clear();
  lists::AddDesignerPlugins(fe_, fePlugins_);
  if (!fe_.Compile()) {
    host_.ActivatePage(TTestPage::FormScript);
    AddFormMessage("Failed when compiling");
    std::string messages;
    auto script = std::make_shared<const std::string>(fe_.Script);
    for (const script::CompilerMessage& m : fe_.Messages()) {
      AddFormMessage(m.FullText(), ScriptPlace(m.at, script, formOffset, pattern_.FormScript));
      messages += m.FullText() + kCRLF;
    }
    if (!fe_.Messages().empty()) host_.ShowFullScript(fe_.Script, messages, fe_.Messages().back().at.pos);
    return;
  }
  AddFormMessage("Succesfully compiled");
  bool executed;
  {
    HandlerErrorRoute route(fe_, [this](std::string line) { AddFormMessage(std::move(line)); });
    executed = fe_.Execute();
  }
  if (!executed) {
    AddFormMessage(fe_.RuntimeErrorLine(), ScriptPlace(fe_.Error().at, std::make_shared<const std::string>(fe_.Script),
                                                       formOffset, pattern_.FormScript));
    return;
  }
  // A form cancelled because the program ends must not run the pattern
  // with what happened to be in its fields.
  if (RunsEnded()) return;
  AddFormMessage("Successfully executed");
  CompileAndRunRunScript();
}

void TTestSession::StepOver() {
  if (!RunScriptExecuting()) return;
  stepping_ = true;
  ce_.Debug().StepOver();
}

void TTestSession::StopForClose() {
  // The form script, its main body or a handler of the test form it set,
  // ends at its next call or backward jump. Only a running one is asked: a
  // stop asked while none runs would be kept for the next handler the test
  // form calls.
  if (fe_.Running()) fe_.Stop();
  if (!RunScriptExecuting()) return;
  closing_ = true;
  stepping_ = false;
  resumeRequest_ = false;
  // No breakpoint may pause the run again on its way out.
  ce_.Debug().ClearBreakpoints();
  ce_.Debug().Stop();
}

void TTestSession::CompileAndRunRunScript() {
  if (CompileRunScript()) ExecuteRunScript();
}

bool TTestSession::CompileRunScript() {
  const TTestPattern& p = pattern_;
  // "type " only with declarations after it: an empty type section does
  // not compile.
  std::string types =
      p.RecordDeclarations.empty() ? std::string() : "type " + std::string(kCRLF) + p.RecordDeclarations + kCRLF;
  std::string before, after;
  switch (p.Level) {
    case dsSysLevel:
      before = p.SysRunScripts + kCRLF;
      after = kCRLF + p.MiddleRunScripts + kCRLF + types + p.OtherRunScripts + kCRLF + " begin " + " end.";
      break;
    case dsMiddleLevel:
      before = p.SysRunScripts + kCRLF + p.MiddleRunScripts + kCRLF;
      after = kCRLF + types + p.OtherRunScripts + kCRLF + " begin " + " end.";
      break;
    default:
      before = p.SysRunScripts + kCRLF + p.MiddleRunScripts + kCRLF + types + p.OtherRunScripts + kCRLF;
      after = std::string(kCRLF) + "begin \r\n  GlResult:=Run" + p.Name + "(GlRec); " + kCRLF + "end.";
      break;
  }
  lineOffset_ = CountRows(before);
  underWay_ = true;
  SetEngineBreakpoints(breakpoints_, lineOffset_);
  ce_.Script = before + p.RunScript + after;

  ce_.Plugins.clear();
  lists::AddTaskScriptPlugins(ce_, cePlugins_);
  bool ok = ce_.Compile();
  auto script = std::make_shared<const std::string>(ce_.Script);
  for (const script::CompilerMessage& m : ce_.Messages())
    AddRunMessage(m.FullText(), ScriptPlace(m.at, script, lineOffset_, p.RunScript));
  if (ok) {
    AddRunMessage("Succesfully compiled");
  } else {
    if (!ce_.Messages().empty()) host_.ShowFullScript(ce_.Script, Joined(runMessages_), ce_.Messages().back().at.pos);
    // No run follows to put them back.
    RestoreBreakpoints();
  }
  return ok;
}

bool TTestSession::ExecuteRunScript() {
  bool ok;
  {
    HandlerErrorRoute route(ce_, [this](std::string line) { AddRunMessage(std::move(line)); });
    ok = ce_.Execute();
  }
  if (ok) {
    AddRunMessage("Succesfully Execute");
  } else {
    std::string line = ce_.RuntimeErrorLine();
    // A run ended because the window closes is no error to show.
    if (!closing_) host_.ShowFullScript(ce_.Script, line, ce_.Error().at.pos);
    AddRunMessage(line, ScriptPlace(ce_.Error().at, std::make_shared<const std::string>(ce_.Script), lineOffset_,
                                    pattern_.RunScript));
  }
  RestoreBreakpoints();
  return ok;
}

void TTestSession::RestoreBreakpoints() {
  underWay_ = false;
  stepping_ = false;
  closing_ = false;
  stopLine_ = -1;
  SetEngineBreakpoints(breakpoints_, 0);
  host_.RepaintRunScript();
}

void TTestSession::SetEngineBreakpoints(const std::set<int32_t>& lines, int32_t offset) {
  ce_.Debug().ClearBreakpoints();
  for (int32_t l : lines) ce_.Debug().SetBreakpoint("", l + offset);
}

// ---- breakpoints and marks ------------------------------------------------------------------

void TTestSession::ToggleBreakpoint(int32_t line) {
  int32_t row = line + (underWay_ ? lineOffset_ : 0);
  if (breakpoints_.erase(line)) {
    ce_.Debug().ClearBreakpoint("", row);
  } else {
    breakpoints_.insert(line);
    ce_.Debug().SetBreakpoint("", row);
  }
  host_.RepaintRunScript();
}

bool TTestSession::HasBreakpoint(int32_t line) const { return breakpoints_.count(line) > 0; }

std::vector<int32_t> TTestSession::Breakpoints() const { return {breakpoints_.begin(), breakpoints_.end()}; }

TLineColor TTestSession::LineColor(int32_t line) const {
  if (HasBreakpoint(line)) return TLineColor::Breakpoint;
  if (line == executionLine_) return TLineColor::Execution;
  return TLineColor::Normal;
}

int TTestSession::GutterGlyph(int32_t line) const {
  if (line + lineOffset_ + 1 == stopLine_) return HasBreakpoint(line) ? 2 : 1;
  return HasBreakpoint(line) ? 4 : 0;
}

// ---- form-script engine events --------------------------------------------------------------

void TTestSession::FormCompile(script::Engine& e) {
  e.DeclareAndBind("procedure Writeln(s: string)", [this](script::NativeCall& c) { ScriptWriteln(c.S(0)); });
  e.DeclareAndBind("procedure readln(var s: string)", &Nothing);
  e.DeclareAndBind("procedure readlnm(var s: string)", &Nothing);
  for (const TTestControl& c : pattern_.Controls)
    if (!HasNoVariable(c.ClassName)) e.DeclareVariable(c.Name, c.ClassName);
  e.DeclareVariable("FrmWork", "TForm");
  e.DeclareVariable("Application", "TApplication");
  e.DeclareVariable("btOk", "TButton");
  e.DeclareType(pattern_.RecName, pattern_.InputRecordText);
  e.DeclareVariable("GlRec", pattern_.RecName);
}

void TTestSession::FormExecute(script::Engine& e) {
  classes::TComponent* work = form_ ? form_->FindComponent(u"pnlWork") : nullptr;
  std::unordered_map<std::string, classes::TComponent*> designed;
  if (work)
    for (classes::TComponent* c : DesignedControls(*work))
      designed.emplace(rtl::AsciiUpperCase(std::string_view(rtl::WideToAnsi(c->Name()))), c);
  // What each object variable is bound to, by its exported name; a control
  // missing from the test form leaves its variable nil.
  std::unordered_map<std::string, const classes::TObject*> bound;
  for (const TTestControl& c : pattern_.Controls) {
    if (HasNoVariable(c.ClassName)) continue;
    std::string up = rtl::AsciiUpperCase(std::string_view(c.Name));
    auto it = designed.find(up);
    bound[up] = it == designed.end() ? nullptr : it->second;
  }
  bound["APPLICATION"] = &controls::Application();
  bound["FRMWORK"] = form_;
  bound["BTOK"] = form_ ? form_->FindComponent(u"btOk") : nullptr;
  std::vector<std::string> globals = e.GlobalNames();
  for (size_t i = 0; i < globals.size(); ++i) {
    auto it = bound.find(rtl::AsciiUpperCase(std::string_view(globals[i])));
    if (it == bound.end()) continue;
    e.Variable(globals[i]).SetObject(it->second);
  }
}

// ---- run-script engine events ---------------------------------------------------------------

void TTestSession::RunCompile(script::Engine& e) {
  e.DeclareAndBind("procedure Writeln(s: string)", [this](script::NativeCall& c) { ScriptWriteln(c.S(0)); });
  e.DeclareAndBind("procedure readln(var s: string)", &Nothing);
  e.DeclareAndBind("procedure readlnm(var s: string)", &Nothing);
  e.DeclareAndBind("procedure WriteLog(ValueName: string; Value: variant);",
                   [this](script::NativeCall& c) { ScriptWriteLog(c.S(0), c.V(1)); });
  e.DeclareAndBind("procedure FlushLog;", &Nothing);
  if (pattern_.Level != dsRunLevel) return;
  // The designer never gives these values: they stay empty and false.
  for (const char* name : {"Task_Hash", "Task_Exec_Guid", "TASK_NAME", "SECTION_NAME", "TASK_LOG_FILE"})
    e.DeclareVariable(name, "WideString");
  e.DeclareVariable("DETAILED_TASK_LOG", "boolean");
  e.DeclareType(pattern_.RecName, pattern_.InputRecordText);
  e.DeclareVariable("GlRec", pattern_.RecName);
  std::string result = "T" + pattern_.Name + "Result";
  e.DeclareType(result, pattern_.ResultRecordText);
  e.DeclareVariable("GlResult", result);
}

void TTestSession::RunExecute(script::Engine& e) {
  if (pattern_.Level != dsRunLevel) return;
  engine::CopyRecordVariable(engine::FindRecordVariable(fe_, "GLREC"), engine::FindRecordVariable(e, "GLREC"));
}

// ---- the debugger ---------------------------------------------------------------------------

void TTestSession::LineInfo(int32_t row) {
  executionLine_ = row - lineOffset_;
  if (!stepping_ && !ce_.Debug().Paused()) return;
  host_.ScrollRunScript(std::max(1, executionLine_ - 7));
  host_.RepaintRunScript();
  RefreshVariables();
}

void TTestSession::Breakpoint(int32_t row) {
  // The engine pauses after a step as well; the stop line marks only where
  // a breakpoint stopped the run, so a step leaves it where it was.
  if (!ce_.Debug().HasBreakpoint("", row)) return;
  stopLine_ = row + 1;
  host_.RepaintRunScript();
  RefreshVariables();
}

void TTestSession::Idle() {
  host_.HandleOneMessage();
  if (RunsEnded()) StopForClose();
  ResumeIfRequested();
}

void TTestSession::ResumeIfRequested() {
  if (!resumeRequest_) return;
  resumeRequest_ = false;
  stepping_ = false;
  ce_.Debug().Resume();
  executionLine_ = 0;
  host_.RepaintRunScript();
}

void TTestSession::RefreshVariables() {
  variables_ = ce_.Debug().GlobalNames();
  globalCount_ = int(variables_.size());
  for (std::string& n : ce_.Debug().LocalNames()) variables_.push_back(std::move(n));
  host_.VariablesChanged();
}

void TTestSession::VariableDoubleClicked(int index) {
  if (index < 0 || size_t(index) >= variables_.size()) return;
  std::vector<std::string> values = index < globalCount_ ? ce_.Debug().GlobalValues() : ce_.Debug().LocalValues();
  size_t k = size_t(index < globalCount_ ? index : index - globalCount_);
  if (k >= values.size()) return;
  std::string& entry = variables_[size_t(index)];
  size_t cut = entry.find(" : ");
  std::string name = cut == std::string::npos ? entry : entry.substr(0, cut);
  entry = name + " : " + values[k];
  host_.VariablesChanged();
}

// ---- host routines --------------------------------------------------------------------------

void TTestSession::ScriptWriteln(const std::string& s) { AddRunMessage(s); }

void TTestSession::ScriptWriteLog(const std::string& name, const rtl::Variant& value) {
  std::string text = name + " = " + VariantToScriptLiteral(value);
  AddRunMessage(text);
  std::string line = rtl::FormatDateTime(
      rtl::WideToAnsi(rtl::FormatSettings.ShortDateFormat + u" " + rtl::FormatSettings.LongTimeFormat), rtl::Now());
  std::u16string wide = rtl::AnsiToWide(line + ": " + text + kCRLF);
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  // A log that cannot be opened loses the line; the message above stays.
  rtl::UniqueFd fd(::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd.Valid()) (void)rtl::WriteAll(fd.Get(), bytes);
}

void TTestSession::AddFormMessage(std::string line) { AddFormMessage(std::move(line), {}); }

void TTestSession::AddFormMessage(std::string line, TScriptPlace place) {
  formMessages_.push_back(std::move(line));
  formPlaces_.push_back(std::move(place));
  host_.MessagesChanged();
}

void TTestSession::AddRunMessage(std::string line) { AddRunMessage(std::move(line), {}); }

void TTestSession::AddRunMessage(std::string line, TScriptPlace place) {
  runMessages_.push_back(std::move(line));
  runPlaces_.push_back(std::move(place));
  host_.MessagesChanged();
}

TTestSession::TScriptPlace TTestSession::ScriptPlace(const script::SrcPos& at, std::shared_ptr<const std::string> script,
                                                     int32_t lineOffset, const std::string& editorText) {
  return {true, at.row, at.col, at.pos, std::move(script), lineOffset, CountRows(editorText) + 1};
}

TTestSession::TMessagePlace TTestSession::PlaceOf(const std::vector<TScriptPlace>& places, size_t index) {
  TMessagePlace out;
  if (index >= places.size() || !places[index].Known) return out;
  const TScriptPlace& p = places[index];
  const int32_t line = p.Row - p.LineOffset;
  if (line >= 1 && line <= p.EditorRows) {
    out.Where = TMessagePlace::Kind::Editor;
    out.Line = line;
    out.Column = std::max(p.Col, 1);
  } else {
    out.Where = TMessagePlace::Kind::FullScript;
    out.Script = p.Script ? *p.Script : std::string();
    out.Position = p.Pos;
  }
  return out;
}

TTestSession::TMessagePlace TTestSession::FormMessagePlace(size_t index) const { return PlaceOf(formPlaces_, index); }
TTestSession::TMessagePlace TTestSession::RunMessagePlace(size_t index) const { return PlaceOf(runPlaces_, index); }

}  // namespace designer
