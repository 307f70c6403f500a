// Debugger: the statement hook and variable texts.
#include "script/Debugger.h"

#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "script/Exec.h"

namespace script {

// Adapts the executor's DebugHooks interface to this debugger; OnStatement drops the unnamed
// int32_t argument and passes only the position and depth.
class Debugger::Hooks : public DebugHooks {
 public:
  explicit Hooks(Debugger& d) : d_(d) {}
  void OnStatement(Exec& exec, int32_t, const SrcPos& at, int32_t depth) override { d_.OnStatement(exec, at, depth); }
  void OnRunBegin() override { d_.OnRunBegin(); }

 private:
  Debugger& d_;
};

// Hooks keeps a reference to *this, which holds because Debugger can be neither copied nor
// assigned.
Debugger::Debugger(Exec& exec) : exec_(exec), hooks_(std::make_unique<Hooks>(*this)) {}
Debugger::~Debugger() = default;

DebugHooks* Debugger::ExecHooks() { return hooks_.get(); }

std::string ValueText(const Slot& s, const TypeInfo& t) {
  switch (t.kind) {
    case TypeKind::Integer:
    case TypeKind::Enum:
      // Enum values inside the names table print as their name, others as numbers: with names
      // {Red, Green}, 1 gives "Green" and 5 gives "5".
      if (t.kind == TypeKind::Enum && s.i >= 0 && size_t(s.i) < t.names.size()) return t.names[size_t(s.i)];
      return rtl::IntToStr(int64_t(s.i));
    case TypeKind::Bool: return s.i ? "True" : "False";
    case TypeKind::Char: return std::string(1, char(s.i));
    case TypeKind::WChar: return rtl::WideToAnsi(std::u16string(1, char16_t(s.i)));
    case TypeKind::Float:
      // A Currency keeps its ten-thousandths in the integer field s.i, not in s.d.
      if (t.fkind == FloatKind::Currency) return rtl::CurrToStr(rtl::Currency{s.i});
      return rtl::FloatToStr(s.d);
    case TypeKind::AStr: return AStrOf(s);
    case TypeKind::WStr: return rtl::WideToAnsi(WStrOf(s));
    case TypeKind::Variant:
      try {
        return VarOf(s).ToAnsi();
      } catch (const rtl::Exception&) {
        // A variant that cannot become text shows as "Null" instead of letting the exception leave
        // the debugger.
        return "Null";
      }
    case TypeKind::Record: {
      auto* b = static_cast<Box*>(s.p);
      std::string out;
      // A null box yields an empty text.
      for (size_t i = 0; b && i < t.fields.size(); ++i) {
        std::string f = ValueText(b->data[i], *t.fields[i].t);
        // A leading empty field contributes nothing.
        if (out.empty() && f.empty()) continue;
        if (!out.empty()) out += " ; ";
        out += f;
      }
      return out;
    }
    case TypeKind::SArray:
    case TypeKind::DArray:
    case TypeKind::OpenArray: {
      auto* b = static_cast<Box*>(s.p);
      std::string out = "[";
      // Shows at most the first 100 elements, with no mark that more were left out.
      for (int32_t i = 0; b && i < b->count && i < 100; ++i) {
        if (i) out += ", ";
        out += ValueText(ElemValue(b, i), *t.baseT);
      }
      return out + "]";
    }
    case TypeKind::Proc: return s.i ? "<routine>" : "nil";
    case TypeKind::Class: return s.i ? "<object>" : "nil";
    default: return "";
  }
}

std::string Debugger::Key(const std::string& script) { return rtl::AsciiUpperCase(std::string_view(script)); }

void Debugger::StepOver() {
  mode_ = Mode::StepOver;
  resume_ = true;
}

void Debugger::StepInto() {
  mode_ = Mode::StepInto;
  resume_ = true;
}

void Debugger::Resume() {
  mode_ = Mode::Run;
  resume_ = true;
}

// Setting resume_ lets a paused OnStatement loop return so the executor can act on the stop
// request; before the hook has run there is no executor to ask.
void Debugger::Stop() {
  if (attached_) attached_->RequestStop();
  resume_ = true;
  mode_ = Mode::Run;
}

// Clears any mode, pause or resume left over from an earlier run, so a new run does not stop at
// once.
void Debugger::OnRunBegin() {
  mode_ = Mode::Run;
  stepDepth_ = 0;
  paused_ = false;
  resume_ = false;
  pauseRequested_ = false;
  lastRow_ = -1;
  lastDepth_ = -1;
}

void Debugger::OnStatement(Exec& exec, const SrcPos& at, int32_t depth) {
  attached_ = &exec;
  if (OnLineInfo) OnLineInfo(at.row);
  bool stop = false;
  if (pauseRequested_) stop = true;
  if (mode_ == Mode::StepInto) stop = true;
  // Step over stops at the next statement at the recorded depth or shallower, skipping statements
  // inside deeper calls.
  if (mode_ == Mode::StepOver && depth <= stepDepth_) stop = true;
  // A breakpoint fires once per arrival on its row, not per statement on it.
  bool newRow = at.row != lastRow_ || depth != lastDepth_;
  if (newRow && (breakpoints_.count({std::string(), at.row}) ||
                 (!mainName_.empty() && breakpoints_.count({mainName_, at.row}))))
    stop = true;
  lastRow_ = at.row;
  lastDepth_ = depth;
  if (!stop) return;
  pauseRequested_ = false;
  paused_ = true;
  resume_ = false;
  if (OnBreakpoint) OnBreakpoint(at.row);
  // With no OnIdle callback the pause ends at once, after OnBreakpoint has been called.
  while (!resume_) {
    if (OnIdle) OnIdle();
    else break;  // nobody to resume us: go on
  }
  paused_ = false;
  // After StepOver is chosen while paused, the depth of this stop becomes the level the next stop
  // waits for.
  if (mode_ == Mode::StepOver) stepDepth_ = depth;
}

std::vector<std::string> Debugger::GlobalNames() const {
  Exec& exec = exec_;
  std::vector<std::string> v;
  if (const Program* p = exec.GetProgram())
    for (auto& g : p->globals) v.push_back(g.name);
  return v;
}

std::vector<std::string> Debugger::GlobalValues() const {
  Exec& exec = exec_;
  std::vector<std::string> v;
  const Program* p = exec.GetProgram();
  if (!p) return v;
  for (int32_t i = 0; i < int32_t(p->globals.size()); ++i) {
    Slot* s = exec.Global(i);
    // A global whose slot the executor does not return shows as an empty text.
    v.push_back(s ? ValueText(*s, p->types[size_t(p->globals[size_t(i)].type)]) : std::string());
  }
  return v;
}

std::vector<std::string> Debugger::LocalNames() const {
  Exec& exec = exec_;
  std::vector<std::string> v;
  const Program* p = exec.GetProgram();
  int32_t r = exec.CurrentRoutine();
  // A routine index of 0 or below gives no locals.
  if (!p || r <= 0) return v;
  return p->routines[size_t(r)].varNameText;
}

std::vector<std::string> Debugger::LocalValues() const {
  Exec& exec = exec_;
  std::vector<std::string> v;
  const Program* p = exec.GetProgram();
  int32_t r = exec.CurrentRoutine();
  if (!p || r <= 0) return v;
  const RoutineInfo& ri = p->routines[size_t(r)];
  for (int32_t slot : ri.varNames) {
    Slot* s = exec.FrameSlot(slot);
    const FrameSlot& fs = ri.slots[size_t(slot)];
    if (!s) {
      v.emplace_back();
      continue;
    }
    // A by-reference slot holds a pointer; when it is null the value text is empty, otherwise the
    // text is read through RefValue.
    if (fs.ref && !s->p) {
      v.emplace_back();
      continue;
    }
    v.push_back(ValueText(fs.ref ? RefValue(*s) : *s, p->types[size_t(fs.type)]));
  }
  return v;
}

}  // namespace script
