/*
 * Builds the default texts the designer offers in its editors. The form script gets a commented
 * block of handler lines for each liner that has any, then btOkOnClick, ToForm and Init
 * procedures. Those procedures hold placeholder lines for each input record field, and Init holds
 * the liners' assignment lines. The run script is a stub that returns Success, and the help
 * template lists the form captions and the result fields. ScriptLines ends each added line with CR
 * LF.
 */
#include "designer/PatternScripts.h"

namespace designer {

namespace {

// Builds an editor text: every line ends with CR LF.
class ScriptLines {
 public:
  void Add(std::u16string_view line) {
    text_.append(line);
    text_.append(u"\r\n");
  }
  void Add(const std::vector<rtl::WideString>& lines) {
    for (const auto& line : lines) Add(line);
  }
  rtl::WideString Text() && { return std::move(text_); }

 private:
  rtl::WideString text_;
};

rtl::WideString Wide(const std::string& s) { return rtl::AnsiToWide(s); }

}  // namespace

rtl::WideString FormScriptText(const std::vector<std::unique_ptr<TControlLiner>>& liners,
                               const std::vector<TRecordField>& inputFields) {
  ScriptLines s;
  for (const auto& liner : liners) {
    // Liners without handler lines are skipped here and in Init, so a control without handlers
    // gets neither a header block nor assignments.
    if (liner->HandlerLines().empty()) continue;
    s.Add(u"{ " + liner->Name() + u"  }");
    s.Add(u"");
    s.Add(liner->HandlerLines());
    s.Add(u"");
  }
  s.Add(u"procedure btOkOnClick(Sender: TObject);");
  s.Add(u"begin");
  // Each field gets an unfinished assignment for the user to complete, such as "GlRec.Count:=  ;".
  for (const TRecordField& f : inputFields) s.Add(u"  GlRec." + Wide(f.Name) + u":=  ;");
  s.Add(u"end;");
  s.Add(u"");
  s.Add(u"procedure ToForm;");
  s.Add(u"begin");
  for (const TRecordField& f : inputFields) s.Add(u"  := GlRec." + Wide(f.Name) + u";");
  s.Add(u"end;");
  s.Add(u"");
  s.Add(u"procedure Init;");
  s.Add(u"begin");
  s.Add(u"");
  for (const auto& liner : liners) {
    if (liner->HandlerLines().empty()) continue;
    s.Add(u"// " + liner->Name());
    s.Add(liner->AssignmentLines());
    s.Add(u"");
  }
  s.Add(u"");
  s.Add(u"  btOk.OnClick:=@btOkOnClick;");
  s.Add(u"end;");
  s.Add(u"");
  s.Add(u"");
  return std::move(s).Text();
}

rtl::WideString RunScriptText(const std::string& patternName) {
  const rtl::WideString name = Wide(patternName);
  ScriptLines s;
  // For the pattern name "Copy" this gives "function RunCopy(Rec: TCopyRec): TCopyResult;".
  s.Add(u"function Run" + name + u"(Rec: T" + name + u"Rec): T" + name + u"Result;");
  s.Add(u"begin");
  s.Add(u"  Result.Success:=True;");
  s.Add(u"end;");
  s.Add(u"");
  return std::move(s).Text();
}

rtl::WideString HelpTemplateText(const std::vector<TDsCaptionRow>& captionRows,
                                 const std::vector<TRecordField>& resultRows) {
  rtl::WideString captions;
  bool first = true;
  for (const TDsCaptionRow& row : captionRows) {
    // The translation is used when there is one, else the English text; rows with neither are left
    // out, and separators go only between kept rows.
    const std::string& text = row.translation.empty() ? row.english : row.translation;
    if (text.empty()) continue;
    if (!first) captions += u"\r\n";
    captions += u"[i]" + Wide(text) + u"[/i] - ";
    first = false;
  }
  rtl::WideString t = u"[b]Миссия действия:[/b]\r\n\r\n[b]Поля на форме:[/b]\r\n" + captions +
                      u"\r\n\r\n[b]Результирующие параметры:[/b]";
  for (const TRecordField& f : resultRows) {
    // The Success row gets a fixed description; every other result field gets its name and an
    // empty description.
    if (f.Name == kSuccessFieldName) t += u"\n[i]Success[/i] - Результат выполнения действия, успешно или нет;";
    else t += u"\n[i]" + Wide(f.Name) + u"[/i] - ";
  }
  return t;
}

}  // namespace designer
