// Small control classes for the form stream's users: a control with a
// parent and the controls it parents (the stream's children), a panel, and
// an edit with one published property of each remaining kind. Call
// RegisterTestControls() before reading a stream that names them.
#pragma once

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "classes/Graphics.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace formtest {

using namespace classes;

// Align and Options use these types; Options is a set of TTestOption, and its default (the empty
// set) is given where the edit publishes it.
CV_ENUM(TTestAlign, alNone, alTop, alBottom, alClient)
CV_ENUM(TTestOption, toBold, toItalic, toBig)
CV_SET(TTestOptions, TTestOption)

// A control: a parent, the controls it parents (the stream's children), and
// a few published properties of the usual kinds.
class TTestControl : public TComponent {
  CV_CLASS(TTestControl, TComponent)

 public:
  explicit TTestControl(TComponent* owner) : TComponent(owner) {}
  // Detaches from its own parent first, then clears each child's back pointer, so neither side
  // keeps a dangling pointer; the children themselves are not freed here.
  ~TTestControl() override {
    SetParent(nullptr);
    for (TTestControl* c : children_) c->parent_ = nullptr;
  }

  TTestControl* Parent() const { return parent_; }
  // Removes this control from the old parent's list before linking the new one, so a control sits
  // in at most one children list. Passing the same parent again moves it to the end of that list,
  // and nullptr only detaches.
  void SetParent(TTestControl* p) {
    if (parent_ != nullptr) std::erase(parent_->children_, this);
    parent_ = p;
    if (p != nullptr) p->children_.push_back(this);
  }
  const std::vector<TTestControl*>& Children() const { return children_; }

  // Reports children in the order they were parented, but only those owned by root, so a child
  // owned by some other component is skipped.
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override {
    for (TTestControl* c : children_) {
      if (c->Owner() == root) proc(c);
    }
  }
  // A parent that is not a TTestControl casts to nullptr, which leaves the control without a
  // parent.
  void SetParentComponent(TComponent* parent) override { SetParent(dynamic_cast<TTestControl*>(parent)); }
  TComponent* GetParentComponent() const override { return parent_; }
  // loadedCalls lets a test check how many times Loaded ran after a read.
  void Loaded() override {
    TComponent::Loaded();
    ++loadedCalls;
  }

  int32_t left = 0, top = 0, width = 0, height = 0;
  bool visible = true;
  TTestAlign align = alNone;
  rtl::WideString caption;
  TColor color = clBtnFace;
  int loadedCalls = 0;
  TFont* Font() const { return font_.get(); }
  // Copies f into the control's own font through Assign; the owned TFont object is never replaced.
  void SetFont(TFont* f) { font_->Assign(f); }

 private:
  CV_PUBLISHED(p) {
    // Each Default here matches its field's initializer above: 0 for the sizes, alNone, clBtnFace
    // and true.
    p.Property("Left", &ThisClass::left, &ThisClass::left).Default(0);
    p.Property("Top", &ThisClass::top, &ThisClass::top).Default(0);
    p.Property("Width", &ThisClass::width, &ThisClass::width).Default(0);
    p.Property("Height", &ThisClass::height, &ThisClass::height).Default(0);
    p.Property("Align", &ThisClass::align, &ThisClass::align).Default(alNone);
    p.Property("Caption", &ThisClass::caption, &ThisClass::caption);
    p.Property("Color", &ThisClass::color, &ThisClass::color).Type(ColorTypeInfo()).Default(clBtnFace);
    p.Property("Font", &ThisClass::Font, &ThisClass::SetFont);
    p.Property("Visible", &ThisClass::visible, &ThisClass::visible).Default(true);
  }

  TTestControl* parent_ = nullptr;       // Not owned.
  std::vector<TTestControl*> children_;  // Not owned (their owner frees them).
  std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
};

// Adds nothing to TTestControl beyond being a class of its own.
class TTestPanel : public TTestControl {
  CV_CLASS(TTestPanel, TTestControl)

 public:
  explicit TTestPanel(TComponent* owner) : TTestControl(owner) {}
};

// An edit with one property of each remaining kind.
class TTestEdit : public TTestControl {
  CV_CLASS(TTestEdit, TTestControl)

 public:
  explicit TTestEdit(TComponent* owner) : TTestControl(owner) {}

  std::string hint;
  int16_t maxLength = 0;
  int64_t big = 0;
  double ratio = 0;
  float scale = 0;
  rtl::Currency price{};
  double when = 0;
  TTestOptions options;
  char letter = 'a';
  TTestControl* buddy = nullptr;
  TNotifyEvent onChange;
  TStrings* Items() const { return items_.get(); }
  // Copies s into the owned list through Assign, as SetFont does for the font.
  void SetItems(TStrings* s) { items_->Assign(s); }

 private:
  CV_PUBLISHED(p) {
    p.Property("Hint", &ThisClass::hint, &ThisClass::hint);
    p.Property("MaxLength", &ThisClass::maxLength, &ThisClass::maxLength).Default(int16_t(0));
    p.Property("Big", &ThisClass::big, &ThisClass::big);
    p.Property("Ratio", &ThisClass::ratio, &ThisClass::ratio);
    p.Property("Scale", &ThisClass::scale, &ThisClass::scale);
    p.Property("Price", &ThisClass::price, &ThisClass::price);
    // When and Ratio are both double; only the DateTimeTypeInfo given here sets When apart.
    p.Property("When", &ThisClass::when, &ThisClass::when).Type(DateTimeTypeInfo());
    p.Property("Options", &ThisClass::options, &ThisClass::options).Default(TTestOptions{});
    p.Property("Letter", &ThisClass::letter, &ThisClass::letter).Default('a');
    p.Property("Buddy", &ThisClass::buddy, &ThisClass::buddy);
    p.Property("Items", &ThisClass::Items, &ThisClass::SetItems);
    p.Property("OnChange", &ThisClass::onChange, &ThisClass::onChange);
  }

  std::unique_ptr<TStringList> items_ = std::make_unique<TStringList>();
};

// Registers the panel and the edit; TTestControl itself is not registered by this function.
inline void RegisterTestControls() {
  RegisterClass(TTestPanel::StaticClassInfo());
  RegisterClass(TTestEdit::StaticClassInfo());
}

}  // namespace formtest
