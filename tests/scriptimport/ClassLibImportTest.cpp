// Check: the class library's control, standard-control, form and
// extra-control imports reach headless controls: every declared property
// loads and reads and writes its object, values cross both ways, the pack's
// controls are seen through the bases, events with var and set parameters
// reach script handlers and give back what the handler set, forms show and
// close with modal results, and refused operations are script errors.
#include "scriptimport/uPSI_ElEdits.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"

#include "controls/ElEdits.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include "ControlImportFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace controls;
using namespace scriptimport;

namespace {

// The fixture adds the pack's themed-control and edit units after the fixture's base plug-ins.
struct ClassLibFixture : ControlImportFixture {
  TPSImport_ElXPThemedControl themed;
  TPSImport_ElEdits edits;
  void SetUp() override {
    Attach({&themed, &edits});
    // The application object, as a host hands it to its form scripts.
    auto formScriptCompile = engine.OnCompile;
    engine.OnCompile = [formScriptCompile](script::Engine& e) {
      formScriptCompile(e);
      e.DeclareAndBind("function App: TApplication;", [](script::NativeCall& c) {
        // The application object crosses as the integer value of its handle. This is the same way
        // Form hands over the fixture's owner.
        c.RetI(int64_t(Application().ObjectHandle().Value()));
      });
    };
  }
  // This returns "" on success and the run error's text otherwise. A compile failure is prefixed
  // with "compile: ", so it cannot be mistaken for the expected run error.
  std::string RunError(const std::string& text) {
    if (!Compile(text)) return "compile: " + Messages();
    if (engine.Execute()) return "";
    return engine.Error().text;
  }
};

}  // namespace

