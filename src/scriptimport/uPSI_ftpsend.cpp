// CustomLogon and List name types no unit declares (log-on action lists,
// untyped lists): they are declared all the same, the compiler leaves them
// out and reports them, and no binding is made for what no script reaches.
#include "scriptimport/uPSI_ftpsend.h"

#include "scriptimport/RoutineRows.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/net/FtpSend.h"

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;

// Unlike the list and the client, no constructor row is listed. Each field maps straight onto a
// data member, and Assign dispatches through the native virtual method.
std::vector<ImportRow> ListRecRows() {
  using X = TFTPListRec;
  return {
      Virtual("Procedure Assign( Value : TFTPListRec)", &X::Assign),
      FieldProperty("FileName", "string", &X::FileName),
      FieldProperty("Directory", "Boolean", &X::Directory),
      FieldProperty("Readable", "Boolean", &X::Readable),
      FieldProperty("FileSize", "int64", &X::FileSize),
      FieldProperty("FileTime", "TDateTime", &X::FileTime),
      FieldProperty("OriginalLine", "string", &X::OriginalLine),
      FieldProperty("Mask", "string", &X::Mask),
      FieldProperty("Permission", "string", &X::Permission),
  };
}

// Items is indexed: its getter takes the Integer index and returns that entry, and it has no
// setter. Lines, Masks and UnparsedLines likewise hand out the list's own string lists without a
// setter.
std::vector<ImportRow> ListRows() {
  using X = TFTPList;
  // Ctor and Virtual rows take factory or member pointers directly instead of lambdas.
  return {
      Ctor("Constructor Create", &MadeAs<X>),
      Virtual("Procedure Clear", &X::Clear),
      Virtual("Function Count : integer", &X::Count),
      Virtual("Procedure Assign( Value : TFTPList)", &X::Assign),
      Virtual("Procedure ParseLines", &X::ParseLines),
      PublishedProperty("List", "TList", 1),
      Property("Items", "TFTPListRec Integer", 1, [](X* s, int32_t i) { return s->Items(i); }, nullptr),
      Property("Lines", "TStringList", 1, [](X* s) { return s->Lines(); }, nullptr),
      Property("Masks", "TStringList", 1, [](X* s) { return s->Masks(); }, nullptr),
      Property("UnparsedLines", "TStringList", 1, [](X* s) { return s->UnparsedLines(); }, nullptr),
  };
}

// Most methods are bound as virtual member pointers. EncodedFileName and DecodedFileName go
// through Direct with a MemberFn wrapper instead, using the wide and 8-bit string types their
// declarations give. ResultCode, ResultString, DataIP, DataPort, CanResume, IsTLS and IsDataTLS
// are bound read-only; the other field properties are writable.
std::vector<ImportRow> SendRows() {
  using X = TFTPSend;
  return {
      PublishedProperty("CustomLogon", "TLogonActions", 0),
      Ctor("Constructor Create", &MadeAs<X>),
      Virtual("Function ReadResult : Integer", &X::ReadResult),
      Virtual("Procedure ParseRemote( Value : string)", &X::ParseRemote),
      Virtual("Procedure ParseRemoteEPSV( Value : string)", &X::ParseRemoteEPSV),
      Virtual("Function FTPCommand( const Value : string) : integer", &X::FTPCommand),
      Virtual("Function Login : Boolean", &X::Login),
      Virtual("Function Logout : Boolean", &X::Logout),
      Virtual("Procedure Abort", &X::Abort),
      Virtual("Procedure TelnetAbort", &X::TelnetAbort),
      Virtual("Function List( Directory : string; NameList : Boolean) : Boolean", &X::List),
      Virtual("Function RetrieveFile( const FileName : string; Restore : Boolean) : Boolean", &X::RetrieveFile),
      Virtual("Function StoreFile( const FileName : string; Restore : Boolean) : Boolean", &X::StoreFile),
      Virtual("Function StoreUniqueFile : Boolean", &X::StoreUniqueFile),
      Virtual("Function AppendFile( const FileName : string) : Boolean", &X::AppendFile),
      Virtual("Function RenameFile( const OldName, NewName : string) : Boolean", &X::RenameFile),
      Virtual("Function DeleteFile( const FileName : string) : Boolean", &X::DeleteFile),
      Virtual("Function FileSize( const FileName : string) : int64", &X::FileSize),
      Virtual("Function NoOp : Boolean", &X::NoOp),
      Virtual("Function ChangeWorkingDir( const Directory : string) : Boolean", &X::ChangeWorkingDir),
      Virtual("Function ChangeToParentDir : Boolean", &X::ChangeToParentDir),
      Virtual("Function ChangeToRootDir : Boolean", &X::ChangeToRootDir),
      Virtual("Function DeleteDir( const Directory : string) : Boolean", &X::DeleteDir),
      Virtual("Function CreateDir( const Directory : string) : Boolean", &X::CreateDir),
      Virtual("Function GetCurrentDir : String", &X::GetCurrentDir),
      Virtual("Function DataRead( const DestStream : TStream) : Boolean", &X::DataRead),
      Virtual("Function DataWrite( const SourceStream : TStream) : Boolean", &X::DataWrite),
      Direct("Function EncodedFileName( const FileName : WideString) : AnsiString",
             bind::MemberFn<decltype(&X::EncodedFileName)>{&X::EncodedFileName}),
      Direct("Function DecodedFileName( const FileName : AnsiString) : WideString",
             bind::MemberFn<decltype(&X::DecodedFileName)>{&X::DecodedFileName}),
      ReadOnlyField("ResultCode", "Integer", &X::ResultCode),
      ReadOnlyField("ResultString", "string", &X::ResultString),
      Property("FullResult", "TStringList", 1, [](X* s) { return s->FullResult(); }, nullptr),
      FieldProperty("Account", "string", &X::Account),
      FieldProperty("FWHost", "string", &X::FWHost),
      FieldProperty("FWPort", "string", &X::FWPort),
      FieldProperty("FWUsername", "string", &X::FWUsername),
      FieldProperty("FWPassword", "string", &X::FWPassword),
      FieldProperty("FWMode", "integer", &X::FWMode),
      Property("Sock", "TTCPBlockSocket", 1, [](X* s) { return s->Sock(); }, nullptr),
      Property("DSock", "TTCPBlockSocket", 1, [](X* s) { return s->DSock(); }, nullptr),
      Property("DataStream", "TMemoryStream", 1, [](X* s) { return s->DataStream(); }, nullptr),
      ReadOnlyField("DataIP", "string", &X::DataIP),
      ReadOnlyField("DataPort", "string", &X::DataPort),
      FieldProperty("DirectFile", "Boolean", &X::DirectFile),
      FieldProperty("DirectFileName", "WideString", &X::DirectFileName),
      ReadOnlyField("CanResume", "Boolean", &X::CanResume),
      FieldProperty("PassiveMode", "Boolean", &X::PassiveMode),
      FieldProperty("ForceDefaultPort", "Boolean", &X::ForceDefaultPort),
      FieldProperty("ForceOldPort", "Boolean", &X::ForceOldPort),
      FieldProperty("OnStatus", "TFTPStatus", &X::OnStatus),
      Property("FtpList", "TFTPList", 1, [](X* s) { return s->FtpList(); }, nullptr),
      FieldProperty("BinaryMode", "Boolean", &X::BinaryMode),
      FieldProperty("AutoTLS", "Boolean", &X::AutoTLS),
      FieldProperty("FullSSL", "Boolean", &X::FullSSL),
      ReadOnlyField("IsTLS", "Boolean", &X::IsTLS),
      ReadOnlyField("IsDataTLS", "Boolean", &X::IsDataTLS),
      FieldProperty("TLSonData", "Boolean", &X::TLSonData),
      FieldProperty("IsUTF8Filenames", "Boolean", &X::IsUTF8Filenames),
  };
}

