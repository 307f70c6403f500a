// The list of the module's streamable classes.
#include "controls/ControlClasses.h"

#include "controls/ElButtons.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElGroups.h"
#include "controls/ElPgCtl.h"
#include "controls/ElSpin.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/MyTntDialogs.h"
#include "controls/SelectDir.h"
#include "controls/StdCtrls.h"

namespace controls {

// The list is built once, on the first call, as a function-local static, and later calls return
// the same vector. Each entry is the address of what a class's StaticClassInfo returns, so the
// list holds no copies of the class information.
const std::vector<const classes::TClassInfo*>& ControlClasses() {
  // The order here is the order in which RegisterControlClasses hands the classes to the registry.
  // A class a form stream names must appear here or it is not registered by this module.
  static const std::vector<const classes::TClassInfo*> list = {
      &TForm::StaticClassInfo(),
      &TMenu::StaticClassInfo(),
      &TPopupMenu::StaticClassInfo(),
      &TLabel::StaticClassInfo(),
      &TEdit::StaticClassInfo(),
      &TMemo::StaticClassInfo(),
      &TButton::StaticClassInfo(),
      &TCheckBox::StaticClassInfo(),
      &TRadioButton::StaticClassInfo(),
      &TComboBox::StaticClassInfo(),
      &TGroupBox::StaticClassInfo(),
      &TBevel::StaticClassInfo(),
      &TPanel::StaticClassInfo(),
      &TRadioGroup::StaticClassInfo(),
      &TTimer::StaticClassInfo(),
      &TListBox::StaticClassInfo(),
      &TScrollBar::StaticClassInfo(),
      &TShape::StaticClassInfo(),
      &TImage::StaticClassInfo(),
      &TPaintBox::StaticClassInfo(),
      &TPage::StaticClassInfo(),
      &TNotebook::StaticClassInfo(),
      &THeader::StaticClassInfo(),
      &TElEdit::StaticClassInfo(),
      &TElMemo::StaticClassInfo(),
      &TElSpinEdit::StaticClassInfo(),
      &TElFloatSpinEdit::StaticClassInfo(),
      &TElPageControl::StaticClassInfo(),
      &TElTabSheet::StaticClassInfo(),
      &TElSpeedButton::StaticClassInfo(),
      &TElPopupButton::StaticClassInfo(),
      &TElGraphicButton::StaticClassInfo(),
      &TElCheckBox::StaticClassInfo(),
      &TElRadioButton::StaticClassInfo(),
      &TElLabel::StaticClassInfo(),
      &TElButtonEdit::StaticClassInfo(),
      &TElComboBox::StaticClassInfo(),
      &TElGroupBox::StaticClassInfo(),
      &TElRadioGroup::StaticClassInfo(),
      &TElCheckGroup::StaticClassInfo(),
      &TOpenDialog::StaticClassInfo(),
      &TSaveDialog::StaticClassInfo(),
      &TColorDialog::StaticClassInfo(),
      &TFontDialog::StaticClassInfo(),
      &TPrintDialog::StaticClassInfo(),
      &TPrinterSetupDialog::StaticClassInfo(),
      &TFindDialog::StaticClassInfo(),
      &TReplaceDialog::StaticClassInfo(),
      &TSelectDirectory::StaticClassInfo(),
      &TTntOpenDialog::StaticClassInfo(),
      &TTntSaveDialog::StaticClassInfo(),
  };
  return list;
}

void RegisterControlClasses() {
  // It walks the shared list in its stored order and passes each entry to classes::RegisterClass.
  // Calling it also builds the list if ControlClasses has not run yet.
  for (const classes::TClassInfo* cls : ControlClasses()) classes::RegisterClass(*cls);
}

}  // namespace controls
