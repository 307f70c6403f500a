// Check: the pattern designer's parts that stand without the window: the
// script editor's breakpoint margin and search (every option, the process-
// wide memory and "Search Again"), and the "Record variable" and "Function"
// dialogs with their refusals and value editors.
#include "designer/ui/FuncForm.h"
#include "designer/ui/Hints.h"
#include "designer/ui/ScriptEditor.h"
#include "designer/ui/VarRecForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace designer;
using namespace designer::ui;

namespace {

class PatternDesignerPartsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(qApp, nullptr); }
  // Both steps undo state shared across the process: the error hint window is a single shared
  // widget, and the search memory would otherwise carry one test's text and options into the next,
  // where the search command test expects nothing searched yet.
  void TearDown() override {
    ErrorHintWindow().HideHint();
    ScriptSearchMemory() = {};
  }
};

// ---- script editor -----------------------------------------------------------------------

TEST_F(PatternDesignerPartsTest, MarkerMarginClickTogglesBreakpointsAndReportsThem) {
  ScriptEditor e;
  e.SetScript("begin\r\n  a := 1;\r\n  b := 2;\r\nend.");
  std::vector<std::pair<int, bool>> seen;
  QObject::connect(&e, &ScriptEditor::breakpointToggled, [&](int line, bool on) { seen.push_back({line, on}); });
  Q_EMIT e.marginClicked(ScriptEditor::MarkerMargin, 2, Qt::NoModifier);
  Q_EMIT e.marginClicked(ScriptEditor::MarkerMargin, 1, Qt::NoModifier);
  EXPECT_EQ(e.Breakpoints(), (std::vector<int>{2, 3}));
  Q_EMIT e.marginClicked(ScriptEditor::MarkerMargin, 2, Qt::NoModifier);
  EXPECT_EQ(e.Breakpoints(), (std::vector<int>{2}));
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{3, true}, {2, true}, {3, false}}));
  e.SetBreakpoint(99, true);  // past the end: nothing
  EXPECT_EQ(e.Breakpoints(), (std::vector<int>{2}));
  e.SetExecutionLine(4);
  EXPECT_EQ(e.ExecutionLine(), 4);
  EXPECT_TRUE(e.markersAtLine(3) & (1u << ScriptEditor::ExecutionMarker));
  e.SetExecutionLine(0);
  EXPECT_EQ(e.markersAtLine(3) & (1u << ScriptEditor::ExecutionMarker), 0u);
}

TEST_F(PatternDesignerPartsTest, ScriptTextKeepsItsBytesThroughTheEditor) {
  ScriptEditor e;
  // CRLF line ends and a two-byte non-ASCII sequence must both come back byte for byte from
  // Script().
  const std::string script = "procedure A;\r\nbegin\r\n  ShowMessage('\xC3\xA4');\r\nend;\r\n";
  e.SetScript(script);
  EXPECT_EQ(e.Script(), script);
  e.setCursorPosition(2, 4);
  EXPECT_EQ(e.CaretLine(), 3);
  EXPECT_EQ(e.CaretColumn(), 5);
}

// The caret fields are zero-based, as setCursorPosition takes them. The sel fields are zero-based
// and are checked against getSelection, or, when nothing is found, against the one-based caret
// minus one.
struct FindCase {
  const char* name;
  TScriptSearchOptions options;
  int caretLine, caretIndex;  // where the caret stands before the search
  bool found;
  int selLine, selIndex;  // where the match (or the collapsed selection) starts
};

// The initializers run in this order: text, backwards, case-sensitive, from-caret, a fifth flag
// left false, whole words and regular expression. "Case sensitive" skips "Alpha" and lands on
// "alphabet" at 1,0. "Whole words" from 1,0 passes over "alphabet" and matches "ALPHA" at 1,9.
// Without from-caret, the first case starts at 0,0 even with the caret at 1,3.
TEST_F(PatternDesignerPartsTest, FindHonoursEachOption) {
  // line 0: "Alpha beta"  line 1: "alphabet ALPHA"  line 2: "x12 alpha"
  const std::vector<FindCase> cases = {
      {"whole text from the start", {"alpha"}, 1, 3, true, 0, 0},
      {"case sensitive", {"alpha", false, true}, 0, 0, true, 1, 0},
      {"from the caret", {"alpha", false, false, true}, 0, 2, true, 1, 0},
      {"backwards over the whole text", {"alpha", true}, 0, 0, true, 2, 4},
      {"backwards from the caret", {"alpha", true, false, true}, 1, 5, true, 1, 0},
      {"whole words", {"alpha", false, false, true, false, true}, 1, 0, true, 1, 9},
      {"regular expression", {"x[0-9]+", false, false, false, false, false, true}, 0, 0, true, 2, 0},
      {"nothing found collapses forward", {"gamma"}, 1, 2, false, 1, 2},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptEditor e;
    // Each case gets a fresh editor, so one search's selection or caret cannot move the next one's
    // starting point.
    e.setText("Alpha beta\r\nalphabet ALPHA\r\nx12 alpha");
    e.setCursorPosition(c.caretLine, c.caretIndex);
    EXPECT_EQ(e.Find(c.options), c.found);
    int l1 = -1, i1 = -1, l2 = -1, i2 = -1;
    e.getSelection(&l1, &i1, &l2, &i2);
    if (c.found) {
      EXPECT_EQ(std::make_pair(l1, i1), std::make_pair(c.selLine, c.selIndex));
      // The comparison is lowercased because case-insensitive matches such as "ALPHA" differ in
      // case from the search text.
      EXPECT_EQ(e.selectedText().toLower(), c.options.regularExpression ? "x12" : c.options.text.toLower());
    } else {
      EXPECT_FALSE(e.hasSelectedText());
      // A miss leaves no selection, and the caret stays where the case put it, e.g. 1,2 for
      // "gamma".
      EXPECT_EQ(std::make_pair(e.CaretLine() - 1, e.CaretColumn() - 1), std::make_pair(c.selLine, c.selIndex));
    }
  }
}

