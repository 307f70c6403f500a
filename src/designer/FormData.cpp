/*
 * Walks, reads and writes the controls on a work panel. DesignedControls collects them depth first
 * through GetChildren, with the panel as the root. SetFormData passes non-empty bytes to the
 * form-stream reader. GetFormData writes the panel as a resource only when it has at least one
 * child.
 */
#include "designer/FormData.h"

#include "classes/FormStream.h"

#include <functional>

namespace designer {

namespace {

bool IsInnerPart(const classes::TComponent& c) {
  return c.ClassName() == "TElComboButton" || c.ClassName() == "TElSpinButton";
}

}  // namespace

std::vector<classes::TComponent*> DesignedControls(const classes::TComponent& workPanel, bool withInnerParts) {
  auto* root = const_cast<classes::TComponent*>(&workPanel);
  std::vector<classes::TComponent*> out;
  std::function<void(classes::TComponent*)> visit = [&](classes::TComponent* c) {
    // An inner part is skipped together with everything it holds, because the return comes before
    // the recursion into its children.
    if (!withInnerParts && IsInnerPart(*c)) return;
    out.push_back(c);
    c->GetChildren(visit, root);
  };
  workPanel.GetChildren(visit, root);
  return out;
}

void SetFormData(std::string_view bytes, classes::TComponent& workPanel, classes::TReadFor purpose) {
  if (bytes.empty()) return;
  classes::ReadComponentRes(bytes, workPanel, purpose);
}

std::string GetFormData(const classes::TComponent& workPanel) {
  bool any = false;
  workPanel.GetChildren([&](classes::TComponent*) { any = true; }, const_cast<classes::TComponent*>(&workPanel));
  // Any child at all sets the flag, so a panel with no controls gives empty bytes rather than an
  // empty resource.
  if (!any) return {};
  return classes::WriteComponentRes(kFormResourceName, workPanel);
}

}  // namespace designer
