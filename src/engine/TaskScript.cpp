/*
 * Turns a task's statement tree into the text of its Pascal-style script, together with the type
 * header of action records and the captions the detailed log prints. A Generator walks the
 * statements depth-first. Each block becomes a header line, its children, and a closing end. Each
 * action becomes record assignments followed by a Run call, and WriteLog lines are added when
 * DetailedLog is set. Generation shares state with the task: task.PendingInputVars collects runs
 * of InputVar actions until one ShowInputVars call closes them, while the constants list receives
 * encoded passwords and the errors text gathers translation errors. WholeScript is the entry point
 * and always empties PendingInputVars before it returns or rethrows.
 */
#include "engine/TaskScript.h"

#include "engine/SectionFiles.h"
#include "engine/TaskTranslationScope.h"
#include "engine/ValueTranslation.h"
#include "forall/FuncCatalogue.h"
#include "forall/XmlDocument.h"
#include "rtl/SysUtils.h"

#include <set>
#include <utility>

namespace engine {

namespace {

constexpr std::u16string_view kCrLf = u"\r\n";

WideString Wide(const AnsiString& s) { return rtl::AnsiToWide(s); }
AnsiString Ansi(const WideString& s) { return rtl::WideToAnsi(s); }
WideString Num(int v) { return rtl::IntToStrW(int32_t(v)); }

// Replaces only the first "%s" with Name followed by Num (Name "Copy" with Num 2 gives "Copy2"),
// then escapes the result so it can sit inside a quoted literal. A format without "%s" is kept as
// it is.
WideString Formatted(const AnsiString& format, const TcvqAction& a) {
  AnsiString arg = a.Name + rtl::IntToStr(int32_t(a.Num));
  AnsiString out;
  size_t at = format.find("%s");
  out = at == AnsiString::npos ? format : format.substr(0, at) + arg + format.substr(at + 2);
  return Wide(PascalLiteralBody(out));
}

// Skipping applies only when the task has SelectActions set, and it drops unchecked statements
// together with their whole subtree.
bool Skipped(const TcvqTask& task, const TcvqStatement& st) { return task.SelectActions && !st.Checked; }

// Needs at least two characters, so a lone "{" is not treated as enclosed.
bool IsEnclosed(std::u16string_view s, char16_t open, char16_t close) {
  return s.size() >= 2 && s.front() == open && s.back() == close;
}

class Generator {
 public:
  Generator(TcvqTask& task, const TActionRegistry* registry, WideString& errors, std::vector<WideString>& constants)
      : task_(task), scope_(task, registry), translator_(scope_, constants), errors_(errors), constants_(constants) {}

  // Passes each child's index so that StatementCode can find the following sibling directly.
  WideString ChildrenCode(const TcvqStatement& st, int depth) {
    WideString out;
    for (int i = 0; i < st.ChildCount(); ++i) out += StatementCode(*st.Child(i), depth, true, i);
    return out;
  }