TEST_F(ClassLibFixture, EveryDeclaredPropertyLoadsAndCrossesOnAHeadlessControl) {
  struct Case {
    const char* scriptClass;
    std::function<classes::TComponent*(classes::TComponent*)> make;
    std::vector<const char*> readWrite;
    std::vector<const char*> readOnly;
  };
  // The typed null pointer only carries the class type. The returned factory builds a T owned by
  // the given owner.
  auto of = [](auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    return [](classes::TComponent* owner) -> classes::TComponent* { return new T(owner); };
  };
  // Each member read and written back with its own value: a binding whose
  // native signature differs from its declaration, or a published property
  // the class does not publish, refuses the load ("Cannot Import ...").
  const std::vector<Case> cases = {
      {"TControl", of((TButton*)nullptr),
       {"Left", "Top", "Width", "Height", "ClientWidth", "ClientHeight", "Visible", "Enabled", "Hint", "ShowHint",
        "ParentShowHint", "Align", "Anchors", "Parent", "Color", "Font", "ParentColor", "ParentFont", "Cursor",
        "DragCursor", "DragMode", "PopupMenu", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag",
        "OnStartDrag"},
       {}},
      {"TWinControl", of((TEdit*)nullptr),
       {"TabOrder", "TabStop", "Ctl3D", "ParentCtl3D", "OnEnter", "OnExit", "OnKeyPress"},
       {"ControlCount"}},
      {"TLabel", of((TLabel*)nullptr),
       {"Alignment", "AutoSize", "Layout", "Transparent", "WordWrap", "Caption", "OnMouseDown", "OnMouseMove",
        "OnMouseUp"},
       {}},
      {"TEdit", of((TEdit*)nullptr),
       {"Text", "ReadOnly", "MaxLength", "CharCase", "AutoSelect", "BorderStyle", "OnChange", "PasswordChar",
        "OnKeyDown", "OnKeyUp", "OnMouseDown"},
       {}},
      {"TMemo", of((TMemo*)nullptr),
       {"Lines", "ScrollBars", "WordWrap", "WantReturns", "WantTabs", "Alignment", "OnKeyDown"},
       {}},
      {"TButton", of((TButton*)nullptr), {"Caption", "Cancel", "Default", "ModalResult", "OnMouseDown", "OnKeyUp"}, {}},
      {"TCheckBox", of((TCheckBox*)nullptr), {"State", "Checked", "AllowGrayed", "Alignment", "Caption", "OnMouseUp"}, {}},
      {"TRadioButton", of((TRadioButton*)nullptr), {"Caption", "Checked", "Alignment", "OnKeyDown"}, {}},
      {"TComboBox", of((TComboBox*)nullptr),
       {"Items", "ItemIndex", "Text", "Style", "Sorted", "DropDownCount", "OnChange", "OnSelect", "OnDropDown",
        "OnCloseUp", "OnKeyDown"},
       {}},
      {"TGroupBox", of((TGroupBox*)nullptr), {"Caption", "OnMouseDown"}, {}},
      {"TForm", of((TForm*)nullptr),
       {"ModalResult", "BorderStyle", "Position", "KeyPreview", "OnCreate", "OnDestroy", "OnShow", "OnHide",
        "OnActivate", "OnDeactivate", "OnClose", "OnCloseQuery", "Caption", "OnKeyDown", "OnMouseDown"},
       {}},
      {"TBevel", of((TBevel*)nullptr), {"Shape", "Style"}, {}},
      {"TPanel", of((TPanel*)nullptr),
       {"Alignment", "BevelInner", "BevelOuter", "BevelWidth", "BorderWidth", "BorderStyle", "Caption",
        "OnMouseDown"},
       {}},
      {"TRadioGroup", of((TRadioGroup*)nullptr), {"Items", "ItemIndex", "Columns", "Caption"}, {}},
      {"TTimer", of((TTimer*)nullptr), {"Enabled", "Interval", "OnTimer"}, {}},
      {"TListBox", of((TListBox*)nullptr),
       {"Items", "ItemIndex", "MultiSelect", "ExtendedSelect", "Sorted", "TopIndex", "Columns", "IntegralHeight",
        "ItemHeight", "Style", "BorderStyle", "OnKeyDown", "OnMouseUp"},
       {"SelCount"}},
      {"TScrollBar", of((TScrollBar*)nullptr),
       {"Kind", "Min", "Max", "Position", "SmallChange", "LargeChange", "PageSize", "OnChange", "OnScroll",
        "OnKeyDown"},
       {}},
      {"TShape", of((TShape*)nullptr), {"Shape", "Pen", "Brush", "OnMouseDown"}, {}},
      {"TImage", of((TImage*)nullptr),
       {"Picture", "AutoSize", "Center", "Stretch", "Transparent", "OnMouseMove"},
       {"Canvas"}},
      {"TPaintBox", of((TPaintBox*)nullptr), {"OnPaint", "OnMouseUp"}, {"Canvas"}},
      {"TPage", of((TPage*)nullptr), {"Caption", "OnMouseDown"}, {}},
      {"TNotebook", of((TNotebook*)nullptr), {"Pages", "PageIndex", "ActivePage", "OnPageChanged", "OnMouseDown"}, {}},
      {"THeader", of((THeader*)nullptr), {"Sections", "AllowResize", "BorderStyle", "OnSizing", "OnSized"}, {}},
  };
  // For each class, a fresh probe object is owned by the fixture's form and named Probe so
  // FindComponent finds it. It is deleted before the next case makes its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scriptClass);
    classes::TComponent* object = c.make(&form);
    object->SetName(u"Probe");
    std::string text = std::string("var O: ") + c.scriptClass + ";\nbegin\n  O := " + c.scriptClass +
                       "(Form.FindComponent('Probe'));\n";
    // Each read-write member is assigned from itself, for example "O.Left := O.Left;". Events are
    // included, so both the getter and the setter of every member are called.
    for (const char* p : c.readWrite) text += std::string("  O.") + p + " := O." + p + ";\n";
    // Each read-only member is compared with itself and logs its name. The log size must therefore
    // equal the number of read-only members.
    for (const char* p : c.readOnly) text += std::string("  if O.") + p + " = O." + p + " then Log('" + p + "');\n";
    text += "end.";
    log.clear();
    // A compile refusal such as "Cannot Import ..." fails the test through RunScript, with the
    // compiler messages attached.
    RunScript(text);
    EXPECT_EQ(log.size(), c.readOnly.size());
    delete object;
  }
  // And the application object's.
  log.clear();
  // App's Title is read and written back the same way. Terminated must still be false.
  RunScript("begin App.Title := App.Title; if not App.Terminated then Log('running'); end.");
  EXPECT_EQ(log, std::vector<std::string>{"running"});
}

