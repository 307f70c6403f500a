// Forms and the application object. A form is the top-level windowed
// control of a designed parameter form (and of the designer's test form);
// ShowModal shows it and waits, through the widget set's modal loop, until
// a button or the script sets its ModalResult or the user closes it.
#pragma once

#include "controls/Controls.h"

#include <exception>
#include <functional>

namespace controls {

CV_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
        poMainFormCenter, poOwnerFormCenter)
CV_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize)

CV_EVENT(TCloseEvent, "Sender: TObject; var Action: TCloseAction", void(TObject* Sender, TCloseAction& Action))
CV_EVENT(TCloseQueryEvent, "Sender: TObject; var CanClose: Boolean", void(TObject* Sender, bool& CanClose))

// The windowed control that scrolls its contents; forms are one. Nothing
// scrolls here: the class is the forms' base as scripts and forms name it.
class TScrollingWinControl : public TWinControl {
  CV_CLASS(TScrollingWinControl, TWinControl)
 public:
  explicit TScrollingWinControl(TComponent* owner) : TWinControl(owner) {}
};

class TCustomForm : public TScrollingWinControl {
  CV_CLASS(TCustomForm, TScrollingWinControl)

 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  // The client area is the whole form here (no frame is drawn by us), so
  // ClientWidth and ClientHeight are Width and Height.
  int32_t ClientWidth() const { return Width(); }
  void SetClientWidth(int32_t value) { SetWidth(value); }
  int32_t ClientHeight() const { return Height(); }
  void SetClientHeight(int32_t value) { SetHeight(value); }

  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  bool KeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool value) { keyPreview_ = value; }

  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult value) { modalResult_ = value; }
  bool InModal() const { return inModal_; }

  // Shows the form (making the peers when a widget set is installed) and
  // fires OnShow; Hide fires OnHide.
  void Show();
  void Hide();
  // Shows the form modally and returns its modal result. Without a widget
  // set no user can answer, so the result is the ModalResult that OnShow
  // (or a script) set, else mrCancel, as if the form had been closed. A
  // form that is already modal raises EInvalidOperation "Cannot make a
  // visible window modal".
  TModalResult ShowModal();
  // What the window's close button does: asks OnCloseQuery, then OnClose
  // with caHide (a modal form ends with mrCancel); caNone keeps it open.
  // caFree only hides it: freeing a form from inside one of its own events
  // would pull the object from under the caller, so its owner frees it.
  void Close();
  // Whether OnCloseQuery lets the form close.
  bool CloseQuery();
  // For the widget set's modal loop: true when the loop may end (a modal
  // result is set or the form was hidden and OnCloseQuery agrees); a
  // refused close clears the modal result.
  bool ModalFinished();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;

 private:
  TFormBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  bool keyPreview_ = false;
  TModalResult modalResult_ = mrNone;
  bool inModal_ = false;
};