  // `position`: the statement's index among its siblings (-1: generated
  // alone), so that no statement searches its parent's list.
  WideString StatementCode(const TcvqStatement& st, int depth, bool inList, int position) {
    if (inList && Skipped(task_, st)) return {};
    // Indent is two spaces per depth level, and only the first line of a block head or an action
    // line carries it.
    WideString I(size_t(2 * depth), u' ');
    WideString nl = WideString(kCrLf) + I;
    // The following sibling is needed to tell whether an Else pairs with this If and whether
    // another InputVar follows this one.
    const TcvqStatement* next = position >= 0 && st.Parent() ? st.Parent()->Child(position + 1) : nullptr;
    if (st.IsAction() && st.Action()) return ActionCode(st, nl, inList ? next : nullptr);

    WideString head = BlockHeaderCode(st);
    // Only kinds without a header reach this point (skNone and unknown kinds); their children are
    // inlined one level deeper with no begin or end around them.
    if (head.empty()) return ChildrenCode(st, depth + 1);
    WideString tail;
    const bool log = task_.DetailedLog;
    WideString caption = Wide(st.ScriptCaption()), endCaption = Wide(st.EndCaption());
    switch (st.Kind()) {
      case skIf: {
        // The Else must follow directly and must point back at this If through IfStatement.
        bool elseFollows = next && next->Kind() == skElse && next->ElseParams()->IfStatement == &st;
        head += kCrLf;
        // Pascal forbids a semicolon before else, so the If closes with a bare "end" when its Else
        // follows.
        tail = elseFollows ? u"end" : u"end;";
        if (log) {
          head += WideString(kCrLf) + u"WriteLog('If', '" + caption + u"');";
          // For If and Else the closing WriteLog goes inside the block, before end; for TextLoop
          // and While it is written after end.
          tail = u"WriteLog('If', '" + endCaption + u"');" + WideString(kCrLf) + tail;
        }
        break;
      }
      case skTextLoop: {
        WideString m = Num(st.TextLoopParams()->LoopNum);
        head += kCrLf;
        // After the loop, LoopIndex is set to one less than its value.
        tail = u"end;" + WideString(kCrLf) + u"TextLoop" + m + u".LoopIndex:=TextLoop" + m + u".LoopIndex-1; ";
        if (log) {
          head += WideString(kCrLf) + u"WriteLog('TextLoop', '" + caption + u"');";
          tail += WideString(kCrLf) + u"WriteLog('TextLoop', '" + endCaption + u"');";
        }
        break;
      }
      case skElse:
        head += kCrLf;
        tail = u"end;";
        if (log) {
          // Uses Caption rather than ScriptCaption, because ScriptCaption drops the last character
          // and would shorten "Else".
          head += WideString(kCrLf) + u"WriteLog('Else', '" + Wide(PascalLiteralBody(Ansi(st.Caption()))) + u"');";
          tail = u"WriteLog('Else', '" + endCaption + u"');" + WideString(kCrLf) + tail;
        }
        break;
      case skWhile:
        head += kCrLf;
        tail = u"end;";
        if (log) {
          head += WideString(kCrLf) + u"WriteLog('While', '" + caption + u"');";
          tail += WideString(kCrLf) + u"WriteLog('While', '" + endCaption + u"');";
        }
        break;
      default: break;
    }
    return nl + head + ChildrenCode(st, depth + 1) + nl + tail;
  }

  // Only the head's first line carries the indent (the caller's): the lines
  // after it start at the margin, as the product's other programs write them.
  WideString BlockHeaderCode(const TcvqStatement& st) {
    const WideString nl(kCrLf);
    switch (st.Kind()) {
      case skIf: {
        const TIfStatParams& p = *st.IfParams();
        // The condition is built by the translator from Left, What and Sign, and any error goes
        // into errors_.
        return u"if " + translator_.ConditionCode(p.Left, Text(p.What), p.Sign, errors_) + u" then begin";
      }
      case skWhile: {
        const TWhileStatParams& p = *st.WhileParams();
        return u"while " + translator_.ConditionCode(p.Left, Text(p.What), p.Sign, errors_) + u" do begin";
      }
      case skElse: return u"else begin";
      case skTextLoop: {
        const TTextLoopStatParams& p = *st.TextLoopParams();
        WideString m = Num(p.LoopNum);
        WideString sep = u"TextSep" + m, text = u"TextString" + m;
        // For LoopNum 3 the generated names are TextSep3, TextString3, LoopString3 and the record
        // TextLoop3.
        WideString out = sep + u":=" + translator_.TranslateLoopText(sep, rtl::Variant(p.LoopSepar)) + u"; ";
        // An empty separator falls back to CR LF.
        out += nl + u"if " + sep + u"='' then " + sep + u":=Chr(13)+Chr(10);";
        if (p.LoopByFile)
          out += nl + text + u":=GetFromTextFile(" + translator_.TranslateLoopText(text, rtl::Variant(p.LoopFile)) +
                 u",False,0,False); ";
        else
          out += nl + text + u":=" + translator_.TranslateLoopText(text, rtl::Variant(p.LoopText)) + u"; ";
        out += nl + u"TextLoop" + m + u".LoopCount:=GetStringBlockCount(" + text + u", " + sep + u"); ";
        out += nl + u"LoopString" + m + u":=" + text + u"; ";
        out += nl + u"for TextLoop" + m + u".LoopIndex:=1 to TextLoop" + m + u".LoopCount do ";
        // This begin stays open; the TextLoop tail in StatementCode closes it with "end;".
        out += nl + u"begin ";
        out += nl + u"TextLoop" + m + u".LoopString:=GetStringBlockNext(LoopString" + m + u", " + sep + u");";
        return out;
      }
      default: return {};
    }
  }

