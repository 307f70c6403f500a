// The action-type registry made from a plug-in set, for tools that work on
// sections without the product: one folder per plug-in holding an action
// type per Run level pattern (name, plug-in, English caption, run script,
// the input fields with their defaults, the result fields with "Success"),
// and the scripts of the Sys level and Middle level units as the registry's
// first and second header texts, which every task script starts with.
#pragma once

#include "designer/DsClasses.h"
#include "engine/ActionRegistry.h"

namespace designer {

// Appends the plug-ins' action types under the registry's root. A pattern
// whose Types text cannot be read is left out; its error is appended to
// `errors` ("plug-in.pattern: text").
void AddActionTypes(engine::TActionRegistry& registry, const TDsStruct& plugins, std::vector<std::string>& errors);

}  // namespace designer