// The unit in the parts its declaration order needs: the default property
// of the listing is named right after the listing class.
struct Parts {
  // Each member holds exactly one class entry.
  ImportUnit entries, list, client;
};

const Parts& Unit() {
  // Function-local static, built on first call and shared by declaring and binding.
  static const Parts parts{
      {{{"TFTPListRec", "TObject", &TFTPListRec::StaticClassInfo, &ListRecRows}}},
      {{{"TFTPList", "TObject", &TFTPList::StaticClassInfo, &ListRows}}},
      {{{"TFTPSend", "TSynaClient", &TFTPSend::StaticClassInfo, &SendRows}}},
  };
  return parts;
}

}  // namespace

// Declaration order: the constants, then TFTPStatus, which the client's OnStatus field names, then
// the three class parts, with the default property set between the list and the client.
void DeclareImport_ftpsend(Engine& engine) {
  // Both port constants are declared as 8-bit strings rather than numbers, so scripts get the text
  // "21" and "20".
  engine.DeclareConstant("cFtpProtocol", "String", rtl::Variant::FromAnsi("21"));
  engine.DeclareConstant("cFtpDataProtocol", "String", rtl::Variant::FromAnsi("20"));
  // Plain LongInt constants with the values 255 and 254.
  engine.DeclareConstant("FTP_OK", "LongInt", rtl::Variant(int32_t(255)));
  engine.DeclareConstant("FTP_ERR", "LongInt", rtl::Variant(int32_t(254)));
  engine.DeclareType("TFTPStatus", "Procedure ( Sender : TObject; Response : Boolean; const Value : string)");
  const Parts& u = Unit();
  // Entries come before the list, since the list's Items property returns TFTPListRec.
  DeclareImportUnit(engine, u.entries);
  DeclareImportUnit(engine, u.list);
  // Makes Items the default property, so a script may write List[i] for List.Items[i]. The lookup
  // result is used without a check, so this call must stay after the list part is declared.
  engine.LookupClass("TFTPLIST")->DeclareDefaultProperty("Items");
  // The client comes last: its FtpList property returns TFTPList.
  DeclareImportUnit(engine, u.client);
}

// Bound in declaration order. The constants, TFTPStatus and the default property need no runtime
// step here.
void BindImport_ftpsend(TPSRuntimeClassImporter& importer) {
  const Parts& u = Unit();
  BindImportUnit(importer, u.entries);
  BindImportUnit(importer, u.list);
  BindImportUnit(importer, u.client);
}

}  // namespace scriptimport