  // `next`: the following sibling when the statement is generated in its list.
  WideString ActionCode(const TcvqStatement& st, const WideString& nl, const TcvqStatement* next) {
    const TcvqAction& a = *st.Action();
    const bool log = task_.DetailedLog;
    WideString A = Wide(a.Name), n = Num(a.Num);
    WideString out;
    // These three actions map to Exit;, Break; and Continue;. They get no parameter assignments
    // and no Run call, and only the "before" log line.
    if (a.Name == "ExitTask" || a.Name == "ExitLoop" || a.Name == "ContinueLoop") {
      const char16_t* code = a.Name == "ExitTask" ? u"Exit;" : a.Name == "ExitLoop" ? u"Break;" : u"Continue;";
      if (log) out += nl + u"WriteLog('" + A + u"', '" + Formatted(DetailedLogFormats().before, a) + u"');";
      return out + nl + code;
    }
    // SendKey translates its inputs with the '[' restriction, and SearchText leaves its SearchFor
    // input out of the assignments.
    out += ParamAssignments(a, nl, a.Name == "SendKey" ? u'[' : 0, a.Name == "SearchText" ? u"SearchFor" : u"");
    if (log) out += nl + u"WriteLog('" + A + u"', '" + Formatted(DetailedLogFormats().before, a) + u"');";
    // The call takes the form "ResultCopy2 := RunCopy(RecCopy2); ".
    out += nl + u"Result" + A + n + u" := Run" + A + u"(Rec" + A + n + u"); ";
    if (a.Name == "InputVar") {
      task_.PendingInputVars.push_back(const_cast<TcvqStatement*>(&st));
      // A single ShowInputVars is written after the last InputVar in a row of siblings, skipping
      // unchecked ones. When a statement is generated alone, next is null, so the dialog closes
      // straight away.
      bool nextIsInputVar = next && next->IsAction() && next->Action() && next->Action()->Name == "InputVar" &&
                            !Skipped(task_, *next);
      if (!nextIsInputVar) out += CloseInputVars(nl);
    }
    if (log)
      out += nl + u"if Result" + A + n + u".Success then WriteLog('" + A + u"', '" +
             Formatted(DetailedLogFormats().success, a) + u"') else WriteLog('" + A + u"', '" +
             Formatted(DetailedLogFormats().failure, a) + u"');";
    return out;
  }

  WideString CloseInputVars(const WideString& nl) {
    auto& pending = task_.PendingInputVars;
    if (pending.empty()) return {};
    // The first pending InputVar receives the dialog's Success and answer 0. For three pending
    // ones, the second and third copy that Success and read answers 1 and 2.
    const TcvqAction& p = *pending.front()->Action();
    WideString P = u"Result" + Wide(p.Name) + Num(p.Num);
    WideString out = nl + P + u".Success := ShowInputVars(TASK_EXEC_GUID, TASK_NAME); ";
    out += nl + P + u".Value := GetInputVarRes(TASK_EXEC_GUID, 0); ";
    for (size_t k = 1; k < pending.size(); ++k) {
      const TcvqAction& q = *pending[k]->Action();
      WideString Q = u"Result" + Wide(q.Name) + Num(q.Num);
      out += nl + Q + u".Success :=" + P + u".Success;";
      out += nl + Q + u".Value := GetInputVarRes(TASK_EXEC_GUID, " + Num(int(k)) + u"); ";
    }
    out += nl + u"ClearInputVars(TASK_EXEC_GUID); ";
    pending.clear();
    return out;
  }

