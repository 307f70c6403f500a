#include "scriptimport/IFSI_mimemess.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptimport/SynapseRows.h"
#include "scriptlib/MimeMess.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using namespace synapse;
using S = const std::string&;
using Part = TMimePart*;

std::vector<ImportRow> HeaderRows() {
  using H = TMessHeader;
  return {
      CreateRow<H>(),
      Plain("Procedure Clear", &H::Clear),
      Plain("Procedure EncodeHeaders( const Value : TStrings)", &H::EncodeHeaders),
      Plain("Procedure DecodeHeaders( const Value : TStrings)", &H::DecodeHeaders),
      Plain("Function FindHeader( Value : string) : string", &H::FindHeader),
      Plain("Procedure FindHeaderList( Value : string; const HeaderList : TStrings)", &H::FindHeaderList),
      Field("From", "string", &H::From),
      Property("ToList", "TStringList", 1, [](H* h) { return h->ToList(); }, nullptr),
      Property("CCList", "TStringList", 1, [](H* h) { return h->CCList(); }, nullptr),
      Field("Subject", "string", &H::Subject),
      Field("ReplyTo", "string", &H::ReplyTo),
      Field("Organization", "string", &H::Organization),
      Property("CustomHeaders", "TStringList", 1, [](H* h) { return h->CustomHeaders(); }, nullptr),
      Field("Date", "TDateTime", &H::Date),
      Field("XMailer", "string", &H::XMailer),
      Field("CharsetCode", "TMimeChar", &H::CharsetCode),
  };
}

std::vector<ImportRow> MessRows() {
  using M = TMimeMess;
  return {
      CreateRow<M>(),
      Plain("Procedure Clear", &M::Clear),
      Plain("Function AddPart( const PartParent : TMimePart) : TMimePart", &M::AddPart),
      Plain("Function AddPartMultipart( const MultipartType : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartMultipart),
      Plain("Function AddPartText( const Value : TStrings; const PartParent : TMimePart) : TMimePart",
            &M::AddPartText),
      Plain("Function AddPartHTML( const Value : TStrings; const PartParent : TMimePart) : TMimePart",
            &M::AddPartHTML),
      Plain("Function AddPartTextFromFile( const FileName : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartTextFromFile),
      Plain("Function AddPartHTMLFromFile( const FileName : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartHTMLFromFile),
      Plain("Function AddPartBinary( const Stream : TStream; const FileName : string; const PartParent : TMimePart)"
            " : TMimePart",
            &M::AddPartBinary),
      Plain("Function AddPartBinaryFromFile( const FileName : String; const PartParent : TMimePart) : TMimePart",
            &M::AddPartBinaryFromFile),
      Plain("Function AddPartHTMLBinary( const Stream : TStream; const FileName, Cid : string; const PartParent : "
            "TMimePart) : TMimePart",
            &M::AddPartHTMLBinary),
      Plain("Function AddPartHTMLBinaryFromFile( const FileName, Cid : string; const PartParent : TMimePart) : "
            "TMimePart",
            &M::AddPartHTMLBinaryFromFile),
      Plain("Procedure EncodeMessage", &M::EncodeMessage),
      Plain("Procedure DecodeMessage", &M::DecodeMessage),
      Property("MessagePart", "TMimePart", 1, [](M* m) { return m->MessagePart(); }, nullptr),
      Property("Lines", "TStringList", 1, [](M* m) { return m->Lines(); }, nullptr),
      Property("Header", "TMessHeader", 1, [](M* m) { return m->Header(); }, nullptr),
  };
}

const ImportUnit& Unit() {
  static const ImportUnit unit = {{
      {"TMessHeader", "TObject", &TMessHeader::StaticClassInfo, HeaderRows()},
      {"TMimeMess", "TObject", &TMimeMess::StaticClassInfo, MessRows()},
  }};
  return unit;
}

}  // namespace

void DeclareImport_mimemess(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_mimemess(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