TEST_F(ClassLibFixture, ControlValuesCrossBothWays) {
  auto* panel = Add<TPanel>(u"Panel");
  auto* edit = Add<TEdit>(u"Edit");
  auto* memo = Add<TMemo>(u"Memo");
  auto* label = Add<TLabel>(u"Label");
  auto* bevel = Add<TBevel>(u"Bevel");
  // The edit is parented before the label, so it is Controls[0] and the panel's ControlCount
  // starts at 2.
  edit->SetParent(panel);
  label->SetParent(panel);
  // This text crosses into the script and comes back in the log as its UTF-8 bytes.
  edit->SetText(u"caf\u00e9");
  RunScript(R"(
var P: TPanel; E: TEdit; M: TMemo; L: TLabel; B: TBevel;
procedure Changed(Sender: TObject);
begin
  Log('changed to ' + TEdit(Sender).Text);
end;
begin
  P := TPanel(Form.FindComponent('Panel'));
  E := TEdit(Form.FindComponent('Edit'));
  M := TMemo(Form.FindComponent('Memo'));
  L := TLabel(Form.FindComponent('Label'));
  B := TBevel(Form.FindComponent('Bevel'));
  Log(E.Text + ' in ' + P.Name + ' of ' + IntToStr(P.ControlCount) + ', first ' + P.Controls[0].Name);
  E.SetBounds(4, 5, 120, 21);
  E.ClientHeight := 23;
  E.Hint := 'Your name';
  E.Align := alTop;
  E.Anchors := [akLeft, akRight];
  E.Font.Style := [fsBold];
  E.Color := clYellow;
  E.MaxLength := 6;
  E.CharCase := ecUpperCase;
  E.OnChange := @Changed;
  E.Text := 'abcdefgh';
  E.BorderStyle := bsNone;
  L.Caption := 'Name:';
  L.Parent := nil;
  M.Lines.Add('one');
  M.Lines.Add('two');
  M.ScrollBars := ssVertical;
  P.Caption := 'Box';
  P.BevelOuter := bvLowered;
  P.Alignment := taLeftJustify;
  B.Shape := bsTopLine;
  B.Style := bsRaised;
  if akRight in E.Anchors then Log('anchored ' + IntToStr(E.Left) + ',' + IntToStr(E.Height));
end.)");
  // MaxLength 6 and upper-case CharCase turn 'abcdefgh' into 'ABCDEF', and the OnChange handler
  // logs that text. The last line shows Left 1 because Align alTop overrides SetBounds' 4.
  EXPECT_EQ(log, (std::vector<std::string>{"caf\xc3\xa9 in Panel of 2, first Edit", "changed to ABCDEF",
                                           "anchored 1,23"}));
  EXPECT_EQ(edit->Text(), u"ABCDEF");
  // Aligned to the top, the edit fills the panel's width inside its bevel.
  EXPECT_EQ(edit->Left(), 1);
  // Aligned to the top, the edit is inset one pixel on each side, so its width is the panel's
  // width minus 2.
  EXPECT_EQ(edit->Width(), panel->Width() - 2);
  EXPECT_EQ(edit->Height(), 23);
  EXPECT_EQ(edit->Hint(), u"Your name");
  EXPECT_EQ(edit->Align(), alTop);
  EXPECT_EQ(edit->Anchors(), (TAnchors{akLeft, akRight}));
  EXPECT_TRUE(edit->Font()->Style().Contains(classes::fsBold));
  EXPECT_EQ(edit->Color(), classes::clYellow);
  // bsNone reads back as 0.
  EXPECT_EQ(edit->BorderStyle(), 0);
  EXPECT_EQ(label->Caption(), u"Name:");
  EXPECT_EQ(label->Parent(), nullptr);
  // Setting the label's parent to nil removes it from the panel, leaving only the edit.
  EXPECT_EQ(panel->ControlCount(), 1);
  ASSERT_EQ(memo->Lines()->Count(), 2);
  EXPECT_EQ(memo->Lines()->Strings(1), "two");
  EXPECT_EQ(memo->ScrollBars(), ssVertical);
  EXPECT_EQ(panel->Caption(), u"Box");
  EXPECT_EQ(panel->BevelOuter(), bvLowered);
  EXPECT_EQ(panel->Alignment(), taLeftJustify);
  EXPECT_EQ(bevel->Shape(), bsTopLine);
  EXPECT_EQ(bevel->Style(), bsRaised);
}

