/*
 * Exposes the POP3 client TPOP3Send to scripts, along with the cPop3Protocol constant and the
 * TPOP3AuthType enumeration. DeclareImport_pop3send declares the constant and the enumeration
 * before the class unit. BindImport_pop3send binds the same Unit() at run time. There are no
 * standalone routines, so nothing here touches the engine at run time.
 */
#include "scriptimport/IFSI_pop3send.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptimport/RoutineRows.h"
#include "scriptlib/net/Pop3Send.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;

// Each POP3 command is bound as a plain member and reports success as a Boolean. List, Retr, Dele,
// Top and Uidl take the message number as Value, and Top also takes a line limit. The result and
// status values are read-only through accessors. AuthType, AutoTLS and FullSSL read and write
// public fields through FieldProperty.
std::vector<ImportRow> Pop3Rows() {
  using X = TPOP3Send;
  return {
      CreateRow<X>(),
      PlainMember("Function Capability : Boolean", &X::Capability),
      PlainMember("Function Login : Boolean", &X::Login),
      PlainMember("Function Logout : Boolean", &X::Logout),
      PlainMember("Function Reset : Boolean", &X::Reset),
      PlainMember("Function NoOp : Boolean", &X::NoOp),
      PlainMember("Function Stat : Boolean", &X::Stat),
      PlainMember("Function List( Value : Integer) : Boolean", &X::List),
      PlainMember("Function Retr( Value : Integer) : Boolean", &X::Retr),
      PlainMember("Function Dele( Value : Integer) : Boolean", &X::Dele),
      PlainMember("Function Top( Value, Maxlines : Integer) : Boolean", &X::Top),
      PlainMember("Function Uidl( Value : Integer) : Boolean", &X::Uidl),
      PlainMember("Function StartTLS : Boolean", &X::StartTLS),
      PlainMember("Function FindCap( const Value : string) : string", &X::FindCap),
      Property("ResultCode", "Integer", 1, [](X* x) { return x->ResultCode(); }, nullptr),
      Property("ResultString", "string", 1, [](X* x) { return x->ResultString(); }, nullptr),
      Property("FullResult", "TStringList", 1, [](X* x) { return x->FullResult(); }, nullptr),
      Property("StatCount", "Integer", 1, [](X* x) { return x->StatCount(); }, nullptr),
      Property("StatSize", "Integer", 1, [](X* x) { return x->StatSize(); }, nullptr),
      Property("TimeStamp", "string", 1, [](X* x) { return x->TimeStamp(); }, nullptr),
      FieldProperty("AuthType", "TPOP3AuthType", &X::AuthType),
      FieldProperty("AutoTLS", "Boolean", &X::AutoTLS),
      FieldProperty("FullSSL", "Boolean", &X::FullSSL),
      Property("Sock", "TTCPBlockSocket", 1, [](X* x) { return x->Sock(); }, nullptr),
  };
}

const ImportUnit& Unit() {
  // The static is built once, so the declaring and binding halves see the same class entry.
  static const ImportUnit unit = {{{"TPOP3Send", "TSynaClient", &TPOP3Send::StaticClassInfo, &Pop3Rows}}};
  return unit;
}

}  // namespace

void DeclareImport_pop3send(Engine& engine) {
  // The native protocol string is converted with FromAnsi before it becomes a script String
  // constant.
  engine.DeclareConstant("cPop3Protocol", "String", rtl::Variant::FromAnsi(cPop3Protocol));
  // TPOP3AuthType is declared before the unit because the AuthType row names it as its type.
  engine.DeclareType("TPOP3AuthType", "( POP3AuthAll, POP3AuthLogin, POP3AuthAPOP )");
  DeclareImportUnit(engine, Unit());
}

void BindImport_pop3send(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
