// Script strings are 8-bit and parts carry bytes, so strings pass through
// unchanged.
#include "scriptimport/IFSI_mimepart.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptimport/RoutineRows.h"
#include "script/SysRoutines.h"
#include "scriptimport/ControlRows.h"
#include "scriptlib/functions/FunctionRegistration.h"
#include "scriptlib/mime/MimePart.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using S = const std::string&;

// Rows for a MIME part: the sub-part tree operations, compose and decompose, encoding and decoding
// of the body and header, and the part's settings. Primary, Encoding, Charset and their Code forms
// go through the part's setters, while the other settings are plain fields. The line lists and the
// decoded stream have getters only.
std::vector<ImportRow> PartRows() {
  using P = TMimePart;
  return {
      // A part a script makes decomposes text from outside (mail it fetched,
      // a file): its nesting starts bounded, and the script may lift it.
      script::Ctor("Constructor Create",
                   [](const classes::TClassInfo& cls) {
                     P* part = MadeAs<P>(cls);
                     // Set on the native object before it goes back to the script, so the bound is
                     // already in force for the first DecomposeParts call.
                     part->MaxSubLevel = kOutsideMaxSubLevel;
                     return part;
                   }),
      PlainMember("Procedure Assign( Value : TMimePart)", &P::Assign),
      PlainMember("Procedure AssignSubParts( Value : TMimePart)", &P::AssignSubParts),
      PlainMember("Procedure Clear", &P::Clear),
      PlainMember("Procedure DecodePart", &P::DecodePart),
      PlainMember("Procedure DecodePartHeader", &P::DecodePartHeader),
      PlainMember("Procedure EncodePart", &P::EncodePart),
      PlainMember("Procedure EncodePartHeader", &P::EncodePartHeader),
      PlainMember("Procedure MimeTypeFromExt( Value : string)", &P::MimeTypeFromExt),
      PlainMember("Function GetSubPartCount : integer", &P::GetSubPartCount),
      PlainMember("Function GetSubPart( index : integer) : TMimePart", &P::GetSubPart),
      PlainMember("Procedure DeleteSubPart( index : integer)", &P::DeleteSubPart),
      PlainMember("Procedure ClearSubParts", &P::ClearSubParts),
      PlainMember("Function AddSubPart : TMimePart", &P::AddSubPart),
      PlainMember("Procedure DecomposeParts", &P::DecomposeParts),
      PlainMember("Procedure ComposeParts", &P::ComposeParts),
      PlainMember("Procedure WalkPart", &P::WalkPart),
      PlainMember("Function CanSubPart : boolean", &P::CanSubPart),
      Property("Primary", "string", 0, [](P* p) { return p->Primary(); }, [](P* p, S v) { p->SetPrimary(v); }),
      Property("Encoding", "string", 0, [](P* p) { return p->Encoding(); }, [](P* p, S v) { p->SetEncoding(v); }),
      Property("Charset", "string", 0, [](P* p) { return p->Charset(); }, [](P* p, S v) { p->SetCharset(v); }),
      FieldProperty("DefaultCharset", "string", &P::DefaultCharset),
      Property("PrimaryCode", "TMimePrimary", 0, [](P* p) { return p->PrimaryCode(); },
               [](P* p, TMimePrimary v) { p->SetPrimaryCode(v); }),
      Property("EncodingCode", "TMimeEncoding", 0, [](P* p) { return p->EncodingCode(); },
               [](P* p, TMimeEncoding v) { p->SetEncodingCode(v); }),
      Property("CharsetCode", "TMimeChar", 0, [](P* p) { return p->CharsetCode(); },
               [](P* p, TMimeChar v) { p->SetCharsetCode(v); }),
      FieldProperty("TargetCharset", "TMimeChar", &P::TargetCharset),
      FieldProperty("ConvertCharset", "Boolean", &P::ConvertCharset),
      FieldProperty("ForcedHTMLConvert", "Boolean", &P::ForcedHTMLConvert),
      FieldProperty("Secondary", "string", &P::Secondary),
      FieldProperty("Description", "string", &P::Description),
      FieldProperty("Disposition", "string", &P::Disposition),
      FieldProperty("ContentID", "string", &P::ContentID),
      FieldProperty("Boundary", "string", &P::Boundary),
      FieldProperty("FileName", "string", &P::FileName),
      Property("Lines", "TStringList", 1, [](P* p) { return p->Lines(); }, nullptr),
      Property("PartBody", "TStringList", 1, [](P* p) { return p->PartBody(); }, nullptr),
      Property("Headers", "TStringList", 1, [](P* p) { return p->Headers(); }, nullptr),
      Property("PrePart", "TStringList", 1, [](P* p) { return p->PrePart(); }, nullptr),
      Property("PostPart", "TStringList", 1, [](P* p) { return p->PostPart(); }, nullptr),
      Property("DecodedLines", "TMemoryStream", 1, [](P* p) { return p->DecodedLines(); }, nullptr),
      FieldProperty("SubLevel", "integer", &P::SubLevel),
      FieldProperty("MaxSubLevel", "integer", &P::MaxSubLevel),
      Property("AttachInside", "boolean", 1, [](P* p) { return p->AttachInside(); }, nullptr),
      FieldProperty("MaxLineLength", "integer", &P::MaxLineLength),
  };
}