TEST_F(ClassLibFixture, ChoicesCrossBothWays) {
  auto* check = Add<TCheckBox>(u"Check");
  auto* radio = Add<TRadioButton>(u"Radio");
  auto* combo = Add<TComboBox>(u"Combo");
  auto* group = Add<TRadioGroup>(u"Group");
  // The list texts are split at CRLF into three and two items.
  combo->Items()->SetText("red\r\ngreen\r\nblue");
  group->Items()->SetText("small\r\nlarge");
  RunScript(R"(
var K: TCheckBox; R: TRadioButton; C: TComboBox; G: TRadioGroup;
procedure Clicked(Sender: TObject);
begin
  Log('click ' + TComponent(Sender).Name);
end;
begin
  K := TCheckBox(Form.FindComponent('Check'));
  R := TRadioButton(Form.FindComponent('Radio'));
  C := TComboBox(Form.FindComponent('Combo'));
  G := TRadioGroup(Form.FindComponent('Group'));
  K.OnClick := @Clicked;
  K.AllowGrayed := True;
  K.State := cbGrayed;
  if not K.Checked then Log('grayed is not checked');
  K.Alignment := taLeftJustify;
  R.Checked := True;
  C.ItemIndex := 2;
  Log(C.Text + ' of ' + IntToStr(C.Items.Count));
  C.Text := 'green';
  Log(IntToStr(C.ItemIndex));
  C.Style := csDropDownList;
  G.Columns := 2;
  G.ItemIndex := 1;
  Log(G.Items[G.ItemIndex]);
end.)");
  // The OnClick log comes first: setting State to cbGrayed fires the click. C.ItemIndex 2 picks
  // blue of three items. Setting Text to 'green' moves ItemIndex to 1, and G.ItemIndex 1 reads
  // 'large'.
  EXPECT_EQ(log, (std::vector<std::string>{"click Check", "grayed is not checked", "blue of 3", "1", "large"}));
  EXPECT_EQ(check->State(), cbGrayed);
  // taLeftJustify reads back as 0.
  EXPECT_EQ(check->Alignment(), 0);
  EXPECT_TRUE(radio->Checked());
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Style(), csDropDownList);
  EXPECT_EQ(group->Columns(), 2);
  EXPECT_EQ(group->ItemIndex(), 1);
}

// The pack's controls are TControl and TWinControl descendants: a script
// handles them through the bases.
TEST_F(ClassLibFixture, PackControlsAreSeenThroughTheBases) {
  auto* panel = Add<TPanel>(u"Panel");
  auto* edit = Add<TElEdit>(u"Ed");
  RunScript(R"(
var C: TControl; W: TWinControl; I: Integer;
begin
  C := TControl(Form.FindComponent('Ed'));
  C.Left := 12;
  C.Visible := False;
  C.Parent := TWinControl(Form.FindComponent('Panel'));
  if C is TWinControl then
  begin
    W := C as TWinControl;
    W.TabOrder := 3;
  end;
  TElEdit(C).Text := 'through the base';
  for I := 0 to C.Parent.ControlCount - 1 do Log(C.Parent.Controls[I].ClassName);
  if not (C is TButton) then Log('no button');
end.)");
  // The panel holds only the pack's edit, so a single class name is logged. The 'is TButton' test
  // is false.
  EXPECT_EQ(log, (std::vector<std::string>{"TElEdit", "no button"}));
  EXPECT_EQ(edit->Left(), 12);
  EXPECT_FALSE(edit->Visible());
  EXPECT_EQ(edit->Parent(), panel);
  // Tab order 3 is clamped to 0 because the edit is the panel's only windowed control.
  EXPECT_EQ(edit->TabOrder(), 0);  // the panel's only windowed control: 3 is kept within its tab list
  EXPECT_EQ(edit->Text(), u"through the base");
}

