/*
 * Produces the script lines for one designed control: empty Pascal-style event procedures, and the
 * lines that assign them to the control's events. The event list comes from a fixed table keyed by
 * the upper-cased class name and is reached through `LinerEvents`. `SetControl` rebuilds the
 * stored name and both line lists from scratch each time it binds a control, so nothing from an
 * earlier control survives.
 */
#include "designer/ControlLiner.h"

#include <unordered_map>

namespace designer {

namespace {

using Events = std::vector<std::u16string_view>;

// The lists and the map are function-local statics built on the first call. Their views point at
// string literals, so the views returned by `LinerEvents` stay valid for the whole program.
const std::unordered_map<std::u16string, Events>& EventTable() {
  static const Events edit = {u"OnChange", u"OnClick", u"OnDblClick", u"OnKeyDown", u"OnKeyUp", u"OnKeyPress"};
  static const Events spin = {u"OnChange", u"OnClick",    u"OnDblClick", u"OnKeyDown",
                              u"OnKeyUp",  u"OnKeyPress", u"OnUpClick",  u"OnDownClick"};
  static const std::unordered_map<std::u16string, Events> table = {
      {u"TLABEL", {u"OnClick", u"OnDblClick"}},
      {u"TELPOPUPBUTTON", {u"OnClick"}},
      {u"TELCHECKBOX", {u"OnClick"}},
      {u"TELMEMO", edit},
      {u"TELEDIT", edit},
      {u"TELCOMBOBOX", edit},
      {u"TELSPINEDIT", spin},
      {u"TELFLOATSPINEDIT", spin},
  };
  return table;
}

std::u16string UpperAscii(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return out;
}

}  // namespace

const std::vector<std::u16string_view>& LinerEvents(std::u16string_view className) {
  static const Events none;
  const auto& table = EventTable();
  // Only ASCII letters are upper-cased: "TElEdit" looks up "TELEDIT". A class name that is not in
  // the table gets the shared static empty list, so the caller loops zero times.
  auto it = table.find(UpperAscii(className));
  return it == table.end() ? none : it->second;
}

void TControlLiner::SetControl(classes::TComponent* control) {
  control_ = control;
  handlerLines_.clear();
  assignmentLines_.clear();
  // A null control leaves an empty name and empty line lists.
  name_ = control ? control->Name() : rtl::WideString();
  if (!control) return;
  const rtl::WideString& n = name_;
  for (std::u16string_view event : LinerEvents(rtl::Utf8ToUtf16(control->ClassName()))) {
    rtl::WideString e(event);
    // The key events carry their own parameters, so their procedures are not
    // plain notify handlers.
    if (e == u"OnKeyDown" || e == u"OnKeyUp") {
      handlerLines_.push_back(u"procedure " + n + e + u"(Sender: TObject;");
      handlerLines_.push_back(u"  var Key: Word; Shift: TShiftState);");
    } else if (e == u"OnKeyPress") {
      handlerLines_.push_back(u"procedure " + n + e + u"(Sender: TObject; var Key: Char);");
    } else {
      handlerLines_.push_back(u"procedure " + n + e + u" (Sender: TObject);");
    }
    handlerLines_.push_back(u"begin");
    handlerLines_.push_back(u"");
    handlerLines_.push_back(u"end;");
    // With name "Edit1" and event OnClick this gives "  Edit1.OnClick:= @Edit1OnClick;", matching
    // the procedure name built above.
    assignmentLines_.push_back(u"  " + n + u"." + e + u":= @" + n + e + u";");
  }
}

}  // namespace designer