// Built once, on the first call; the declare and bind halves both read this same table.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{{"TMimePart", "TObject", &TMimePart::StaticClassInfo, &PartRows}}};
  return unit;
}

// Each entry keeps a function that makes the native wrapper, not the wrapper itself, so a wrapper
// is built only when BindImport_mimepart_Routines calls it. NormalizeHeader's Index is a var
// parameter matched by the int32_t reference, so a change the routine makes to the index reaches
// the script's variable.
const RoutineRow kRoutines[] = {
    {"Function NormalizeHeader( Value : TStrings; var Index : Integer) : string",
     [] { return scriptlib::Native([](classes::TStrings* v, int32_t& i) { return NormalizeHeader(v, i); }); }},
    {"Function GenerateBoundary : string", [] { return scriptlib::Native([] { return GenerateBoundary(); }); }},
};

}  // namespace

// The three enumerations are declared before the unit because the part rows name TMimePrimary,
// TMimeEncoding and TMimeChar. The message unit's TMessHeader also names TMimeChar, so that unit's
// compile-time half follows this one.
void DeclareImport_mimepart(Engine& engine) {
  engine.DeclareType("TMimePrimary", "( MP_TEXT, MP_MULTIPART, MP_MESSAGE, MP_BINARY )");
  engine.DeclareType("TMimeEncoding", "( ME_7BIT, ME_8BIT, ME_QUOTED_PRINTABLE, ME_BASE64, ME_UU, ME_XX )");
  engine.DeclareType("TMIMECHAR", MimeCharTypeText());
  DeclareImportUnit(engine, Unit());
  // The native value is cast to int32_t to match the LongInt declaration.
  engine.DeclareConstant("MaxMimeType", "LongInt", rtl::Variant(int32_t(MaxMimeType)));
  // The routines are only handed to DeferRoutine here, by their declaration text. Their natives
  // are bound later by BindImport_mimepart_Routines, which walks the same array.
  for (const RoutineRow& r : kRoutines) engine.DeferRoutine(r.declaration);
}

void BindImport_mimepart(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

void BindImport_mimepart_Routines(Engine& engine) {
  // The name to bind is read from each declaration with DeclaredRoutineName, so the name in the
  // text is the key that joins a declaration to its native. Changing a name in the declaration
  // text changes both sides together.
  for (const RoutineRow& r : kRoutines) engine.BindRoutine(DeclaredRoutineName(r.declaration), r.native());
}

}  // namespace scriptimport
