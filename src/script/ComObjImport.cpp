// The OLE automation routines, which have no automation to reach here.
#include "script/ComObjImport.h"
#include "script/Messages.h"

#include "rtl/Exceptions.h"

namespace script {

namespace {

// The exception type that every call of either routine raises, so a script handler can catch it by
// class.
RTL_EXCEPTION_CLASS(EOleSysError, rtl::Exception)

[[noreturn]] void NoAutomation(NativeCall&) { throw EOleSysError(RunText(RunMsg::NoAutomation)); }

}  // namespace

void DeclareOleObjectFunctions(Engine& engine) {
  // Declared first: both headings below name IDispatch as their result type, and reading a heading
  // looks that type up.
  engine.DeclareType("IDispatch", "Variant");
  // On a lazy engine the heading is only kept, and declared when a compile first names the
  // routine; otherwise it is declared at once.
  engine.DeferRoutine("function CreateOleObject(const ClassName: string): IDispatch;");
  engine.DeferRoutine("function GetActiveOleObject(const ClassName: string): IDispatch;");
}

void RegisterOleObjectFunctions(Engine& engine) {
  // Both names go to the same routine, so either call raises at once without reading its ClassName
  // argument.
  engine.BindRoutine("CREATEOLEOBJECT", NoAutomation);
  engine.BindRoutine("GETACTIVEOLEOBJECT", NoAutomation);
}

}  // namespace script