  WideString ParamAssignments(const TcvqAction& a, const WideString& nl, char16_t restriction,
                              std::u16string_view leftOut) {
    WideString out, rec = u"Rec" + Wide(a.Name) + Num(a.Num) + u".";
    for (size_t i = 0; i < a.InputNames.size(); ++i) {
      const WideString& name = a.InputNames[i];
      // The name comparison ignores ASCII case.
      if (!leftOut.empty() && rtl::SameTextAscii(name, leftOut)) continue;
      rtl::Variant value = a.InputValues.Get(int(i));
      if (forall::ParamTypeFromName(a.InputTypes[i]) == forall::ptPassword) {
        // An empty password writes no assignment at all.
        if (value.IsEmpty()) continue;
        WideString text = Text(value);
        // A password that is not a {…} or […] reference is stored encoded as a string constant and
        // decoded at run time with DeCompr. A reference instead goes through the normal
        // translation below.
        if (!IsEnclosed(text, u'{', u'}') && !IsEnclosed(text, u'[', u']')) {
          WideString ref = AddStringConstant(constants_, PasswordToFile(text));
          out += nl + rec + name + u":=DeCompr(" + ref + u"); ";
          continue;
        }
      }
      WideString error;
      WideString text = Text(value);
      WideString e = translator_.TranslateParamValue(text, a.InputTypes[i], error, restriction);
      // Errors are joined with "<br>".
      if (!error.empty()) errors_ += (errors_.empty() ? u"" : u"<br>") + error;
      // An assignment is written only for a string value whose translation differs from its text.
      // Any other value produces no line.
      if (value.IsString() && e != text) out += nl + rec + name + u":=" + e + u"; ";
    }
    return out;
  }

  static WideString Text(const rtl::Variant& v) { return ValueText(v); }

 private:
  TcvqTask& task_;
  TaskTranslationScope scope_;
  ValueTranslator translator_;
  WideString& errors_;
  std::vector<WideString>& constants_;
};

// Emits each action type's RunScript once, keyed on the (Name, Plugin) pair, in depth-first order
// and skipping unchecked statements. A CR LF is added before the contents of each block.
void Collect(const TcvqTask& task, const TcvqStatement& st, std::set<std::pair<AnsiString, AnsiString>>& met,
             WideString& out) {
  for (int i = 0; i < st.ChildCount(); ++i) {
    const TcvqStatement& c = *st.Child(i);
    if (Skipped(task, c)) continue;
    if (c.IsAction() && c.Action()) {
      if (met.insert({c.Action()->Name, c.Action()->Plugin}).second)
        out += Wide(c.Action()->RunScript) + WideString(kCrLf);
    } else {
      out += kCrLf;
      Collect(task, c, met, out);
    }
  }
}

// Unlike Collect, this gathers every action type, including the unchecked ones.
void UsedTypes(const TcvqStatement& st, std::set<std::pair<AnsiString, AnsiString>>& used) {
  for (int i = 0; i < st.ChildCount(); ++i) {
    const TcvqStatement& c = *st.Child(i);
    if (c.IsAction() && c.Action())
      used.insert({c.Action()->Name, c.Action()->Plugin});
    else
      UsedTypes(c, used);
  }
}

AnsiString HeaderRecord(const std::vector<WideString>& names, const std::vector<WideString>& types, bool input) {
  AnsiString out = "record ";
  for (size_t i = 0; i < names.size(); ++i) {
    WideString type = types[i];
    WideString upper = rtl::WideUpperCase(type);
    // "string" becomes WideString, and "password" does too but only for inputs. Names {A, B} with
    // types {string, Integer} give "record A: WideString;B: Integer; end;".
    if (upper == u"STRING" || (input && upper == u"PASSWORD")) type = u"WideString";
    out += Ansi(names[i]) + ": " + Ansi(type) + ";";
  }
  return out + " end;";
}

}  // namespace

// One shared instance, created on first use.
DetailedLogTexts& DetailedLogFormats() {
  static DetailedLogTexts texts;
  return texts;
}

// Escapes text for use inside a single-quoted literal: quotes are doubled and line breaks leave
// the literal through Chr calls. For example, "a'b" followed by CR LF and then "c" becomes
// "a''b'+Chr(13)+Chr(10)+'c".
AnsiString PascalLiteralBody(std::string_view text) {
  AnsiString out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') {
      out += "''";
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "'+Chr(13)+Chr(10)+'";
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += c == '\r' ? "'+Chr(13)+'" : "'+Chr(10)+'";
    } else {
      out += c;
    }
  }
  return out;
}

