/*
 * Exposes the SMTP client TSMTPSend to scripts, along with the cSmtpProtocol constant and three
 * one-call sending routines. At compile time the constant, the class unit and the routine
 * declarations are declared, in that order. At run time BindImport_smtpsend binds the class, and
 * BindImport_smtpsend_Routines binds the routines from the same kRoutines table. The two loops
 * walk that table in the same order.
 */
#include "scriptimport/IFSI_smtpsend.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptimport/RoutineRows.h"
#include "script/SysRoutines.h"
#include "scriptimport/ControlRows.h"
#include "scriptlib/functions/FunctionRegistration.h"
#include "scriptlib/net/SmtpSend.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using S = const std::string&;

// The commands are plain members returning Boolean success, and MailFrom also passes a message
// Size. MailData takes the message lines as a string list. The result, capability and
// enhanced-code values are read-only through accessors. SystemName, AutoTLS and FullSSL are
// read-write public fields.
std::vector<ImportRow> SmtpRows() {
  using X = TSMTPSend;
  return {
      CreateRow<X>(),
      PlainMember("Function Login : Boolean", &X::Login),
      PlainMember("Function Logout : Boolean", &X::Logout),
      PlainMember("Function Reset : Boolean", &X::Reset),
      PlainMember("Function NoOp : Boolean", &X::NoOp),
      PlainMember("Function MailFrom( const Value : string; Size : Integer) : Boolean", &X::MailFrom),
      PlainMember("Function MailTo( const Value : string) : Boolean", &X::MailTo),
      PlainMember("Function MailData( const Value : Tstrings) : Boolean", &X::MailData),
      PlainMember("Function Etrn( const Value : string) : Boolean", &X::Etrn),
      PlainMember("Function Verify( const Value : string) : Boolean", &X::Verify),
      PlainMember("Function StartTLS : Boolean", &X::StartTLS),
      PlainMember("Function EnhCodeString : string", &X::EnhCodeString),
      PlainMember("Function FindCap( const Value : string) : string", &X::FindCap),
      Property("ResultCode", "Integer", 1, [](X* x) { return x->ResultCode(); }, nullptr),
      Property("ResultString", "string", 1, [](X* x) { return x->ResultString(); }, nullptr),
      Property("FullResult", "TStringList", 1, [](X* x) { return x->FullResult(); }, nullptr),
      Property("ESMTPcap", "TStringList", 1, [](X* x) { return x->ESMTPcap(); }, nullptr),
      Property("ESMTP", "Boolean", 1, [](X* x) { return x->ESMTP(); }, nullptr),
      Property("AuthDone", "Boolean", 1, [](X* x) { return x->AuthDone(); }, nullptr),
      Property("ESMTPSize", "Boolean", 1, [](X* x) { return x->ESMTPSize(); }, nullptr),
      Property("MaxSize", "Integer", 1, [](X* x) { return x->MaxSize(); }, nullptr),
      Property("EnhCode1", "Integer", 1, [](X* x) { return x->EnhCode1(); }, nullptr),
      Property("EnhCode2", "Integer", 1, [](X* x) { return x->EnhCode2(); }, nullptr),
      Property("EnhCode3", "Integer", 1, [](X* x) { return x->EnhCode3(); }, nullptr),
      FieldProperty("SystemName", "string", &X::SystemName),
      FieldProperty("AutoTLS", "Boolean", &X::AutoTLS),
      FieldProperty("FullSSL", "Boolean", &X::FullSSL),
      Property("Sock", "TTCPBlockSocket", 1, [](X* x) { return x->Sock(); }, nullptr),
  };
}

const ImportUnit& Unit() {
  static const ImportUnit unit = {{{"TSMTPSend", "TSynaClient", &TSMTPSend::StaticClassInfo, &SmtpRows}}};
  return unit;
}

using L = classes::TStrings*;

// Each row pairs declaration text with a function that builds the native wrapper when it is
// called. Each lambda takes its arguments in declaration order, with strings as const std::string
// references and the mail data as a TStrings pointer. For example, SendTo's five parameters f, t,
// s, h, d map to MailFrom, MailTo, Subject, SMTPHost and MailData, and are forwarded unchanged.
// SendToEx adds Username and Password as u and p.
const RoutineRow kRoutines[] = {
    {"Function SendToRaw( const MailFrom, MailTo, SMTPHost : string; const MailData : TStrings; const Username, "
     "Password : string) : Boolean",
     [] { return scriptlib::Native([](S f, S t, S h, L d, S u, S p) { return SendToRaw(f, t, h, d, u, p); }); }},
    {"Function SendTo( const MailFrom, MailTo, Subject, SMTPHost : string; const MailData : TStrings) : Boolean",
     [] { return scriptlib::Native([](S f, S t, S s, S h, L d) { return SendTo(f, t, s, h, d); }); }},
    {"Function SendToEx( const MailFrom, MailTo, Subject, SMTPHost : string; const MailData : TStrings; const "
     "Username, Password : string) : Boolean",
     [] {
       return scriptlib::Native(
           [](S f, S t, S s, S h, L d, S u, S p) { return SendToEx(f, t, s, h, d, u, p); });
     }},
};

}  // namespace

// The constant is converted from ANSI before being declared as a String. The routine declarations
// are deferred one by one in table order, as DeclareRoutineRows does.
void DeclareImport_smtpsend(Engine& engine) {
  engine.DeclareConstant("cSmtpProtocol", "String", rtl::Variant::FromAnsi(cSmtpProtocol));
  DeclareImportUnit(engine, Unit());
  for (const RoutineRow& r : kRoutines)
    engine.DeferRoutine(r.declaration);
}

void BindImport_smtpsend(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

// This calls native() for every row on each call, so each binding gets a freshly built NativeFn
// under the name read from its declaration.
void BindImport_smtpsend_Routines(Engine& engine) {
  for (const RoutineRow& r : kRoutines) engine.BindRoutine(DeclaredRoutineName(r.declaration), r.native());
}

}  // namespace scriptimport