TEST_F(ClassLibFixture, EventsGiveBackWhatTheHandlerSet) {
  auto* edit = Add<TEdit>(u"Edit");
  auto* button = Add<TButton>(u"Button");
  auto* dialog = Add<TForm>(u"Dialog");
  RunScript(R"(
procedure KeyPressed(Sender: TObject; var Key: Char);
begin
  if Key = 'a' then Key := 'A';
end;
procedure KeyDown(Sender: TObject; var Key: Word; Shift: TShiftState);
begin
  if ssCtrl in Shift then Key := 0;
end;
procedure MouseDown(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);
begin
  if (Button = mbRight) and (ssShift in Shift) then Log('right+shift at ' + IntToStr(X) + ',' + IntToStr(Y));
end;
procedure CloseQuery(Sender: TObject; var CanClose: Boolean);
begin
  CanClose := TForm(Sender).Caption = 'done';
  Log('asked');
end;
procedure Closing(Sender: TObject; var Action: TCloseAction);
begin
  Action := caNone;
end;
begin
  TEdit(Form.FindComponent('Edit')).OnKeyPress := @KeyPressed;
  TEdit(Form.FindComponent('Edit')).OnKeyDown := @KeyDown;
  TButton(Form.FindComponent('Button')).OnMouseDown := @MouseDown;
  TForm(Form.FindComponent('Dialog')).OnCloseQuery := @CloseQuery;
  TForm(Form.FindComponent('Dialog')).OnClose := @Closing;
end.)");
  char key = 'a';
  // The events are fired from the host side after the script has assigned its handlers. Each var
  // parameter comes back holding what the handler set: 'a' becomes 'A'.
  edit->OnKeyPress(edit, key);
  EXPECT_EQ(key, 'A');
  uint16_t code = 65;
  // Ctrl makes the handler zero the key code. With only Shift held, 66 is returned unchanged.
  edit->OnKeyDown(edit, code, TShiftState{ssCtrl});
  EXPECT_EQ(code, 0);
  code = 66;
  edit->OnKeyDown(edit, code, TShiftState{ssShift});
  EXPECT_EQ(code, 66);
  // Only the right button with Shift held logs. The left-button call adds nothing.
  button->OnMouseDown(button, mbRight, TShiftState{ssShift, ssLeft}, 7, 9);
  button->OnMouseDown(button, mbLeft, TShiftState{ssShift}, 1, 1);
  // CanClose is true only when the caption is 'done'. The first query refuses and the second,
  // after SetCaption, allows.
  EXPECT_FALSE(dialog->CloseQuery());
  dialog->SetCaption(u"done");
  EXPECT_TRUE(dialog->CloseQuery());
  dialog->Show();
  // Close asks CloseQuery again, which produces the third "asked". OnClose then answers caNone, so
  // the form stays visible.
  dialog->Close();  // OnClose answers caNone: the form stays
  EXPECT_TRUE(dialog->Visible());
  EXPECT_EQ(log, (std::vector<std::string>{"right+shift at 7,9", "asked", "asked", "asked"}));
}