WideString CollectRunScripts(const TcvqTask& task) {
  std::set<std::pair<AnsiString, AnsiString>> met;
  WideString out;
  Collect(task, task.Root(), met, out);
  return out;
}

AnsiString BuildScriptHeader(const TActionRegistry& registry, const TcvqTask& task) {
  std::set<std::pair<AnsiString, AnsiString>> used;
  UsedTypes(task.Root(), used);
  AnsiString decls;
  registry.ForEachAction([&](const TActionTypeNode& node) {
    // Records are declared only for registry action types that the task does not use.
    if (used.count({node.ActionName, node.PluginName})) return;
    decls += "\r\nT" + node.ActionName + "Rec = " + HeaderRecord(node.InputNames, node.InputTypes, true);
    decls += "\r\nT" + node.ActionName + "Result = " + HeaderRecord(node.ResultNames, node.ResultTypes, false);
  });
  // The "type" keyword is added only when at least one record was declared.
  if (!decls.empty()) decls = "type \r\n" + decls;
  return registry.FirstHeader + "\r\n" + registry.SecondHeader + "\r\n" + decls + "\r\n";
}

WideString WholeScript(TcvqTask& task, const TActionRegistry* registry, WideString& errors,
                       std::vector<WideString>& constants, const TcvqStatement* statement) {
  Generator gen(task, registry, errors, constants);
  WideString runs, body;
  try {
    // For a single statement, only its own RunScript is emitted (when it is an action). Position
    // lets it still find its sibling, and because inList is false it is generated even when
    // unchecked.
    if (statement) {
      if (statement->IsAction() && statement->Action()) runs = Wide(statement->Action()->RunScript);
      body = gen.StatementCode(*statement, 1, false, statement->Position());
    } else {
      runs = CollectRunScripts(task);
      body = gen.ChildrenCode(task.Root(), 1);
    }
  } catch (...) {
    // Empties the pending InputVars on failure too, so they cannot leak into the next generation.
    task.PendingInputVars.clear();
    throw;
  }
  task.PendingInputVars.clear();
  WideString nl(kCrLf);
  WideString text = runs + nl + u"begin " + nl + u"  try " + nl + body + nl + u"  except " + nl +
                    u"    WriteLog('GetVarValue', ExceptionToString(ExceptionType, ExceptionParam)); " + nl +
                    u"  end; " + nl + u"end.";
  return Wide(task.ScriptHeader) + text;
}

// ---- captions ------------------------------------------------------------------------------

WideString TcvqStatement::Caption() const {
  if (isAction_ && action_) return Wide(action_->Caption());
  auto text = [](const rtl::Variant& v) { return ValueText(v); };
  switch (kind_) {
    case skIf: {
      const TIfStatParams& p = *IfParams();
      // An If or While with an empty Left has an empty caption. Otherwise the caption ends in a
      // space, which ScriptCaption removes.
      return p.Left.empty() ? WideString() : u"If " + p.Left + u" " + p.Sign + u" " + text(p.What) + u" Then ";
    }
    case skWhile: {
      const TWhileStatParams& p = *WhileParams();
      return p.Left.empty() ? WideString() : u"While " + p.Left + u" " + p.Sign + u" " + text(p.What) + u" Do ";
    }
    case skTextLoop: {
      const TTextLoopStatParams& p = *TextLoopParams();
      WideString head = u"TextLoop" + Num(p.LoopNum);
      return p.LoopByFile ? head + u" by file: \"" + p.LoopFile + u"\"" : head + u" by text: \"" + p.LoopText + u"\"";
    }
    case skElse: return u"Else";
    default: return {};
  }
}

AnsiString TcvqStatement::ScriptCaption() const {
  AnsiString caption = Ansi(Caption());
  // Removes the last character, so an empty caption stays empty.
  if (!caption.empty()) caption.pop_back();
  return PascalLiteralBody(caption);
}

AnsiString TcvqStatement::EndCaption() const {
  switch (kind_) {
    case skIf: return "End If";
    case skTextLoop: return "End TextLoop";
    case skElse: return "End Else";
    case skWhile: return "End While";
    default: return {};
  }
}

}  // namespace engine
