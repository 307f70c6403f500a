// The text form crosses as an 8-bit string, names and values as wide
// strings; every method is called directly.
#include "scriptimport/uPSI_XmlStr.h"

#include "script/ImportTable.h"

namespace scriptimport {

using namespace script;

namespace {

// One class entry whose row factory is a captureless lambda; the unary plus turns it into the
// plain function pointer the entry stores.
const ImportUnit& Unit() {
  using X = TXmlStr;
  static const ImportUnit unit = {{
      {"TXmlStr", "TOBJECT", &X::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Each row forwards to the header's wrapper, which passes the call on to the
         // forall::TXmlStr it owns. The constructor row creates a new wrapper with a
         // default-constructed bag.
         return {
             Ctor("Constructor Create", [] { return new X; }),
             Direct("Function GetText : string", [](X* self) { return self->GetText(); }),
             Direct("Procedure SetText( AStr : string)", [](X* self, const std::string& s) { self->SetText(s); }),
             Direct("Procedure SetAttr( const aName, aValue : TXmlString)",
                    [](X* self, const std::u16string& n, const std::u16string& v) { self->SetAttr(n, v); }),
             Direct("Procedure SetIntAttr( const aName : TXmlString; aValue : Integer)",
                    [](X* self, const std::u16string& n, int32_t v) { self->SetIntAttr(n, v); }),
             Direct("Function GetAttr( const aName : TXmlString) : TXmlString",
                    [](X* self, const std::u16string& n) { return self->GetAttr(n); }),
             Direct("Function GetIntAttr( const aName : TXmlString) : integer",
                    [](X* self, const std::u16string& n) { return self->GetIntAttr(n); }),
         };
       }},
  }};
  return unit;
}

}  // namespace

void DeclareImport_XmlStr(Engine& engine) {
  // TXmlString must exist before the unit, because the attribute methods name it. It aliases
  // WideString, which reaches the wrapper as std::u16string.
  engine.DeclareType("TXmlString", "WideString");
  DeclareImportUnit(engine, Unit());
}

void BindImport_XmlStr(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport

// Placed outside the namespace, so the class is named in full.
CV_CLASS_INFO(scriptimport::TXmlStr)
