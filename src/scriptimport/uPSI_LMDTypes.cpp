/*
 * Declares six type aliases: two for wide text, two for wide string lists, and two that rename
 * TLMDString and so follow its declaration.
 */
#include "scriptimport/uPSI_LMDTypes.h"

namespace scriptimport {

void DeclareImport_LMDTypes(script::Engine& engine) {
  engine.DeclareType("TLMDChar", "WideChar");
  engine.DeclareType("TLMDString", "WideString");
  engine.DeclareType("TLMDStrings", "TLMDWideStrings");
  engine.DeclareType("TLMDMemoryStrings", "TLMDWideStringList");
  engine.DeclareType("TElFString", "TLMDString");
  engine.DeclareType("TLMDRegExString", "TLMDString");
}

}  // namespace scriptimport
