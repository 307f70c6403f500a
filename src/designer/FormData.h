// A pattern's Form bytes and the work panel they are drawn on: the designed
// controls are written as the component resource "eee" (the form stream,
// classes/FormStream.h, with its resource header) and read back into a
// panel, for the pattern designer's work panel and the test form's
// "pnlWork" alike. No widgets here: the panel and its controls are the
// headless control classes, so forms load and save in tests and tools.
#pragma once

#include "classes/Classes.h"
#include "classes/FormStream.h"

#include <string>
#include <string_view>
#include <vector>

namespace designer {

inline constexpr std::string_view kFormResourceName = "eee";

// The controls drawn on the work panel, depth first (each control, then the
// controls it holds), as the form stream lists them; the inner parts of
// compound controls ("TElComboButton", "TElSpinButton") are left out unless
// withInnerParts asks for them.
std::vector<classes::TComponent*> DesignedControls(const classes::TComponent& workPanel, bool withInnerParts = false);

// Reads the Form bytes into the work panel; empty bytes leave it as it is.
// Bytes that do not read (damaged, a class that is not registered) raise the
// form stream's error and leave the panel without any of their controls.
// A panel read only to look at its controls (and then freed) is read
// without what a later write would need.
void SetFormData(std::string_view bytes, classes::TComponent& workPanel,
                 classes::TReadFor purpose = classes::TReadFor::Writing);
// The work panel as the resource "eee"; empty when it holds no control.
std::string GetFormData(const classes::TComponent& workPanel);

}  // namespace designer