TEST_F(PatternDesignerPartsTest, SearchInSelectionStaysInsideIt) {
  ScriptEditor e;
  e.setText("abc abc abc abc");
  // Columns 4 to 11 cover the second and third "abc". Find lands at 4, FindAgain at 8, and the one
  // at 12 lies beyond the end.
  e.setSelection(0, 4, 0, 11);  // "abc abc"
  TScriptSearchOptions o{"abc"};
  o.selectedOnly = true;
  ASSERT_TRUE(e.Find(o));
  int l1, i1, l2, i2;
  e.getSelection(&l1, &i1, &l2, &i2);
  EXPECT_EQ(i1, 4);
  ASSERT_TRUE(e.FindAgain(o));
  e.getSelection(&l1, &i1, &l2, &i2);
  EXPECT_EQ(i1, 8);
  EXPECT_FALSE(e.FindAgain(o));  // the fourth "abc" lies outside the selection
}

TEST_F(PatternDesignerPartsTest, SearchCommandRemembersTextAndOptionsForTheProcess) {
  ScriptEditor e;
  e.setText("one two one two one");
  // The search memory is empty after TearDown, so there is nothing to repeat.
  EXPECT_FALSE(RunSearchAgainCommand(e));  // nothing searched yet
  // The callback stands in for the dialog. Returning false acts as leaving it, so the command
  // returns false and the memory records no search.
  bool cancelled = RunSearchCommand(e, [](TScriptSearchDialog&) { return false; });
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(ScriptSearchMemory().searched);

  // The callback fills the dialog and returns true as if confirmed. The case-sensitive search
  // finds the first "two" at 4, Search Again finds the next at 12, and a third attempt fails.
  ASSERT_TRUE(RunSearchCommand(e, [](TScriptSearchDialog& d) {
    d.TextCombo()->setEditText("two");
    d.findChild<QCheckBox*>("chCaseSensitive")->setChecked(true);
    return true;
  }));
  int l1, i1, l2, i2;
  e.getSelection(&l1, &i1, &l2, &i2);
  EXPECT_EQ(i1, 4);
  ASSERT_TRUE(RunSearchAgainCommand(e));
  e.getSelection(&l1, &i1, &l2, &i2);
  EXPECT_EQ(i1, 12);
  EXPECT_FALSE(RunSearchAgainCommand(e));  // past the last one: beep and collapse

  // Another editor's dialog opens with what was chosen last.
  ScriptEditor other;
  // The dialog is filled from the process-wide memory: the last text heads the history combo, case
  // sensitivity stays checked and backwards stays unchecked.
  RunSearchCommand(other, [](TScriptSearchDialog& d) {
    EXPECT_EQ(d.TextCombo()->currentText(), "two");
    EXPECT_EQ(d.TextCombo()->itemText(0), "two");
    EXPECT_TRUE(d.findChild<QCheckBox*>("chCaseSensitive")->isChecked());
    EXPECT_FALSE(d.findChild<QCheckBox*>("chBackwards")->isChecked());
    return false;
  });
}

// ---- field dialog ------------------------------------------------------------------------