TEST_F(ClassLibFixture, FormsShowModallyAndCloseWithTheResultAScriptGives) {
  auto* dialog = Add<TForm>(u"Dialog");
  // The OK button is owned by the dialog, not the fixture's form. The script finds it with the
  // dialog's FindComponent.
  auto* ok = new TButton(dialog);
  ok->SetName(u"OkButton");
  ok->SetParent(dialog);
  // The first ShowModal fires OnShow. That handler clicks OK, whose ModalResult mrYesToAll ends
  // the modal loop with that value. The second ShowModal has no OnShow, so nothing answers it.
  RunScript(R"(
var F: TForm; R: Integer;
procedure Shown(Sender: TObject);
begin
  Log('shown ' + TForm(Sender).Caption);
  TButton(TForm(Sender).FindComponent('OkButton')).Click;
end;
begin
  F := TForm(Form.FindComponent('Dialog'));
  F.Caption := 'Options';
  F.BorderStyle := bsDialog;
  F.Position := poScreenCenter;
  F.OnShow := @Shown;
  TButton(F.FindComponent('OkButton')).ModalResult := mrYesToAll;
  R := F.ShowModal;
  if R = mrYesToAll then Log('yes to all');
  F.OnShow := nil;
  R := F.ShowModal;
  if R = mrCancel then Log('closed');
end.)");
  // Headless, no user answers: the second ShowModal ends as if closed.
  EXPECT_EQ(log, (std::vector<std::string>{"shown Options", "yes to all", "closed"}));
  // Enumeration properties set by the script are read back natively.
  EXPECT_EQ(dialog->BorderStyle(), bsDialog);
  EXPECT_EQ(dialog->Position(), poScreenCenter);
}

// Headless no form ever gets a window, so its flag says whether it is
// shown: setting Visible again fires no second OnShow.
TEST_F(ClassLibFixture, VisibleShowsAHeadlessFormOnce) {
  auto* dialog = Add<TForm>(u"Dialog");
  RunScript(R"(
var F: TForm;
procedure Shown(Sender: TObject); begin Log('shown'); end;
procedure Hidden(Sender: TObject); begin Log('hidden'); end;
begin
  F := TForm(Form.FindComponent('Dialog'));
  F.OnShow := @Shown;
  F.OnHide := @Hidden;
  F.Visible := True;
  F.Visible := True;
  if F.Visible then Log('visible');
  F.Visible := False;
  F.Visible := False;
end.)");
  // The repeated True and False writes add no lines: one "shown" and one "hidden" in all.
  EXPECT_EQ(log, (std::vector<std::string>{"shown", "visible", "hidden"}));
  EXPECT_FALSE(dialog->Visible());
}

TEST_F(ClassLibFixture, RefusedOperationsAreScriptErrors) {
  Add<TEdit>(u"Edit");
  Add<TComboBox>(u"Combo");
  Add<TPanel>(u"Panel");
  struct Case {
    const char* statement;
    const char* error;
  };
  // Each statement runs alone between begin and end. The expected text is the run error's message,
  // and an unexpected success shows as "".
  for (const Case& c : std::vector<Case>{
           // Not on a form: nothing can take the focus.
           {"TEdit(Form.FindComponent('Edit')).SetFocus;", "Cannot focus a disabled or invisible window"},
           {"Log(TPanel(Form.FindComponent('Panel')).Controls[0].Name);", "List index out of bounds (0)"},
           {"TComboBox(Form.FindComponent('Combo')).ItemIndex := 3;", "List index out of bounds (3)"},
           {"TPanel(Form.FindComponent('Panel')).Parent := TPanel(Form.FindComponent('Panel'));",
            "Control 'Panel' cannot be its own parent"},
           {"(Form.FindComponent('Edit') as TButton).Click;", "Invalid class typecast"},
       }) {
    SCOPED_TRACE(c.statement);
    // The fixture's components persist across iterations. Only the script changes.
    EXPECT_EQ(RunError(std::string("begin ") + c.statement + " end."), c.error);
  }
}

