// Aligned and anchored controls.
#include "controls/AlignLayout.h"

#include "controls/Controls.h"

#include <algorithm>
#include <vector>

namespace controls {

namespace {

bool Loading(const TComponent& c) { return (c.ComponentState() & classes::csLoading) != 0; }

// Anchors measure from the edges of the parent's client area, bevels
// included, unlike alignment, which keeps inside them.
int32_t ClientWidth(const TWinControl& parent) { return parent.ClientWidth(); }
int32_t ClientHeight(const TWinControl& parent) { return parent.ClientHeight(); }

// One axis of an anchored control: where it starts and how long it is now
// that its parent's side measures `size` instead of the rule's `was`.
void FollowAnchors(bool nearSide, bool farSide, int32_t start, int32_t length, int32_t was, int32_t size,
                   int32_t& newStart, int32_t& newLength) {
  newStart = start;
  newLength = length;
  if (was <= 0) return;
  int32_t delta = size - was;
  if (nearSide && farSide) {
    newLength = std::max(length + delta, 0);
  } else if (farSide) {
    newStart = start + delta;
  } else if (!nearSide) {
    // Neither side: the centre keeps its share of the parent.
    int64_t centre = int64_t(start) + length / 2;
    newStart = int32_t(centre * size / was) - length / 2;
  }
}

// The order in which the class library stacks controls of one alignment
// from the edge inward; ties keep the z-order (creation order).
bool StacksBefore(const TControl* a, const TControl* b, TAlign align) {
  switch (align) {
    case alTop: return a->Top() < b->Top();
    case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
    case alLeft: return a->Left() < b->Left();
    case alRight: return a->Left() + a->Width() > b->Left() + b->Width();
    default: return false;
  }
}

}  // namespace

void ApplyConstraints(const TSizeConstraints& constraints, int32_t& width, int32_t& height) {
  if (constraints.MaxWidth > 0) width = std::min(width, constraints.MaxWidth);
  if (constraints.MaxHeight > 0) height = std::min(height, constraints.MaxHeight);
  width = std::max(width, constraints.MinWidth);
  height = std::max(height, constraints.MinHeight);
}

void TakeAnchorRule(TControl& control) {
  TWinControl* parent = control.Parent();
  if (parent == nullptr) return;
  control.anchorRule_ = {control.Left(),        control.Top(),         control.Width(),
                         control.Height(),      ClientWidth(*parent), ClientHeight(*parent)};
}

void AlignControls(TWinControl& parent) {
  if (Loading(parent) || parent.aligning_) return;
  parent.aligning_ = true;
  struct Reset {
    TWinControl& p;
    ~Reset() { p.aligning_ = false; }
  } reset{parent};

  constexpr TAlign kOrder[] = {alTop, alBottom, alLeft, alRight, alClient};
  std::vector<TControl*> byAlign[std::size(kOrder)];
  std::vector<TControl*> anchored;
  for (TControl* c : parent.controls_) {
    if (c->Align() == alNone) {
      anchored.push_back(c);
    } else if (c->Visible()) {
      byAlign[c->Align() - alTop].push_back(c);
    }
  }

  classes::TRect r = parent.ClientRect();
  auto width = [&r] { return std::max(r.Right - r.Left, 0); };
  auto height = [&r] { return std::max(r.Bottom - r.Top, 0); };
  for (size_t k = 0; k < std::size(kOrder); ++k) {
    TAlign align = kOrder[k];
    auto& list = byAlign[k];
    std::stable_sort(list.begin(), list.end(),
                     [align](const TControl* a, const TControl* b) { return StacksBefore(a, b, align); });
    for (TControl* c : list) {
      // The size the control keeps on its free side is its own, after its
      // constraints; the edge it was stacked on moves by what it took.
      switch (align) {
        case alTop:
          c->SetBounds(r.Left, r.Top, width(), c->Height());
          r.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(r.Left, r.Bottom - c->Height(), width(), c->Height());
          r.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(r.Left, r.Top, c->Width(), height());
          r.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), height());
          r.Right -= c->Width();
          break;
        default: c->SetBounds(r.Left, r.Top, width(), height()); break;
      }
    }
  }

  int32_t clientWidth = ClientWidth(parent), clientHeight = ClientHeight(parent);
  for (TControl* c : anchored) {
    const TAnchorRule& rule = c->anchorRule_;
    TAnchors anchors = c->Anchors();
    int32_t left, top, w, h;
    FollowAnchors(anchors.Contains(akLeft), anchors.Contains(akRight), rule.left, rule.width, rule.parentWidth,
                  clientWidth, left, w);
    FollowAnchors(anchors.Contains(akTop), anchors.Contains(akBottom), rule.top, rule.height, rule.parentHeight,
                  clientHeight, top, h);
    c->SetBounds(left, top, w, h);
  }
}

void BoundsChanged(TControl& control, bool sized) {
  TWinControl* parent = control.Parent();
  if (parent != nullptr && !parent->aligning_) {
    if (control.Align() != alNone) {
      if (control.Visible()) AlignControls(*parent);
    } else {
      TakeAnchorRule(control);
    }
  }
  if (sized) {
    if (auto* win = dynamic_cast<TWinControl*>(&control)) AlignControls(*win);
  }
}

}  // namespace controls
