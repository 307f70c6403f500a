// TCustomForm's showing, modal loop and closing; the application object.
#include "controls/Forms.h"

#include "rtl/Exceptions.h"

#include <algorithm>

namespace controls {

TCustomForm::TCustomForm(TComponent* owner) : TScrollingWinControl(owner) {
  SetVisible(false);
  SetParentFont(false);
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  auto& modal = Application().modalForms_;
  modal.erase(std::remove(modal.begin(), modal.end(), this), modal.end());
  OnDestroy(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  borderStyle_ = value;
  Changed(TControlChange::Appearance);
}

void TCustomForm::Show() {
  SetVisible(true);
  HandleNeeded();
  OnShow(this);
}

void TCustomForm::Hide() {
  if (!Visible()) return;
  SetVisible(false);
  OnHide(this);
}

TModalResult TCustomForm::ShowModal() {
  if (inModal_) throw EInvalidOperation("Cannot make a visible window modal");
  struct ModalScope {
    TCustomForm& form;
    explicit ModalScope(TCustomForm& f) : form(f) {
      form.inModal_ = true;
      Application().modalForms_.push_back(&form);
    }
    ~ModalScope() {
      form.inModal_ = false;
      auto& modal = Application().modalForms_;
      modal.erase(std::remove(modal.begin(), modal.end(), &form), modal.end());
    }
  } scope(*this);

  modalResult_ = mrNone;
  Show();
  if (TWidgetSet* ws = WidgetSet(); ws != nullptr && HandleAllocated()) {
    ws->RunModal(*this);
  } else if (modalResult_ == mrNone) {
    modalResult_ = mrCancel;
  }
  Hide();
  return modalResult_;
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::Close() {
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  OnClose(this, action);
  if (action == caNone) return;
  if (inModal_) {
    modalResult_ = mrCancel;
    return;
  }
  Hide();
}

bool TCustomForm::ModalFinished() {
  if (modalResult_ == mrNone && Visible()) return false;
  if (!CloseQuery()) {
    modalResult_ = mrNone;
    if (!Visible()) SetVisible(true);
    return false;
  }
  if (modalResult_ == mrNone) modalResult_ = mrCancel;
  return true;
}

void TApplication::ProcessMessages() {
  if (TWidgetSet* ws = WidgetSet()) ws->ProcessMessages();
}

TCustomForm* TApplication::ActiveForm() const { return modalForms_.empty() ? nullptr : modalForms_.back(); }

TApplication& Application() {
  static TApplication* application = new TApplication(nullptr);
  return *application;
}

}  // namespace controls
