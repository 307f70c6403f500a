// Check: a form script shows a test form modally through the Qt controls
// (offscreen platform); the user's click on a button runs the script's
// OnClick handler, whose modal result ends the modal loop, and ShowModal
// gives it back to the script that is still running; a timer's ticks
// reach the script's handler from the same loop.
#include "controls/qt/QtControls.h"

#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include "classes/PropertyValues.h"

#include "ControlImportFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

using namespace controls;

namespace {

struct QtFormScriptFixture : ControlImportFixture {
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_scriptimport_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  void SetUp() override {
    qt::InstallQtControls();
    Attach({});
  }
  void TearDown() override { qt::UninstallQtControls(); }
};

}  // namespace

TEST_F(QtFormScriptFixture, OnClickHandlerEndsTheModalFormWithItsResult) {
  auto* dialog = new TForm(&form);
  dialog->SetName(u"Dialog");
  auto* edit = new TEdit(dialog);
  edit->SetName(u"NameEdit");
  edit->SetParent(dialog);
  edit->SetBounds(10, 10, 150, 21);
  auto* button = new TButton(dialog);
  button->SetName(u"Apply");
  button->SetParent(dialog);
  button->SetBounds(10, 40, 75, 25);

  // The user types and clicks once the modal loop runs.
  QString shownText;
  bool visibleWhileModal = false;
  QTimer::singleShot(0, qApp, [&] {
    auto* line = qobject_cast<QLineEdit*>(qt::WidgetOf(*edit));
    auto* push = qobject_cast<QPushButton*>(qt::WidgetOf(*button));
    if (line == nullptr || push == nullptr) {
      ADD_FAILURE() << "the dialog's controls have no widgets";
      dialog->SetModalResult(mrCancel);  // end the loop all the same
      return;
    }
    visibleWhileModal = qt::WidgetOf(*dialog)->isVisible();
    shownText = line->text();
    QTest::keyClicks(line, " Doe");
    QTest::mouseClick(push, Qt::LeftButton);
  });
  RunScript(R"(
var F: TForm; R: Integer;
procedure ApplyClicked(Sender: TObject);
var E: TEdit;
begin
  E := TEdit(F.FindComponent('NameEdit'));
  Log('clicked with ' + E.Text);
  if E.Text <> '' then F.ModalResult := mrOk else F.ModalResult := mrAbort;
end;
begin
  F := TForm(Form.FindComponent('Dialog'));
  F.Caption := 'Who are you?';
  TEdit(F.FindComponent('NameEdit')).Text := 'Jane';
  TButton(F.FindComponent('Apply')).OnClick := @ApplyClicked;
  R := F.ShowModal;
  if R = mrOk then Log('ok: ' + TEdit(F.FindComponent('NameEdit')).Text);
end.)");
  EXPECT_TRUE(visibleWhileModal);
  EXPECT_EQ(shownText, "Jane");
  EXPECT_EQ(log, (std::vector<std::string>{"clicked with Jane Doe", "ok: Jane Doe"}));
  EXPECT_EQ(dialog->ModalResult(), mrOk);
  EXPECT_FALSE(dialog->Visible());
}

TEST_F(QtFormScriptFixture, TimerTicksReachTheScriptWhileItsFormIsUp) {
  auto* dialog = new TForm(&form);
  dialog->SetName(u"Dialog");
  auto* timer = new TTimer(dialog);
  timer->SetName(u"Ticker");
  timer->SetEnabled(false);
  RunScript(R"(
var F: TForm; T: TTimer; Ticks: Integer;
procedure Ticked(Sender: TObject);
begin
  Ticks := Ticks + 1;
  if Ticks = 3 then
  begin
    TTimer(Sender).Enabled := False;
    F.ModalResult := mrOk;
  end;
end;
begin
  F := TForm(Form.FindComponent('Dialog'));
  T := TTimer(F.FindComponent('Ticker'));
  T.Interval := 5;
  T.OnTimer := @Ticked;
  T.Enabled := True;
  if F.ShowModal = mrOk then Log('ticked ' + IntToStr(Ticks));
end.)");
  EXPECT_EQ(log, std::vector<std::string>{"ticked 3"});
  EXPECT_FALSE(timer->Running());
}

// A form shown by setting its Visible gets its window and its OnShow, as
// Show gives them; set again it changes nothing, and cleared it hides the
// window with OnHide. A form read from its file marked visible has the
// flag and no window yet: setting Visible must still show it. The form
// behaves the same when the script holds it in a TControl variable.
TEST_F(QtFormScriptFixture, VisibleShowsAndHidesTheFormsWindow) {
  struct Case {
    const char* declared;
    const char* show;
    const char* hide;
  };
  const Case cases[] = {
      {"TForm", "F.Visible := True; F.Visible := True;", "F.Visible := False;"},
      {"TControl", "F.Visible := True; F.Visible := True;", "F.Visible := False;"},
      {"TControl", "F.Show;", "F.Hide;"},
  };
  const auto declare = engine.OnCompile;
  for (const Case& c : cases) {
    for (bool markedVisible : {false, true}) {
      SCOPED_TRACE(std::string(c.declared) + ": " + c.show +
                   (markedVisible ? " (marked visible before the script)" : " (hidden before the script)"));
      log.clear();
      auto* dialog = new TForm(&form);
      dialog->SetName(u"Dialog");
      // Through the published property, as reading the form's file sets it.
      classes::SetPropValue(*dialog, "Visible", markedVisible);
      engine.OnCompile = [&, declare](script::Engine& e) {
        declare(e);
        e.DeclareAndBind("function WindowShown: Boolean;", [&](script::NativeCall& call) {
          QWidget* window = qt::WidgetOf(*dialog);
          call.RetB(window != nullptr && window->isVisible());
        });
      };
      RunScript(std::string("var D: TForm; F: ") + c.declared + R"(;
procedure Shown(Sender: TObject); begin Log('shown'); end;
procedure Hidden(Sender: TObject); begin Log('hidden'); end;
begin
  D := TForm(Form.FindComponent('Dialog'));
  D.OnShow := @Shown;
  D.OnHide := @Hidden;
  F := D;
  )" + c.show + R"(
  if F.Visible and WindowShown then Log('window shown');
  )" + c.hide + R"(
  if not F.Visible and not WindowShown then Log('window hidden');
end.)");
      EXPECT_EQ(log, (std::vector<std::string>{"shown", "window shown", "hidden", "window hidden"}));
      engine.OnCompile = declare;
      delete dialog;
    }
  }
}
