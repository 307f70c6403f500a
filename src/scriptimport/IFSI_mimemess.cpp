/*
 * Exposes the mail header and whole-message classes to scripts. HeaderRows and MessRows list each
 * class's members, and Unit() holds both in one static table. DeclareImport_mimemess and
 * BindImport_mimemess walk that same table for the compile-time and runtime halves. A script
 * builds a message with the AddPart family, each call taking the parent part and returning the new
 * one, then calls EncodeMessage; DecodeMessage goes the other way.
 */
#include "scriptimport/IFSI_mimemess.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptimport/RoutineRows.h"
#include "scriptlib/mime/MimeMess.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using S = const std::string&;
using Part = TMimePart*;

// From, Subject, ReplyTo, Organization, Date, XMailer and CharsetCode are plain fields. The
// recipient lists and the custom headers have getters only, so a script edits the header's own
// lists rather than replacing them.
std::vector<ImportRow> HeaderRows() {
  using H = TMessHeader;
  return {
      CreateRow<H>(),
      PlainMember("Procedure Clear", &H::Clear),
      PlainMember("Procedure EncodeHeaders( const Value : TStrings)", &H::EncodeHeaders),
      PlainMember("Procedure DecodeHeaders( const Value : TStrings)", &H::DecodeHeaders),
      PlainMember("Function FindHeader( Value : string) : string", &H::FindHeader),
      PlainMember("Procedure FindHeaderList( Value : string; const HeaderList : TStrings)", &H::FindHeaderList),
      FieldProperty("From", "string", &H::From),
      Property("ToList", "TStringList", 1, [](H* h) { return h->ToList(); }, nullptr),
      Property("CCList", "TStringList", 1, [](H* h) { return h->CCList(); }, nullptr),
      FieldProperty("Subject", "string", &H::Subject),
      FieldProperty("ReplyTo", "string", &H::ReplyTo),
      FieldProperty("Organization", "string", &H::Organization),
      Property("CustomHeaders", "TStringList", 1, [](H* h) { return h->CustomHeaders(); }, nullptr),
      FieldProperty("Date", "TDateTime", &H::Date),
      FieldProperty("XMailer", "string", &H::XMailer),
      FieldProperty("CharsetCode", "TMimeChar", &H::CharsetCode),
  };
}

// Every AddPart variant takes the parent part last and returns the part it made, so a returned
// part can be passed as the parent of a later call to nest parts. MessagePart, Lines and Header
// have getters only.
std::vector<ImportRow> MessRows() {
  using M = TMimeMess;
  return {
      CreateRow<M>(),
      PlainMember("Procedure Clear", &M::Clear),
      PlainMember("Function AddPart( const PartParent : TMimePart) : TMimePart", &M::AddPart),
      PlainMember("Function AddPartMultipart( const MultipartType : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartMultipart),
      PlainMember("Function AddPartText( const Value : TStrings; const PartParent : TMimePart) : TMimePart",
            &M::AddPartText),
      PlainMember("Function AddPartHTML( const Value : TStrings; const PartParent : TMimePart) : TMimePart",
            &M::AddPartHTML),
      PlainMember("Function AddPartTextFromFile( const FileName : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartTextFromFile),
      PlainMember("Function AddPartHTMLFromFile( const FileName : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartHTMLFromFile),
      PlainMember("Function AddPartBinary( const Stream : TStream; const FileName : string; const PartParent : TMimePart)"
            " : TMimePart",
            &M::AddPartBinary),
      PlainMember("Function AddPartBinaryFromFile( const FileName : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartBinaryFromFile),
      PlainMember("Function AddPartHTMLBinary( const Stream : TStream; const FileName, Cid : string; const PartParent : "
            "TMimePart) : TMimePart",
            &M::AddPartHTMLBinary),
      PlainMember("Function AddPartHTMLBinaryFromFile( const FileName, Cid : string; const PartParent : TMimePart) : "
            "TMimePart",
            &M::AddPartHTMLBinaryFromFile),
      PlainMember("Procedure EncodeMessage", &M::EncodeMessage),
      PlainMember("Procedure DecodeMessage", &M::DecodeMessage),
      Property("MessagePart", "TMimePart", 1, [](M* m) { return m->MessagePart(); }, nullptr),
      Property("Lines", "TStringList", 1, [](M* m) { return m->Lines(); }, nullptr),
      Property("Header", "TMessHeader", 1, [](M* m) { return m->Header(); }, nullptr),
  };
}

// Built once, on the first call, and read by both halves. TMessHeader is listed before TMimeMess
// because the message's Header property names the header class.
const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TMessHeader", "TObject", &TMessHeader::StaticClassInfo, &HeaderRows},
      {"TMimeMess", "TObject", &TMimeMess::StaticClassInfo, &MessRows},
  }};
  return unit;
}

}  // namespace

void DeclareImport_mimemess(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_mimemess(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
