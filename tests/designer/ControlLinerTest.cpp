// Check: a liner's events follow the upper-cased class name, and its
// handler and assignment lines are exactly the texts the form script is
// built from (plain, key-down/up and key-press events differ).
#include "designer/ControlLiner.h"

#include "controls/ControlClasses.h"
#include "controls/ElButtons.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElEdits.h"
#include "controls/ElGroups.h"
#include "controls/ElPgCtl.h"
#include "controls/ElSpin.h"
#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace designer;

namespace {

// Appends a newline after every line, so a whole handler or assignment block compares as one
// string and an empty list gives "".
std::string Joined(const std::vector<rtl::WideString>& lines) {
  std::string out;
  for (const auto& l : lines) out += rtl::Utf16ToUtf8(l) + "\n";
  return out;
}

// Keeps the order LinerEvents gives and turns each event into UTF-8, so the expected lists below
// can be plain literals compared as a whole.
std::vector<std::string> Events(const char* className) {
  std::vector<std::string> out;
  for (auto e : LinerEvents(rtl::Utf8ToUtf16(className))) out.push_back(rtl::Utf16ToUtf8(std::u16string(e)));
  return out;
}

}  // namespace

TEST(ControlLinerTest, EventsByClassName) {
  // The six edit-like events in their fixed order; the spin list is these six plus OnUpClick and
  // OnDownClick appended, so both depend on this order.
  const std::vector<std::string> edit = {"OnChange", "OnClick", "OnDblClick", "OnKeyDown", "OnKeyUp", "OnKeyPress"};
  std::vector<std::string> spin = edit;
  spin.insert(spin.end(), {"OnUpClick", "OnDownClick"});
  struct Case {
    const char* className;
    std::vector<std::string> events;
  } cases[] = {
      {"TLabel", {"OnClick", "OnDblClick"}},
      {"tlabel", {"OnClick", "OnDblClick"}},  // compared upper-cased
      {"TElPopupButton", {"OnClick"}},
      {"TElCheckBox", {"OnClick"}},
      {"TElMemo", edit},
      {"TElEdit", edit},
      {"TElComboBox", edit},
      {"TElSpinEdit", spin},
      {"TElFloatSpinEdit", spin},
      {"TElLabel", {}},
      {"TElRadioGroup", {}},
      {"TElPageControl", {}},
      {"TElTabSheet", {}},
      {"TPanel", {}},
  };
  // The class name is streamed into the failure message so a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(Events(c.className), c.events) << c.className;
}

TEST(ControlLinerTest, LinesOfAnEditAndALabel) {
  controls::RegisterControlClasses();
  controls::TPanel panel(nullptr);
  auto* ed = new controls::TElEdit(&panel);
  ed->SetName(u"edPath");
  TControlLiner liner(ed);
  EXPECT_EQ(liner.Control(), ed);
  // Plain events keep a space before "(Sender", key-down and key-up headers run over two lines,
  // key-press takes "var Key: Char", and every body is begin, an empty line, end.
  EXPECT_EQ(Joined(liner.HandlerLines()),
            "procedure edPathOnChange (Sender: TObject);\nbegin\n\nend;\n"
            "procedure edPathOnClick (Sender: TObject);\nbegin\n\nend;\n"
            "procedure edPathOnDblClick (Sender: TObject);\nbegin\n\nend;\n"
            "procedure edPathOnKeyDown(Sender: TObject;\n  var Key: Word; Shift: TShiftState);\nbegin\n\nend;\n"
            "procedure edPathOnKeyUp(Sender: TObject;\n  var Key: Word; Shift: TShiftState);\nbegin\n\nend;\n"
            "procedure edPathOnKeyPress(Sender: TObject; var Key: Char);\nbegin\n\nend;\n");
  // Each line is indented two spaces and binds control name plus event to the handler of the same
  // name, in the same order as the handlers.
  EXPECT_EQ(Joined(liner.AssignmentLines()),
            "  edPath.OnChange:= @edPathOnChange;\n"
            "  edPath.OnClick:= @edPathOnClick;\n"
            "  edPath.OnDblClick:= @edPathOnDblClick;\n"
            "  edPath.OnKeyDown:= @edPathOnKeyDown;\n"
            "  edPath.OnKeyUp:= @edPathOnKeyUp;\n"
            "  edPath.OnKeyPress:= @edPathOnKeyPress;\n");

  // The lines keep the name they were made with until SetControl runs again.
  ed->SetName(u"edSource");
  // Still the old name: the lines were built when the liner got the control, not when they are
  // read.
  EXPECT_EQ(rtl::Utf16ToUtf8(liner.AssignmentLines().front()), "  edPath.OnChange:= @edPathOnChange;");
  // SetControl builds the lines again from the control's current name.
  liner.SetControl(ed);
  EXPECT_EQ(rtl::Utf16ToUtf8(liner.AssignmentLines().front()), "  edSource.OnChange:= @edSourceOnChange;");

  auto* lb = new controls::TLabel(&panel);
  lb->SetName(u"lbPath");
  TControlLiner label(lb);
  EXPECT_EQ(Joined(label.HandlerLines()),
            "procedure lbPathOnClick (Sender: TObject);\nbegin\n\nend;\n"
            "procedure lbPathOnDblClick (Sender: TObject);\nbegin\n\nend;\n");
  EXPECT_EQ(Joined(label.AssignmentLines()),
            "  lbPath.OnClick:= @lbPathOnClick;\n  lbPath.OnDblClick:= @lbPathOnDblClick;\n");
  auto* spin = new controls::TElSpinEdit(&panel);
  spin->SetName(u"seCount");
  TControlLiner spinLiner(spin);
  EXPECT_EQ(rtl::Utf16ToUtf8(spinLiner.AssignmentLines().back()), "  seCount.OnDownClick:= @seCountOnDownClick;");
  // Worked count: 8 events times 4 lines (header, begin, empty line, end) is 32, plus the second
  // header line of OnKeyDown and OnKeyUp gives 34.
  EXPECT_EQ(spinLiner.HandlerLines().size(), 8u * 4 + 2);  // two key events take two header lines
}
