/*
 * Exposes THTTPSend to scripts as a subclass of TSynaClient, along with four one-call transfer
 * routines. HttpRows lists the class's members, and Unit() holds them in one static table that
 * both halves read. DeclareImport_httpsend declares, in order, a string constant, the
 * transfer-encoding enumeration, the class and the routines. BindImport_httpsend binds the class,
 * and BindImport_httpsend_Routines binds the routines from the same kRoutines array the
 * declaration walked.
 */
#include "scriptimport/IFSI_httpsend.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/net/HttpSend.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using X = THTTPSend;

// ResultCode, ResultString, DownloadSize and UploadSize are read-only fields. Headers, Cookies,
// Document and Sock have getters only, so a script works on the client's own list, stream and
// socket objects but cannot swap them for others.
std::vector<ImportRow> HttpRows() {
  return {
      Ctor("Constructor Create", &MadeAs<X>),
      Direct("Procedure Clear", bind::MemberFn<decltype(&X::Clear)>{&X::Clear}),
      Direct("Procedure DecodeStatus( const Value : string)",
             bind::MemberFn<decltype(&X::DecodeStatus)>{&X::DecodeStatus}),
      Direct("Function HTTPMethod( const Method, URL : string) : Boolean",
             bind::MemberFn<decltype(&X::HTTPMethod)>{&X::HTTPMethod}),
      Direct("Procedure Abort", bind::MemberFn<decltype(&X::Abort)>{&X::Abort}),
      Property("Headers", "TStringList", 1, [](X* s) { return s->Headers(); }, nullptr),
      Property("Cookies", "TStringList", 1, [](X* s) { return s->Cookies(); }, nullptr),
      Property("Document", "TMemoryStream", 1, [](X* s) { return s->Document(); }, nullptr),
      FieldProperty("RangeStart", "integer", &X::RangeStart),
      FieldProperty("RangeEnd", "integer", &X::RangeEnd),
      FieldProperty("MimeType", "string", &X::MimeType),
      FieldProperty("Protocol", "string", &X::Protocol),
      FieldProperty("KeepAlive", "Boolean", &X::KeepAlive),
      FieldProperty("Status100", "Boolean", &X::Status100),
      FieldProperty("ProxyHost", "string", &X::ProxyHost),
      FieldProperty("ProxyPort", "string", &X::ProxyPort),
      FieldProperty("ProxyUser", "string", &X::ProxyUser),
      FieldProperty("ProxyPass", "string", &X::ProxyPass),
      FieldProperty("UserAgent", "string", &X::UserAgent),
      ReadOnlyField("ResultCode", "Integer", &X::ResultCode),
      ReadOnlyField("ResultString", "string", &X::ResultString),
      ReadOnlyField("DownloadSize", "integer", &X::DownloadSize),
      ReadOnlyField("UploadSize", "integer", &X::UploadSize),
      Property("Sock", "TTCPBlockSocket", 1, [](X* s) { return s->Sock(); }, nullptr),
  };
}

const ImportUnit& Unit() {
  // TSynaClient, named here as the parent, must already be declared when this row is, so the
  // blocking-socket unit's compile-time half runs before this one.
  static const ImportUnit unit{{{"THTTPSend", "TSynaClient", &X::StaticClassInfo, &HttpRows}}};
  return unit;
}

// ORDER: declared and bound in this order.
const RoutineRow kRoutines[] = {
    {"Function HttpGetText( const URL : string; const Response : TStrings) : Boolean", &NativeOf<&HttpGetText>},
    {"Function HttpGetBinary( const URL : string; const Response : TStream) : Boolean", &NativeOf<&HttpGetBinary>},
    {"Function HttpPostBinary( const URL : string; const Data : TStream) : Boolean", &NativeOf<&HttpPostBinary>},
    {"Function HttpPostURL( const URL, URLData : string; const Data : TStream) : Boolean", &NativeOf<&HttpPostURL>},
};

}  // namespace

void DeclareImport_httpsend(Engine& engine) {
  engine.DeclareConstant("cHttpProtocol", "String", rtl::Variant::FromAnsi("80"));
  engine.DeclareType("TTransferEncoding", "( TE_UNKNOWN, TE_IDENTITY, TE_CHUNKED )");
  DeclareImportUnit(engine, Unit());
  DeclareRoutineRows(engine, kRoutines);
}

void BindImport_httpsend(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

// Called straight from the plugin's runtime hook, not through the importer's deferred queue, so
// the routines are bound during that hook.
void BindImport_httpsend_Routines(Engine& engine) {
  BindRoutineRows(engine, kRoutines);
}

}  // namespace scriptimport
