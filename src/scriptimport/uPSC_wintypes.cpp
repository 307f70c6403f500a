#include "scriptimport/uPSC_wintypes.h"

namespace scriptimport {

void DeclareImport_wintypes(script::Engine& engine) { DeclareImport_wintypes_TypesAndConsts(engine); }

void DeclareImport_wintypes_TypesAndConsts(script::Engine& engine) {
  // A window handle is signed in scripts; the other three are unsigned, and
  // BOOL is the script's Boolean, not a 32-bit number.
  engine.DeclareType("HWND", "Longint");
  engine.DeclareTypeCopy("DWord", "LongWord");
  engine.DeclareTypeCopy("THandle", "LongWord");
  engine.DeclareTypeCopy("UINT", "LongWord");
  engine.DeclareTypeCopy("BOOL", "Boolean");
}

}  // namespace scriptimport
