// Check: a form script drives a test form through the pack's control imports: its OnShow handler fills an edit, reads a combo item, and a check box's OnClick closes the modal form with a result.
#include "scriptimport/uPSI_ElBtnCtl.h"
#include "scriptimport/uPSI_ElBtnEdit.h"
#include "scriptimport/uPSI_ElCheckCtl.h"
#include "scriptimport/uPSI_ElCombos.h"
#include "scriptimport/uPSI_ElEdits.h"
#include "scriptimport/uPSI_ElXPThemedControl.h"

#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/Forms.h"

#include "ControlImportFixture.h"

#include <gtest/gtest.h>

using namespace controls;
using namespace scriptimport;

namespace {

struct FormScriptFixture : ControlImportFixture {
  TPSImport_ElXPThemedControl themed;
  TPSImport_ElEdits edits;
  TPSImport_ElBtnCtl buttons;
  TPSImport_ElCheckCtl checks;
  TPSImport_ElBtnEdit buttonEdits;
  TPSImport_ElCombos combos;
  TForm* dialog = nullptr;

  void SetUp() override {
    Attach({&themed, &edits, &buttons, &checks, &buttonEdits, &combos});
    dialog = Add<TForm>(u"Dialog");
  }
  template <class C>
  C* AddToDialog(const char16_t* name) {
    auto* c = new C(dialog);
    c->SetName(name);
    c->SetParent(dialog);
    return c;
  }
};

}  // namespace

TEST_F(FormScriptFixture, ScriptFillsTheFormAndClosesItWithAModalResult) {
  auto* edit = AddToDialog<TElEdit>(u"NameEdit");
  auto* combo = AddToDialog<TElComboBox>(u"Choice");
  combo->Items()->SetText(u"first\r\nsec\u00f6nd\r\nthird");
  auto* box = AddToDialog<TElCheckBox>(u"Agree");
  RunScript(R"(
var Dlg: TForm;
procedure AgreeClicked(Sender: TObject);
begin
  if TElCheckBox(Sender).Checked then Dlg.ModalResult := 1 else Dlg.ModalResult := 2;
end;
procedure Shown(Sender: TObject);
var E: TElEdit; C: TElComboBox;
begin
  E := TElEdit(Dlg.FindComponent('NameEdit'));
  C := TElComboBox(Dlg.FindComponent('Choice'));
  C.ItemIndex := 1;
  E.Text := 'picked ' + C.Items.Strings[C.ItemIndex];
  Log(E.Text + ' of ' + IntToStr(C.Items.Count));
end;
begin
  Dlg := TForm(Form.FindComponent('Dialog'));
  Dlg.OnShow := @Shown;
  TElCheckBox(Dlg.FindComponent('Agree')).OnClick := @AgreeClicked;
end.)");
  // The dialog is shown after the script's main body, as the designer
  // shows a parameter form; the user ticks the box while it is up.
  struct User {
    TNotifyEvent scriptShown;
    TElCheckBox* box;
    void Shown(classes::TObject* sender) {
      scriptShown(sender);
      box->Toggle();
    }
  } user{dialog->OnShow, box};
  ASSERT_NE(user.scriptShown.Method().Code, nullptr);
  dialog->OnShow = TNotifyEvent::Bind<&User::Shown>(&user);
  TModalResult result = dialog->ShowModal();
  EXPECT_EQ(log, (std::vector<std::string>{"picked sec\xc3\xb6nd of 3"}));
  EXPECT_EQ(edit->Text(), u"picked sec\u00f6nd");
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(result, 1);
}