class TForm : public TCustomForm {
  CV_CLASS(TForm, TCustomForm)

 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}

 private:
  CV_PUBLISHED(p) {
    p.Property("BorderStyle", &ThisClass::BorderStyle, &ThisClass::SetBorderStyle).Default(bsSizeable);
    p.Property("Caption", &ThisClass::Caption, &ThisClass::SetCaption);
    p.Property("ClientHeight", &ThisClass::ClientHeight, &ThisClass::SetClientHeight).Stored(false);
    p.Property("ClientWidth", &ThisClass::ClientWidth, &ThisClass::SetClientWidth).Stored(false);
    p.Property("Color", &ThisClass::Color, &ThisClass::SetColor).Type(classes::ColorTypeInfo()).Default(classes::clBtnFace);
    p.Property("Ctl3D", &ThisClass::Ctl3D, &ThisClass::SetCtl3D).Default(true);
    p.Property("Enabled", &ThisClass::Enabled, &ThisClass::SetEnabled).Default(true);
    p.Property("Font", &ThisClass::Font, &ThisClass::SetFont).Stored(&TControl::IsFontStored);
    p.Property("KeyPreview", &ThisClass::KeyPreview, &ThisClass::SetKeyPreview).Default(false);
    p.Property("ParentFont", &ThisClass::ParentFont, &ThisClass::SetParentFont).Default(false);
    p.Property("PopupMenu", &ThisClass::PopupMenu, &ThisClass::SetPopupMenu);
    p.Property("Position", &ThisClass::Position, &ThisClass::SetPosition).Default(poDesigned);
    p.Property("ShowHint", &ThisClass::ShowHint, &ThisClass::SetShowHint).Default(false);
    p.Property("Visible", &ThisClass::Visible, &ThisClass::SetVisible).Default(false);
    p.Property("OnActivate", &ThisClass::OnActivate, &ThisClass::OnActivate);
    p.Property("OnClick", &ThisClass::OnClick, &ThisClass::OnClick);
    p.Property("OnClose", &ThisClass::OnClose, &ThisClass::OnClose);
    p.Property("OnCloseQuery", &ThisClass::OnCloseQuery, &ThisClass::OnCloseQuery);
    p.Property("OnCreate", &ThisClass::OnCreate, &ThisClass::OnCreate);
    p.Property("OnDblClick", &ThisClass::OnDblClick, &ThisClass::OnDblClick);
    p.Property("OnDeactivate", &ThisClass::OnDeactivate, &ThisClass::OnDeactivate);
    p.Property("OnDestroy", &ThisClass::OnDestroy, &ThisClass::OnDestroy);
    p.Property("OnHide", &ThisClass::OnHide, &ThisClass::OnHide);
    p.Property("OnKeyDown", &ThisClass::OnKeyDown, &ThisClass::OnKeyDown);
    p.Property("OnKeyPress", &ThisClass::OnKeyPress, &ThisClass::OnKeyPress);
    p.Property("OnKeyUp", &ThisClass::OnKeyUp, &ThisClass::OnKeyUp);
    p.Property("OnMouseDown", &ThisClass::OnMouseDown, &ThisClass::OnMouseDown);
    p.Property("OnMouseMove", &ThisClass::OnMouseMove, &ThisClass::OnMouseMove);
    p.Property("OnMouseUp", &ThisClass::OnMouseUp, &ThisClass::OnMouseUp);
    p.Property("OnShow", &ThisClass::OnShow, &ThisClass::OnShow);
  }
};

// The one application object of the process (Application()).
class TApplication : public TComponent {
  CV_CLASS(TApplication, TComponent)

 public:
  explicit TApplication(TComponent* owner) : TComponent(owner) {}

  const WideString& Title() const { return title_; }
  void SetTitle(const WideString& value) { title_ = value; }
  // Handles pending window events through the widget set; headless, none.
  void ProcessMessages();
  // The form shown modally last and not yet closed; nullptr when none.
  TCustomForm* ActiveForm() const;
  bool Terminated() const { return terminated_; }
  void Terminate() { terminated_ = true; }
  // Ends every modal form shown with mrCancel, innermost first.
  void CancelModalForms();

  // An exception that an event handler let out while the display layer
  // called it (a click, a timer tick). No event loop may unwind through
  // it, so the peer ends it here and the window stays usable. The
  // installed handler reports it (the designer's test session lists it
  // as the form script's runtime error); without one its text goes to
  // standard error. Never throws.
  using TExceptionHandler = std::function<void(std::exception_ptr)>;
  void HandleException(std::exception_ptr error);
  // Returns the handler it replaces, so a caller can put it back.
  TExceptionHandler SetExceptionHandler(TExceptionHandler handler);

 private:
  friend class TCustomForm;
  TExceptionHandler exceptionHandler_;
  WideString title_;
  bool terminated_ = false;
  std::vector<TCustomForm*> modalForms_;  // Not owned; innermost last.
};

TApplication& Application();

}  // namespace controls
