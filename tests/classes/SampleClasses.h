// A small class family for the object-model tests: a control with one
// published property of every kind, a button that redeclares one of them and
// adds another, and a few classes for the corners (abstract, not a
// component, no default constructor, Assign support).
#pragma once

#include "classes/Classes.h"

#include "rtl/Exceptions.h"
#include "rtl/Variant.h"

#include <string>
#include <vector>

namespace sample {

using classes::TComponent;
using classes::TObject;
using classes::TOperation;
using classes::TPersistent;
using rtl::WideString;

// The order of the names fixes their ordinals as the tests read them: taLeftJustify is 0 and
// taCenter is 2. In TAnchors, akLeft counts 1 and akRight counts 4, so the mask 5 means
// akLeft,akRight.
CV_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter)
CV_ENUM(TAnchorKind, akLeft, akTop, akRight, akBottom)
CV_SET(TAnchors, TAnchorKind)
CV_EVENT(TKeyPressEvent, "Sender: TObject; var Key: Char", void(TObject* Sender, char& Key))

// What TLoggingComponent and its descendants write: destructions and the
// notifications they receive, in order.
inline std::vector<std::string>& EventLog() {
  // A function-local static makes one log, created on first use and shared by every object and
  // test in the program. Nothing here clears it.
  static std::vector<std::string> log;
  return log;
}

// A component with one published property for each kind the property tests use. It adds counters
// for width writes and clicks, and optional logging, so tests can see which setters and
// notifications ran.
class TSampleControl : public TComponent {
  CV_CLASS(TSampleControl, TComponent)

 public:
  explicit TSampleControl(TComponent* owner) : TComponent(owner) {}
  // This logs only when logging was turned on. It appends " (destroying)" when csDestroying is set
  // in ComponentState at that moment.
  ~TSampleControl() override {
    if (logging_) {
      EventLog().push_back("free " + rtl::Utf16ToUtf8(Name()) +
                           ((ComponentState() & classes::csDestroying) ? " (destroying)" : ""));
    }
  }

  int32_t Width() const { return width_; }
  void SetWidth(int32_t v) {
    width_ = v;
    // This counts every call, including the one in the button's constructor. Tests can therefore
    // tell whether a value came through this setter or went straight into the field.
    ++widthWrites_;
  }
  int WidthWrites() const { return widthWrites_; }
  const WideString& Caption() const { return caption_; }
  void SetCaption(const WideString& v) { caption_ = v; }
  // This is handed to Caption's Stored below. It is false while the caption equals the component's
  // name, including when both are empty.
  bool IsCaptionStored() const { return caption_ != Name(); }
  TSampleControl* Buddy() const { return buddy_; }
  // Like a control's reference to another: asks to be told when it goes.
  void SetBuddy(TSampleControl* v) {
    // Dropping the registration with the old buddy first keeps this control registered only with
    // the buddy it currently points to. A null value clears the pointer without registering
    // anything.
    if (buddy_ != nullptr) buddy_->RemoveFreeNotification(this);
    buddy_ = v;
    if (buddy_ != nullptr) buddy_->FreeNotification(this);
  }
  int32_t ClickCount() const { return clicks_; }
  const std::string& PasswordSeen() const { return password_; }
  void SetPassword(const std::string& v) { password_ = v; }

  void Click() {
    // Counting before firing means a handler already sees the new ClickCount.
    ++clicks_;
    onClick_(this);
  }
  char KeyPress(char key) {
    // Key is passed by reference, so whatever the handler stores in it is what KeyPress returns.
    // With no change, the given key comes back.
    onKeyPress_(this, key);
    return key;
  }
  classes::TNotifyEvent& OnClick() { return onClick_; }
  TKeyPressEvent& OnKeyPress() { return onKeyPress_; }
  void SetLogging(bool on) { logging_ = on; }

