// TCustomForm's showing, modal loop and closing; the application object.
#include "controls/Forms.h"

#include "rtl/Exceptions.h"

#include <algorithm>
#include <cstdio>

namespace controls {

TCustomForm::TCustomForm(TComponent* owner) : TScrollingWinControl(owner) {
  // Forms start hidden, so Show or ShowModal is what first makes them visible; Hide on a form
  // never shown returns at once and fires no OnHide.
  SetVisible(false);
  SetParentFont(false);
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
  // Takes this form out of the application's modal list before OnDestroy, so ActiveForm and
  // CancelModalForms do not keep a pointer to a destroyed form.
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

void TApplication::CancelModalForms() {
  const std::vector<TCustomForm*> forms = modalForms_;
  // Walks the list backwards because ShowModal appends each form, so the innermost modal form gets
  // mrCancel first; this only sets results, and each form's own modal loop then ends.
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) (*it)->SetModalResult(mrCancel);
}

TModalResult TCustomForm::ShowModal() {
  // Checked before the scope object exists, so a nested call leaves inModal_ and the modal list as
  // they were.
  if (inModal_) throw EInvalidOperation("Cannot make a visible window modal");
  // The scope's destructor clears inModal_ and removes the form from the list on every exit,
  // including an exception from Show, OnShow or the widget set's loop.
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

  // Cleared so that a result left from an earlier modal run does not end this loop at once.
  modalResult_ = mrNone;
  Show();
  // The loop runs only with a widget set and an allocated handle; otherwise a result that OnShow
  // set stands, and with none the form counts as cancelled.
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
  // Keeps the loop going while no result is set and the form is visible. Trace: result mrOk,
  // OnCloseQuery refuses, so the result goes back to mrNone and a hidden form is shown again.
  if (modalResult_ == mrNone && Visible()) return false;
  if (!CloseQuery()) {
    modalResult_ = mrNone;
    if (!Visible()) SetVisible(true);
    return false;
  }
  // A hidden form with no result ends as if closed: mrCancel.
  if (modalResult_ == mrNone) modalResult_ = mrCancel;
  return true;
}

void TApplication::ProcessMessages() {
  if (TWidgetSet* ws = WidgetSet()) ws->ProcessMessages();
}

TCustomForm* TApplication::ActiveForm() const { return modalForms_.empty() ? nullptr : modalForms_.back(); }

void TApplication::HandleException(std::exception_ptr error) {
  if (error == nullptr) return;
  try {
    if (exceptionHandler_) {
      // The handler runs inside the try, so an exception it throws is caught by the clauses below
      // and never escapes.
      exceptionHandler_(error);
      return;
    }
    std::rethrow_exception(error);
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s: %s\n", e.ClassName(), e.MessageUtf8().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Exception: %s\n", e.what());
  } catch (...) {
    // A handler that failed itself, or an error of a kind this layer does
    // not know (the script engine's): still nothing may leave.
    std::fprintf(stderr, "Exception in an event handler\n");
  }
}

TApplication::TExceptionHandler TApplication::SetExceptionHandler(TExceptionHandler handler) {
  // After the swap, handler holds the previous handler, which is returned.
  std::swap(exceptionHandler_, handler);
  return handler;
}

TApplication& Application() {
  // Created on first use and never deleted here, so the object stays alive for forms destroyed
  // late in the process.
  static TApplication* application = new TApplication(nullptr);
  return *application;
}

}  // namespace controls

CV_CLASS_INFO(controls::TScrollingWinControl)
CV_CLASS_INFO(controls::TCustomForm)
CV_CLASS_INFO(controls::TForm)
CV_CLASS_INFO(controls::TApplication)
