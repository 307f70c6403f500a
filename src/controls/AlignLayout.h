// Aligned and anchored controls: where a parent places its children when
// they or the parent change, so that a form shown at another size than it
// was designed at still looks as designed.
#pragma once

#include <cstdint>

namespace controls {

class TControl;
class TWinControl;

// Limits a control's size never leaves; 0 is no limit.
struct TSizeConstraints {
  int32_t MinWidth = 0;
  int32_t MinHeight = 0;
  int32_t MaxWidth = 0;
  int32_t MaxHeight = 0;
  bool operator==(const TSizeConstraints&) const = default;
};

// Where a control stood and how big its parent's client area was when it was
// last placed by hand; anchored controls keep their distances from this.
// A side of the parent that was 0 then gives nothing to measure from.
struct TAnchorRule {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t parentWidth = 0;
  int32_t parentHeight = 0;
};

// Clamps a width and height to the constraints.
void ApplyConstraints(const TSizeConstraints& constraints, int32_t& width, int32_t& height);

// Places the parent's visible aligned controls into its client area (top,
// bottom, left, right, then client) and moves its anchored ones by how much
// the client area has changed since they were placed. Does nothing while
// the parent is read from a form stream; its Loaded lays it out once.
void AlignControls(TWinControl& parent);

// What TControl calls after its bounds changed (`sized`: width or height
// did): an aligned control has its parent lay it out again, a control placed
// by hand takes new anchor distances, and a resized parent lays out its own
// children.
void BoundsChanged(TControl& control, bool sized);

// Records the control's anchor distances from its bounds now.
void TakeAnchorRule(TControl& control);

}  // namespace controls