// The control units declare every member they list: a type text the
// compiler cannot read would drop the member without a word.
TEST(ClassLibDeclarations, EveryRowIsDeclared) {
  // This engine is built without the fixture, holding only the standard import, the three
  // class-library plug-ins and the ExtCtrls import events.
  script::Engine engine;
  script::TIFPS3CE_Std std;
  TIFPS3CE_Controls controlBases;
  TIFPS3CE_StdCtrls standardControls;
  TIFPS3CE_Forms forms;
  engine.Plugins = {&std, &controlBases, &standardControls, &forms};
  engine.OnCompImport = [](script::Engine& e) { DeclareImport_ExtCtrls(e); };
  engine.OnExecImport = [](script::Engine& e) { BindImport_ExtCtrls(e.ClassImporter()); };
  engine.Script = "begin end.";
  ASSERT_TRUE(engine.Compile());
  // DeclareFailures lists each declaration the compiler could not read. Any entry names a member
  // that scripts would silently lack.
  EXPECT_EQ(engine.DeclareFailures(), std::vector<std::string>{});
}

// The list, scroll bar, notebook and header members a form script uses,
// with their events: a scroll handler's var position comes back, and an
// indexed property reads and writes by index.
TEST_F(ClassLibFixture, ListsBarsPagesAndHeadersCrossBothWays) {
  auto* list = Add<TListBox>(u"List");
  auto* bar = Add<TScrollBar>(u"Bar");
  auto* book = Add<TNotebook>(u"Book");
  auto* header = Add<THeader>(u"Header");
  auto* shape = Add<TShape>(u"Shape");
  // SetParams(5, 0, 40) sets position 5, min 0 and max 40. Selecting items 0 and 2 makes SelCount
  // 2. ActivePage 'Details' is the second page, so PageIndex is 1.
  RunScript(R"(
var L: TListBox; S: TScrollBar; N: TNotebook; H: THeader; Sh: TShape;
procedure Scrolled(Sender: TObject; ScrollCode: TScrollCode; var ScrollPos: Integer);
begin
  Log('scroll ' + IntToStr(ScrollPos));
  ScrollPos := ScrollPos div 2;
end;
procedure Sized(Sender: TObject; ASection, AWidth: Integer);
begin
  Log('sized ' + IntToStr(ASection) + ' ' + IntToStr(AWidth));
end;
begin
  L := TListBox(Form.FindComponent('List'));
  L.Items.Add('one');
  L.Items.Add('two');
  L.Items.Add('three');
  L.MultiSelect := True;
  L.Selected[0] := True;
  L.Selected[2] := True;
  Log('marked ' + IntToStr(L.SelCount));
  S := TScrollBar(Form.FindComponent('Bar'));
  S.SetParams(5, 0, 40);
  S.OnScroll := @Scrolled;
  N := TNotebook(Form.FindComponent('Book'));
  N.Pages.Add('Intro');
  N.Pages.Add('Details');
  N.ActivePage := 'Details';
  Log('page ' + IntToStr(N.PageIndex) + ' ' + N.ActivePage);
  H := THeader(Form.FindComponent('Header'));
  H.Sections.Add('Name');
  H.SectionWidth[0] := 90;
  H.OnSized := @Sized;
  Log('width ' + IntToStr(H.SectionWidth[0]));
  Sh := TShape(Form.FindComponent('Shape'));
  Sh.Shape := stCircle;
  Sh.Brush.Color := clRed;
end.)");
  // A host-side scroll to 30 reaches the script handler, which logs 30 and halves the var
  // position. The bar therefore ends at 15.
  bar->UserScroll(scTrack, 30);
  // A user resize of section 0 to 60 fires OnSized with 0 and 60. It overrides the script's width
  // of 90.
  header->UserSizeSection(0, 60, true);
  EXPECT_EQ(log, (std::vector<std::string>{"marked 2", "page 1 Details", "width 90", "scroll 30", "sized 0 60"}));
  EXPECT_TRUE(list->Selected(2));
  EXPECT_FALSE(list->Selected(1));
  EXPECT_EQ(bar->Max(), 40);
  EXPECT_EQ(bar->Position(), 15);
  EXPECT_EQ(book->PageCount(), 2);
  EXPECT_EQ(book->PageIndex(), 1);
  EXPECT_EQ(header->SectionWidth(0), 60);
  EXPECT_EQ(shape->Shape(), stCircle);
  EXPECT_EQ(shape->Brush()->Color(), classes::clRed);
}