TEST_F(PatternDesignerPartsTest, FieldDialogRefusesEmptyNameThenEmptyTypeWithHints) {
  TVarRecForm d;
  EXPECT_EQ(d.windowTitle(), "Record variable");
  EXPECT_EQ(d.FieldType(), "");
  EXPECT_TRUE(d.NullBox()->isChecked());
  EXPECT_EQ(d.ValueEditor(), nullptr);
  d.show();
  // With no name entered, the dialog is not accepted and the shared hint window shows the message.
  d.btOkClick();
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_TRUE(ErrorHintWindow().isVisible());
  EXPECT_EQ(ErrorHintWindow().text(), "Can not be empty");
  // On the offscreen platform no widget may hold focus, so either outcome is accepted.
  EXPECT_TRUE(d.NameEdit()->hasFocus() || !QApplication::focusWidget());
  // The hint's first position is kept to show that the next refusal points at a different control.
  const int nameHintTop = ErrorHintWindow().y();

  d.SetFieldName("Count");
  d.btOkClick();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(ErrorHintWindow().text(), "Can not be empty");
  EXPECT_GT(ErrorHintWindow().y(), nameHintTop);  // now under the type combo

  // Once name and type are both filled, btOkClick accepts.
  d.SetFieldType("Integer");
  d.btOkClick();
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(PatternDesignerPartsTest, FieldDialogShowsTheEditorOfTheTypeAndReadsItsValue) {
  struct Case {
    const char* type;
    const char* editor;
    std::function<void(QWidget*)> edit;
    rtl::Variant expected;
  };
  // Each row pairs a type with the objectName of the editor it shows, an edit as a user would make
  // it, and the Variant expected back. "Int64" shares the spin box of "Integer" and yields an
  // int32_t Variant.
  const std::vector<Case> cases = {
      {"String", "edStrWhat", [](QWidget* w) { QTest::keyClicks(w, "abc"); }, rtl::Variant(u"abc")},
      {"Password", "edStrWhat", [](QWidget* w) { QTest::keyClicks(w, "pw"); }, rtl::Variant(u"pw")},
      {"Integer", "edNumWhat", [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(-42); }, rtl::Variant(int32_t(-42))},
      {"Int64", "edNumWhat", [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(7); }, rtl::Variant(int32_t(7))},
      {"Double", "edFltWhat", [](QWidget* w) { static_cast<QDoubleSpinBox*>(w)->setValue(2.5); }, rtl::Variant(2.5)},
      {"Boolean", "cbBoolWhat", [](QWidget* w) { static_cast<QComboBox*>(w)->setCurrentIndex(1); }, rtl::Variant(true)},
      {"TDateTime", "edDateWhat", [](QWidget* w) { static_cast<QDateEdit*>(w)->setDate(QDate(2000, 1, 1)); },
       rtl::Variant::FromDate(36526)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TVarRecForm d;
    d.SetFieldType(c.type);
    ASSERT_NE(d.ValueEditor(), nullptr);
    EXPECT_EQ(d.ValueEditor()->objectName(), c.editor);
    EXPECT_TRUE(d.GetDefaultValue().IsEmpty());  // "Null" is still checked
    c.edit(d.ValueEditor());
    EXPECT_FALSE(d.NullBox()->isChecked());  // editing the value unchecks it
    EXPECT_EQ(d.GetDefaultValue(), c.expected);
    // and the value comes back through SetDefaultValue
    TVarRecForm again;
    // A second dialog is filled through SetDefaultValue to check that a value round-trips and that
    // doing so unchecks "Null".
    again.SetFieldType(c.type);
    again.SetDefaultValue(c.expected);
    EXPECT_FALSE(again.NullBox()->isChecked());
    EXPECT_EQ(again.GetDefaultValue(), c.expected);
  }
  TVarRecForm d;
  d.SetFieldType("Integer");
  d.SetDefaultValue(rtl::Variant(int32_t(3)));
  // An empty Variant after a value checks "Null" again, and GetDefaultValue then reports empty.
  d.SetDefaultValue(rtl::Variant());
  EXPECT_TRUE(d.NullBox()->isChecked());
  EXPECT_TRUE(d.GetDefaultValue().IsEmpty());
}

// ---- function dialog ----------------------------------------------------------------------

TEST_F(PatternDesignerPartsTest, FunctionDialogRefusesEmptyFieldsInOrder) {
  // The dialog is built with the group names that fill its group combo.
  TFuncForm d({"Files", "Text"});
  EXPECT_EQ(d.windowTitle(), "Function");
  d.show();
  struct Step {
    std::function<void()> fill;
    const char* hint;
  };
  // Each step fills one more field. The refusals come in a fixed order: function name, Pascal
  // name, then Pascal type.
  const std::vector<Step> steps = {
      {[] {}, "Func name can not be empty"},
      {[&] { d.NameEdit()->setText("Copy file"); }, "Pas name can not be empty"},
      {[&] { d.PasNameEdit()->setText("CopyFile(Src, Dst: String)"); }, "Pas type can not be empty"},
  };
  for (const Step& s : steps) {
    s.fill();
    d.btOkClick();
    // The check is NE Accepted, not EQ Rejected, because result() has not been set before the
    // first close.
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(ErrorHintWindow().text().toStdString(), s.hint);
  }
  d.PasTypeCombo()->setEditText("Boolean");
  d.btOkClick();
  EXPECT_EQ(d.result(), QDialog::Accepted);

  d.GroupCombo()->setEditText("Files");
  // DeleteGroup removes the group whose text stands in the combo, so of the two groups only "Text"
  // is left.
  d.DeleteGroup();
  EXPECT_EQ(d.GroupCombo()->count(), 1);
  EXPECT_EQ(d.GroupCombo()->itemText(0), "Text");
}

}  // namespace