 protected:
  // The base runs first. Then, if logging is on, this logs "<name> insert|remove <other name or
  // self>". Clearing buddy_ on its removal keeps the pointer from outliving the buddy.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (logging_) {
      EventLog().push_back(rtl::Utf16ToUtf8(Name()) + (operation == classes::opInsert ? " insert " : " remove ") +
                           (component == this ? std::string("self") : rtl::Utf16ToUtf8(component->Name())));
    }
    if (operation == classes::opRemove && component == buddy_) buddy_ = nullptr;
  }

 private:
  // Where a field pointer serves as both getter and setter, the property reads and writes the
  // field directly. A null setter makes ClickCount read-only and a null getter makes Password
  // write-only, as the property tests expect. Each Default equals the field's initial value below,
  // such as Width 75 and Opacity 255.
  CV_PUBLISHED(p) {
    p.Property("Width", &ThisClass::Width, &ThisClass::SetWidth).Default(75);
    p.Property("Visible", &ThisClass::visible_, &ThisClass::visible_).Default(true);
    p.Property("Alignment", &ThisClass::alignment_, &ThisClass::alignment_).Default(taLeftJustify);
    p.Property("Anchors", &ThisClass::anchors_, &ThisClass::anchors_).Default(TAnchors{akLeft, akTop});
    p.Property("Caption", &ThisClass::Caption, &ThisClass::SetCaption).Stored(&ThisClass::IsCaptionStored);
    p.Property("Hint", &ThisClass::hint_, &ThisClass::hint_);
    p.Property("Buddy", &ThisClass::Buddy, &ThisClass::SetBuddy);
    p.Property("ClickCount", &ThisClass::ClickCount, nullptr);
    p.Property("Password", nullptr, &ThisClass::SetPassword);
    p.Property("Opacity", &ThisClass::opacity_, &ThisClass::opacity_).Default(uint8_t(255));
    p.Property("Accel", &ThisClass::accel_, &ThisClass::accel_).NoDefault();
    p.Property("Mark", &ThisClass::mark_, &ThisClass::mark_);
    p.Property("Size", &ThisClass::size_, &ThisClass::size_);
    p.Property("Ratio", &ThisClass::ratio_, &ThisClass::ratio_);
    p.Property("Scale", &ThisClass::scale_, &ThisClass::scale_);
    p.Property("Price", &ThisClass::price_, &ThisClass::price_);
    // Created is a plain double, but its type is given as date-time. This is why the tests see a
    // Date Variant, "Date 2024-02-29", where Ratio gives a Double.
    p.Property("Created", &ThisClass::created_, &ThisClass::created_).Type(classes::DateTimeTypeInfo());
    p.Property("Data", &ThisClass::data_, &ThisClass::data_);
    p.Property("OnClick", &ThisClass::onClick_, &ThisClass::onClick_);
    p.Property("OnKeyPress", &ThisClass::onKeyPress_, &ThisClass::onKeyPress_);
  }

  int32_t width_ = 75;
  int widthWrites_ = 0;
  bool visible_ = true;
  TAlignment alignment_ = taLeftJustify;
  TAnchors anchors_{akLeft, akTop};
  WideString caption_;
  std::string hint_;
  TSampleControl* buddy_ = nullptr;  // Not owned.
  int32_t clicks_ = 0;
  std::string password_;
  uint8_t opacity_ = 255;
  // accel_ is an 8-bit char and mark_ a UTF-16 code unit. This is why Accel refuses code 256 while
  // Mark takes 0x263A.
  char accel_ = 0;
  char16_t mark_ = 0;
  int64_t size_ = 0;
  double ratio_ = 0;
  float scale_ = 0;
  // Currency keeps four decimals, so the tests read 1.23456 back as 1.2346.
  rtl::Currency price_;
  double created_ = 0;
  rtl::Variant data_;
  classes::TNotifyEvent onClick_;
  TKeyPressEvent onKeyPress_;
  // Logging is off by default, so objects made by unrelated tests leave EventLog untouched.
  bool logging_ = false;
};

// Redeclares Width (another default, and a setter that refuses narrow
// buttons) and adds IsDefault.
class TSampleButton : public TSampleControl {
  CV_CLASS(TSampleButton, TSampleControl)

 public:
  // The constructor uses the plain SetWidth, so the narrow-width check does not apply here and a
  // button's width-write count starts at 1.
  explicit TSampleButton(TComponent* owner) : TSampleControl(owner) { SetWidth(100); }

  void SetButtonWidth(int32_t v) {
    // The check runs before SetWidth, so a refused width leaves width_ and the write counter
    // unchanged. A width of exactly 16 is accepted.
    if (v < 16) throw rtl::Exception("Button too narrow");
    SetWidth(v);
  }

 private:
  CV_PUBLISHED(p) {
    // The lower-case "width" still replaces the inherited Width, since the property tests write
    // "Width" and reach SetButtonWidth. Its default 100 matches the constructor.
    p.Property("width", &ThisClass::Width, &ThisClass::SetButtonWidth).Default(100);
    p.Property("IsDefault", &ThisClass::isDefault_, &ThisClass::isDefault_).Default(false);
  }
  bool isDefault_ = false;
};

// Abstract for class references although C++ could make it.
class TSampleShape : public TComponent {
  CV_ABSTRACT_CLASS(TSampleShape, TComponent)

 public:
  explicit TSampleShape(TComponent* owner) : TComponent(owner) {}
};

// Abstract in C++ too.
class TSampleGraphic : public TComponent {
  CV_CLASS(TSampleGraphic, TComponent)

 public:
  explicit TSampleGraphic(TComponent* owner) : TComponent(owner) {}
  // The pure virtual Paint means C++ cannot create this class directly.
  virtual void Paint() = 0;
};

// Not a component; assignable from another font and from a brush (which
// knows fonts, not the other way round).
class TSampleFont : public TPersistent {
  CV_CLASS(TSampleFont, TPersistent)

 public:
  TSampleFont() = default;
  // owner_ is only returned by GetOwner and is never freed here.
  explicit TSampleFont(TPersistent* owner) : owner_(owner) {}
  int32_t Size = 8;
  WideString FontName = u"Sans";

  // Another font's Size and FontName are copied. Any other source, a brush included, is passed on
  // to TPersistent::Assign.
  void Assign(TPersistent* source) override {
    if (auto* font = dynamic_cast<TSampleFont*>(source)) {
      Size = font->Size;
      FontName = font->FontName;
      return;
    }
    TPersistent::Assign(source);
  }

 protected:
  TPersistent* GetOwner() const override { return owner_; }

 private:
  // Only Size is published. FontName is copied by Assign but is not a property.
  CV_PUBLISHED(p) { p.Property("Size", &ThisClass::Size, &ThisClass::Size).Default(8); }
  TPersistent* owner_ = nullptr;  // Not owned.
};

class TSampleBrush : public TPersistent {
  CV_CLASS(TSampleBrush, TPersistent)

 public:
  int32_t Width = 3;
  // A font destination gets the brush's Width as its Size (3 unless changed), with its FontName
  // untouched. Any other destination goes to the base.
  void AssignTo(TPersistent* dest) const override {
    if (auto* font = dynamic_cast<TSampleFont*>(dest)) {
      font->Size = Width;
      return;
    }
    TPersistent::AssignTo(dest);
  }
};

// Needs a file name to be made: no class-reference construction.
class TSampleIniFile : public TPersistent {
  CV_CLASS(TSampleIniFile, TPersistent)

 public:
  // The only constructor needs a file name, so there is no default constructor.
  explicit TSampleIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

 private:
  std::string fileName_;
};

}  // namespace sample
