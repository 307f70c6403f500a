/*
 * Exposes the ICMP echo client TPINGSend to scripts, together with the ICMP message constants, the
 * echo header record, the TICMPError enumeration and two standalone routines. At compile time
 * DeclareImport_pingsend declares the constants, then the types, then the class unit, then the
 * routines, so TICMPError exists before the ReplyError row names it. At run time
 * BindImport_pingsend binds the class from the same Unit(), and BindImport_pingsend_Routines binds
 * the routines from the same kRoutines table. Declaring and binding therefore read one source each
 * and cannot drift apart.
 */
#include "scriptimport/IFSI_pingsend.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/net/PingSend.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using X = TPINGSend;

// Ping is bound straight to the member function. Create goes through MadeAs, so the script's class
// (TPINGSend or a descendant) is built and anything else raises an invalid cast. PacketSize reads
// and writes the public field through two lambdas (flag 0, with a setter). The reply fields are
// read-only (flag 1, no setter), and Sock is read-only through its accessor.
std::vector<ImportRow> PingRows() {
  return {
      Direct("Function Ping( const Host : string) : Boolean", bind::MemberFn<decltype(&X::Ping)>{&X::Ping}),
      Ctor("Constructor Create", &MadeAs<X>),
      Property(
          "PacketSize", "Integer", 0, [](X* s) { return s->PacketSize; }, [](X* s, int32_t v) { s->PacketSize = v; }),
      ReadOnlyField("PingTime", "Integer", &X::PingTime),
      ReadOnlyField("ReplyFrom", "string", &X::ReplyFrom),
      ReadOnlyField("ReplyType", "byte", &X::ReplyType),
      ReadOnlyField("ReplyCode", "byte", &X::ReplyCode),
      ReadOnlyField("ReplyError", "TICMPError", &X::ReplyError),
      ReadOnlyField("ReplyErrorDesc", "string", &X::ReplyErrorDesc),
      Property("Sock", "TICMPBlockSocket", 1, [](X* s) { return s->Sock(); }, nullptr),
  };
}

// The function-local static builds the unit once, on first use, and hands the same object to both
// halves. It registers TPINGSend under the parent TSynaClient, with PingRows supplying its
// members.
const ImportUnit& Unit() {
  static const ImportUnit unit{{{"TPINGSend", "TSynaClient", &X::StaticClassInfo, &PingRows}}};
  return unit;
}

// ORDER: declared and bound in this order.
const RoutineRow kRoutines[] = {
    {"Function PingHost( const Host : string) : Integer", &NativeOf<&PingHost>},
    {"Function TraceRouteHost( const Host : string) : string", &NativeOf<&TraceRouteHost>},
};

}  // namespace

// Every constant is declared with the script type LongInt and wrapped in an rtl::Variant holding
// its int32_t value.
void DeclareImport_pingsend(Engine& engine) {
  static const std::pair<const char*, int32_t> kConstants[] = {
      {"ICMP_ECHO", 8},   {"ICMP_ECHOREPLY", 0},   {"ICMP_UNREACH", 3},  {"ICMP_TIME_EXCEEDED", 11},
      {"ICMP6_ECHO", 128}, {"ICMP6_ECHOREPLY", 129}, {"ICMP6_UNREACH", 1}, {"ICMP6_TIME_EXCEEDED", 3},
  };
  for (const auto& [name, value] : kConstants) engine.DeclareConstant(name, "LongInt", rtl::Variant(value));
  engine.DeclareType("TIcmpEchoHeader",
                     "record i_type : Byte; i_code : Byte; i_checkSum : Word; i_Id : Word; i_seq : Word; "
                     "TimeStamp : Cardinal; end");
  engine.DeclareType("TICMPError",
                     "( IE_NoError, IE_Other, IE_TTLExceed, IE_UnreachOther, IE_UnreachRoute, IE_UnreachAdmin, "
                     "IE_UnreachAddr, IE_UnreachPort )");
  // The class unit comes after both types because its rows refer to TICMPError. The routine
  // declarations come last, in kRoutines order.
  DeclareImportUnit(engine, Unit());
  DeclareRoutineRows(engine, kRoutines);
}

void BindImport_pingsend(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

// Each routine is bound under the name DeclaredRoutineName reads from its declaration text, with
// the native wrapper built by that row's NativeOf instance.
void BindImport_pingsend_Routines(Engine& engine) {
  BindRoutineRows(engine, kRoutines);
}

}  // namespace scriptimport
