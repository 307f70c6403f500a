// Script strings are 8-bit and the sockets carry bytes, so strings pass
// through unchanged. Members whose declarations name types no unit declares
// (raw memory, socket handles, address records, lists) are declared all the
// same: the compiler leaves them out and reports them, as the import
// contract says, and no binding is made for what no script can reach.
#include "scriptimport/IFSI_blcksock.h"

#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptimport/RoutineRows.h"
#include "scriptlib/net/BlockSocket.h"

#include <memory>

namespace scriptimport {

namespace {

using namespace script;
using namespace scriptlib;
using S = const std::string&;
using B = TBlockSocket;

// Rows for the socket exception. Each row takes a pointer to the native field, so the script
// property reads and writes that field with no accessor in between.
std::vector<ImportRow> ErrorRows() {
  return {FieldProperty("ErrorCode", "Integer", &ESynapseError::ErrorCode),
          FieldProperty("ErrorMessage", "string", &ESynapseError::ErrorMessage)};
}

// Rows for the option record: which option, whether it is on, and its number. The Option field's
// script type, TSynaOptionType, is declared by DeclareImport_blcksock just before this part.
std::vector<ImportRow> OptionRows() {
  return {FieldProperty("Option", "TSynaOptionType", &TSynaOption::Option), FieldProperty("Enabled", "Boolean", &TSynaOption::Enabled),
          FieldProperty("Value", "Integer", &TSynaOption::Value)};
}

// Rows for the base socket, the largest table: two constructors, then the send, receive, wait,
// resolve and option methods, then the properties. The declaration text on each row is what
// scripts compile against, and the member pointer or lambda on it is what a call reaches at
// runtime.
std::vector<ImportRow> BlockSocketRows() {
  // In the Property rows the number goes with the accessors given: 1 with a getter and no setter,
  // 0 with both, and 2 with a setter and no getter. MaxBandwidth is of the last kind. Writing 500
  // to it from a script stores 500 in both MaxSendBandwidth and MaxRecvBandwidth, and a script
  // reads the two limits back through their own field rows. The CreateAlternate lambda takes the
  // stub but does not use it, and builds the object exactly as Create does.
  return {
      Ctor("Constructor Create", [](const classes::TClassInfo& cls) { return MadeAs<B>(cls); }),
      // The stub names the Windows socket library to load; there is one here.
      Ctor("Constructor CreateAlternate( Stub : string)", [](const classes::TClassInfo& cls, S) { return MadeAs<B>(cls); }),
      PlainMember("Procedure CreateSocket", &B::CreateSocket),
      PlainMember("Procedure CreateSocketByName( const Value : String)", &B::CreateSocketByName),
      Virtual("Procedure CloseSocket", &B::CloseSocket),
      Virtual("Procedure AbortSocket", &B::AbortSocket),
      PlainMember("Procedure Bind( IP, Port : string)", &B::Bind),
      Virtual("Procedure Connect( IP, Port : string)", &B::Connect),
      DeclaredOnly("Function SendBuffer( Buffer : Tmemory; Length : Integer) : Integer"),
      Virtual("Procedure SendByte( Data : Byte)", &B::SendByte),
      Virtual("Procedure SendString( Data : String)", &B::SendString),
      Virtual("Procedure SendInteger( Data : integer)", &B::SendInteger),
      Virtual("Procedure SendBlock( const Data : String)", &B::SendBlock),
      Virtual("Procedure SendStreamRaw( const Stream : TStream)", &B::SendStreamRaw),
      Virtual("Procedure SendStream( const Stream : TStream)", &B::SendStream),
      Virtual("Procedure SendStreamIndy( const Stream : TStream)", &B::SendStreamIndy),
      DeclaredOnly("Function RecvBuffer( Buffer : TMemory; Length : Integer) : Integer"),
      DeclaredOnly("Function RecvBufferEx( Buffer : Tmemory; Len : Integer; Timeout : Integer) : Integer"),
      Virtual("Function RecvBufferStr( Length : Integer; Timeout : Integer) : String", &B::RecvBufferStr),
      Virtual("Function RecvByte( Timeout : Integer) : Byte", &B::RecvByte),
      Virtual("Function RecvInteger( Timeout : Integer) : Integer", &B::RecvInteger),
      Virtual("Function RecvString( Timeout : Integer) : String", &B::RecvString),
      Virtual("Function RecvTerminated( Timeout : Integer; const Terminator : String) : String", &B::RecvTerminated),
      Virtual("Function RecvPacket( Timeout : Integer) : String", &B::RecvPacket),
      Virtual("Function RecvBlock( Timeout : Integer) : String", &B::RecvBlock),
      Virtual("Procedure RecvStreamRaw( const Stream : TStream; Timeout : Integer)", &B::RecvStreamRaw),
      PlainMember("Procedure RecvStreamSize( const Stream : TStream; Timeout : Integer; Size : Integer)", &B::RecvStreamSize),
      Virtual("Procedure RecvStream( const Stream : TStream; Timeout : Integer)", &B::RecvStream),
      Virtual("Procedure RecvStreamIndy( const Stream : TStream; Timeout : Integer)", &B::RecvStreamIndy),
      DeclaredOnly("Function PeekBuffer( Buffer : TMemory; Length : Integer) : Integer"),
      Virtual("Function PeekByte( Timeout : Integer) : Byte", &B::PeekByte),
      Virtual("Function WaitingData : Integer", &B::WaitingData),
      PlainMember("Function WaitingDataEx : Integer", &B::WaitingDataEx),
      PlainMember("Procedure Purge", &B::Purge),
      PlainMember("Procedure SetLinger( Enable : Boolean; Linger : Integer)", &B::SetLinger),
      PlainMember("Procedure GetSinLocal", &B::GetSinLocal),
      PlainMember("Procedure GetSinRemote", &B::GetSinRemote),
      PlainMember("Procedure GetSins", &B::GetSins),
      PlainMember("Function SockCheck( SockResult : Integer) : Integer", &B::SockCheck),
      PlainMember("Procedure ExceptCheck", &B::ExceptCheck),
      PlainMember("Function LocalName : string", &B::LocalName),
      PlainMember("Procedure ResolveNameToIP( Name : string; const IPList : TStrings)", &B::ResolveNameToIP),
      PlainMember("Function ResolveName( Name : string) : string", &B::ResolveName),
      PlainMember("Function ResolveIPToName( IP : string) : string", &B::ResolveIPToName),
      PlainMember("Function ResolvePort( Port : string) : Word", &B::ResolvePort),
      PlainMember("Procedure SetRemoteSin( IP, Port : string)", &B::SetRemoteSin),
      Virtual("Function GetLocalSinIP : string", &B::GetLocalSinIP),
      Virtual("Function GetRemoteSinIP : string", &B::GetRemoteSinIP),
      Virtual("Function GetLocalSinPort : Integer", &B::GetLocalSinPort),
      Virtual("Function GetRemoteSinPort : Integer", &B::GetRemoteSinPort),
      Virtual("Function CanRead( Timeout : Integer) : Boolean", &B::CanRead),
      Virtual("Function CanReadEx( Timeout : Integer) : Boolean", &B::CanReadEx),
      Virtual("Function CanWrite( Timeout : Integer) : Boolean", &B::CanWrite),
      DeclaredOnly("Function SendBufferTo( Buffer : TMemory; Length : Integer) : Integer"),
      DeclaredOnly("Function RecvBufferFrom( Buffer : TMemory; Length : Integer) : Integer"),
      DeclaredOnly("Function GroupCanRead( const SocketList : TList; Timeout : Integer; const CanReadList : TList) : Boolean"),
      PlainMember("Procedure EnableReuse( Value : Boolean)", &B::EnableReuse),
      PlainMember("Procedure SetTimeout( Timeout : Integer)", &B::SetTimeout),
      PlainMember("Procedure SetSendTimeout( Timeout : Integer)", &B::SetSendTimeout),
      PlainMember("Procedure SetRecvTimeout( Timeout : Integer)", &B::SetRecvTimeout),
      Virtual("Function GetSocketType : integer", &B::GetSocketType),
      Virtual("Function GetSocketProtocol : integer", &B::GetSocketProtocol),
      PublishedProperty("WSAData", "TWSADATA", 1),
      PublishedProperty("LocalSin", "TVarSin", 0),
      PublishedProperty("RemoteSin", "TVarSin", 0),
      PublishedProperty("Socket", "TSocket", 0),
      Property("LastError", "Integer", 1, [](B* s) { return s->LastError(); }, nullptr),
      Property("LastErrorDesc", "string", 1, [](B* s) { return s->LastErrorDesc(); }, nullptr),
      FieldProperty("LineBuffer", "string", &B::LineBuffer),
      Property("SizeRecvBuffer", "Integer", 0, [](B* s) { return s->SizeRecvBuffer(); },
               [](B* s, int32_t v) { s->SetSizeRecvBuffer(v); }),
      Property("SizeSendBuffer", "Integer", 0, [](B* s) { return s->SizeSendBuffer(); },
               [](B* s, int32_t v) { s->SetSizeSendBuffer(v); }),
      Property("NonBlockMode", "Boolean", 0, [](B* s) { return s->NonBlockMode(); },
               [](B* s, bool v) { s->SetNonBlockMode(v); }),
      Property("TTL", "Integer", 0, [](B* s) { return s->TTL(); }, [](B* s, int32_t v) { s->SetTTL(v); }),
      Property("IP6used", "Boolean", 1, [](B* s) { return s->IP6used(); }, nullptr),
      Property("RecvCounter", "Integer", 1, [](B* s) { return s->RecvCounter(); }, nullptr),
      Property("SendCounter", "Integer", 1, [](B* s) { return s->SendCounter(); }, nullptr),
      // A class routine natively, called on an object here.
      Direct("Function GetErrorDesc( ErrorCode : Integer) : string",
             [](B*, int32_t code) { return B::GetErrorDesc(code); }),
      FieldProperty("Tag", "Integer", &B::Tag),
      FieldProperty("RaiseExcept", "Boolean", &B::RaiseExcept),
      FieldProperty("MaxLineLength", "Integer", &B::MaxLineLength),
      FieldProperty("MaxSendBandwidth", "Integer", &B::MaxSendBandwidth),
      FieldProperty("MaxRecvBandwidth", "Integer", &B::MaxRecvBandwidth),
      Property("MaxBandwidth", "Integer", 2, nullptr,
               [](B* s, int32_t v) { s->MaxSendBandwidth = s->MaxRecvBandwidth = v; }),
      FieldProperty("ConvertLineEnd", "Boolean", &B::ConvertLineEnd),
      FieldProperty("Family", "TSocketFamily", &B::Family),
      FieldProperty("PreferIP4", "Boolean", &B::PreferIP4),
      FieldProperty("InterPacketTimeout", "Boolean", &B::InterPacketTimeout),
      FieldProperty("SendMaxChunk", "Integer", &B::SendMaxChunk),
      FieldProperty("StopFlag", "Boolean", &B::StopFlag),
      FieldProperty("OnStatus", "THookSocketStatus", &B::OnStatus),
      FieldProperty("OnReadFilter", "THookDataFilter", &B::OnReadFilter),
      FieldProperty("OnCreateSocket", "THookCreateSocket", &B::OnCreateSocket),
  };
}

// Rows for the SOCKS layer: a constructor, the three handshake steps, two read-only status
// properties, and the proxy address, credentials, timeout, resolver switch and type as plain
// fields.
std::vector<ImportRow> SocksRows() {
  using X = TSocksBlockSocket;
  // SocksType's script type, TSocksType, is declared in the compile-time half before the sockets
  // part, which this table belongs to.
  return {
      Ctor("Constructor Create", [](const classes::TClassInfo& cls) { return MadeAs<X>(cls); }),
      PlainMember("Function SocksOpen : Boolean", &X::SocksOpen),
      PlainMember("Function SocksRequest( Cmd : Byte; const IP, Port : string) : Boolean", &X::SocksRequest),
      PlainMember("Function SocksResponse : Boolean", &X::SocksResponse),
      Property("UsingSocks", "Boolean", 1, [](X* s) { return s->UsingSocks(); }, nullptr),
      Property("SocksLastError", "integer", 1, [](X* s) { return s->SocksLastError(); }, nullptr),
      FieldProperty("SocksIP", "string", &X::SocksIP),
      FieldProperty("SocksPort", "string", &X::SocksPort),
      FieldProperty("SocksUsername", "string", &X::SocksUsername),
      FieldProperty("SocksPassword", "string", &X::SocksPassword),
      FieldProperty("SocksTimeout", "integer", &X::SocksTimeout),
      FieldProperty("SocksResolver", "Boolean", &X::SocksResolver),
      FieldProperty("SocksType", "TSocksType", &X::SocksType),
  };
}

// Rows for the TCP socket: listening and accepting, the TLS handshake and shutdown calls, the
// read-only TLS layer and tunnel flag, and the HTTP-tunnel settings as fields.
std::vector<ImportRow> TcpRows() {
  using X = TTCPBlockSocket;
  // SSL has only a getter, so a script reaches the socket's own TCustomSSL object but cannot
  // replace it. When this row is declared, TCustomSSL is known only through the forward
  // declaration in DeclareImport_blcksock.
  return {
      Ctor("Constructor Create", [](const classes::TClassInfo& cls) { return MadeAs<X>(cls); }),
      Virtual("Procedure Listen", &X::Listen),
      PlainMember("Function Accept : TSocket", &X::Accept),
      PlainMember("Procedure SSLDoConnect", &X::SSLDoConnect),
      PlainMember("Procedure SSLDoShutdown", &X::SSLDoShutdown),
      PlainMember("Function SSLAcceptConnection : Boolean", &X::SSLAcceptConnection),
      Property("SSL", "TCustomSSL", 1, [](X* s) { return s->SSL(); }, nullptr),
      Property("HTTPTunnel", "Boolean", 1, [](X* s) { return s->HTTPTunnel(); }, nullptr),
      FieldProperty("HTTPTunnelIP", "string", &X::HTTPTunnelIP),
      FieldProperty("HTTPTunnelPort", "string", &X::HTTPTunnelPort),
      FieldProperty("HTTPTunnelUser", "string", &X::HTTPTunnelUser),
      FieldProperty("HTTPTunnelPass", "string", &X::HTTPTunnelPass),
      FieldProperty("HTTPTunnelTimeout", "integer", &X::HTTPTunnelTimeout),
  };
}

// Rows for the UDP socket: the broadcast and multicast switches, plus the multicast TTL, which is
// read and written through its accessors rather than a field.
std::vector<ImportRow> UdpRows() {
  using X = TUDPBlockSocket;
  return {
      PlainMember("Procedure EnableBroadcast( Value : Boolean)", &X::EnableBroadcast),
      PlainMember("Procedure AddMulticast( MCastIP : string)", &X::AddMulticast),
      PlainMember("Procedure DropMulticast( MCastIP : string)", &X::DropMulticast),
      PlainMember("Procedure EnableMulticastLoop( Value : Boolean)", &X::EnableMulticastLoop),
      Property("MulticastTTL", "Integer", 0, [](X* s) { return s->MulticastTTL(); },
               [](X* s, int32_t v) { s->SetMulticastTTL(v); }),
  };
}

// Rows for the TLS layer: a constructor that takes a TCP socket, the connect, accept and shutdown
// steps, the peer, certificate and cipher queries, and the certificate, key, trust and credential
// settings as plain fields.
std::vector<ImportRow> SslRows() {
  using X = TCustomSSL;
  return {
      Ctor("Constructor Create( const Value : TTCPBlockSocket)",
           [](const classes::TClassInfo& cls, TTCPBlockSocket* socket) {
             // The object is made from the class info the script's constructor call passes in.
             X* ssl = MadeAs<X>(cls);
             // The socket is attached before the object goes back to the script, so the layer is
             // linked to it from the moment Create returns.
             ssl->SetSocket(socket);
             return ssl;
           }),
      Virtual("Procedure Assign( const Value : TCustomSSL)", &X::Assign),
      Virtual("Function LibVersion : String", &X::LibVersion),
      Virtual("Function LibName : String", &X::LibName),
      Virtual("Function Connect : boolean", &X::Connect),
      Virtual("Function Accept : boolean", &X::Accept),
      Virtual("Function Shutdown : boolean", &X::Shutdown),
      Virtual("Function BiShutdown : boolean", &X::BiShutdown),
      DeclaredOnly("Function SendBuffer( Buffer : TMemory; Len : Integer) : Integer"),
      DeclaredOnly("Function RecvBuffer( Buffer : TMemory; Len : Integer) : Integer"),
      Virtual("Function WaitingData : Integer", &X::WaitingData),
      Virtual("Function GetSSLVersion : string", &X::GetSSLVersion),
      Virtual("Function GetPeerSubject : string", &X::GetPeerSubject),
      Virtual("Function GetPeerIssuer : string", &X::GetPeerIssuer),
      Virtual("Function GetPeerName : string", &X::GetPeerName),
      Virtual("Function GetPeerFingerprint : string", &X::GetPeerFingerprint),
      Virtual("Function GetCertInfo : string", &X::GetCertInfo),
      Virtual("Function GetCipherName : string", &X::GetCipherName),
      Virtual("Function GetCipherBits : integer", &X::GetCipherBits),
      Virtual("Function GetCipherAlgBits : integer", &X::GetCipherAlgBits),
      Virtual("Function GetVerifyCert : integer", &X::GetVerifyCert),
      Property("SSLEnabled", "Boolean", 1, [](X* s) { return s->SSLEnabled(); }, nullptr),
      Property("LastError", "integer", 1, [](X* s) { return s->LastError(); }, nullptr),
      Property("LastErrorDesc", "string", 1, [](X* s) { return s->LastErrorDesc(); }, nullptr),
      FieldProperty("SSLType", "TSSLType", &X::SSLType),
      FieldProperty("KeyPassword", "string", &X::KeyPassword),
      FieldProperty("Username", "string", &X::Username),
      FieldProperty("Password", "string", &X::Password),
      FieldProperty("Ciphers", "string", &X::Ciphers),
      FieldProperty("CertificateFile", "string", &X::CertificateFile),
      FieldProperty("PrivateKeyFile", "string", &X::PrivateKeyFile),
      FieldProperty("Certificate", "string", &X::Certificate),
      FieldProperty("PrivateKey", "string", &X::PrivateKey),
      FieldProperty("PFX", "string", &X::PFX),
      FieldProperty("PFXfile", "string", &X::PFXfile),
      FieldProperty("TrustCertificateFile", "string", &X::TrustCertificateFile),
      FieldProperty("TrustCertificate", "string", &X::TrustCertificate),
      FieldProperty("CertCA", "string", &X::CertCA),
      FieldProperty("CertCAFile", "string", &X::CertCAFile),
      FieldProperty("VerifyCert", "Boolean", &X::VerifyCert),
      FieldProperty("SSHChannelType", "string", &X::SSHChannelType),
      FieldProperty("SSHChannelArg1", "string", &X::SSHChannelArg1),
      FieldProperty("SSHChannelArg2", "string", &X::SSHChannelArg2),
  };
}

// Rows for the client base class: target host and port, local interface, timeout and credentials,
// all plain fields. THTTPSend in the HTTP unit names this class as its parent.
std::vector<ImportRow> ClientRows() {
  using X = TSynaClient;
  return {
      Ctor("Constructor Create", [](const classes::TClassInfo& cls) { return MadeAs<X>(cls); }),
      FieldProperty("TargetHost", "string", &X::TargetHost),
      FieldProperty("TargetPort", "string", &X::TargetPort),
      FieldProperty("IPInterface", "string", &X::IPInterface),
      FieldProperty("Timeout", "integer", &X::Timeout),
      FieldProperty("UserName", "string", &X::UserName),
      FieldProperty("Password", "string", &X::Password),
  };
}

// The unit in the three parts its declaration order needs: the exception
// before the types, the option record after them, the sockets after the
// forward class of the TLS layer.
struct Parts {
  // Each part is declared and bound on its own, so the type declarations and the forward
  // TCustomSSL can be placed between the parts.
  ImportUnit error, option, sockets;
};

// Builds the three parts once, on the first call. DeclareImport_blcksock and BindImport_blcksock
// both read this same object, so the compile-time and runtime halves see the same classes in the
// same order.
const Parts& Unit() {
  // Each class row gives the script name, the parent's script name, the native class info and the
  // rows function, passed uncalled. In the sockets part every parent is either TObject or a class
  // listed above it, so a parent is declared before any child names it. TDgramBlockSocket,
  // TICMPBlockSocket, TRAWBlockSocket and TSSLNone have no rows function.
  static const Parts parts{
      {{{"ESynapseError", "Exception", &ESynapseError::StaticClassInfo, &ErrorRows}}},
      {{{"TSynaOption", "TObject", &TSynaOption::StaticClassInfo, &OptionRows}}},
      {{
          {"TBlockSocket", "TObject", &TBlockSocket::StaticClassInfo, &BlockSocketRows},
          {"TSocksBlockSocket", "TBlockSocket", &TSocksBlockSocket::StaticClassInfo, &SocksRows},
          {"TTCPBlockSocket", "TSocksBlockSocket", &TTCPBlockSocket::StaticClassInfo, &TcpRows},
          {"TDgramBlockSocket", "TSocksBlockSocket", &TDgramBlockSocket::StaticClassInfo, {}},
          {"TUDPBlockSocket", "TDgramBlockSocket", &TUDPBlockSocket::StaticClassInfo, &UdpRows},
          {"TICMPBlockSocket", "TDgramBlockSocket", &TICMPBlockSocket::StaticClassInfo, {}},
          {"TRAWBlockSocket", "TBlockSocket", &TRAWBlockSocket::StaticClassInfo, {}},
          {"TCustomSSL", "TObject", &TCustomSSL::StaticClassInfo, &SslRows},
          {"TSSLNone", "TCustomSSL", &TSSLNone::StaticClassInfo, {}},
          {"TSynaClient", "TObject", &TSynaClient::StaticClassInfo, &ClientRows},
      }},
  };
  return parts;
}

}  // namespace

// Compile-time half. It declares, in order, the exception, the hook and enumeration types, the
// option record, a forward TCustomSSL and then the sockets part. Each step must come before the
// first declaration that names what it adds.
void DeclareImport_blcksock(Engine& engine) {
  const Parts& u = Unit();
  // The exception's rows name only Integer and string, so it can go before every type this unit
  // adds.
  DeclareImportUnit(engine, u.error);
  // THookSocketReason comes before THookSocketStatus because the status hook's second parameter
  // has that type.
  engine.DeclareType("THookSocketReason",
                     "( HR_ResolvingBegin, HR_ResolvingEnd, HR_SocketCreate, HR_SocketClose, HR_Bind, HR_Connect, "
                     "HR_CanRead, HR_CanWrite, HR_Listen, HR_Accept, HR_ReadCount, HR_WriteCount, HR_Wait, HR_Error )");
  // The three hook types are the script types of the OnStatus, OnReadFilter and OnCreateSocket
  // fields in the base socket's rows, so they must precede the sockets part.
  engine.DeclareType("THookSocketStatus",
                     "Procedure ( Sender : TObject; Reason : THookSocketReason; const Value : string)");
  // The filter takes its string by var, so a handler can replace the value it is given.
  engine.DeclareType("THookDataFilter", "Procedure ( Sender : TObject; var Value : string)");
  engine.DeclareType("THookCreateSocket", "Procedure ( Sender : TObject)");
  // Script type of the base socket's Family field.
  engine.DeclareType("TSocketFamily", "( SF_Any, SF_IP4, SF_IP6 )");
  // Script type of the SOCKS socket's SocksType field.
  engine.DeclareType("TSocksType", "( ST_Socks5, ST_Socks4 )");
  // Script type of the TLS layer's SSLType field.
  engine.DeclareType("TSSLType", "( LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_SSHv2 )");
  // Must precede the option part, whose Option field has this type.
  engine.DeclareType("TSynaOptionType",
                     "( SOT_Linger, SOT_RecvBuff, SOT_SendBuff, SOT_NonBlock, SOT_RecvTimeout, SOT_SendTimeout, "
                     "SOT_Reuse, SOT_TTL, SOT_Broadcast, SOT_MulticastTTL, SOT_MulticastLoop )");
  DeclareImportUnit(engine, u.option);
  // TTCPBlockSocket's SSL property names TCustomSSL, which the sockets part declares only after
  // it, while TCustomSSL's constructor names TTCPBlockSocket. Declaring TCustomSSL under TObject
  // here lets both rows find their type.
  engine.DeclareClass(engine.LookupClass("TOBJECT"), "TCustomSSL");
  DeclareImportUnit(engine, u.sockets);
}

// Runtime half. It binds the parts in the order the compile-time half declared them, with
// TCustomSSL's class bound ahead of the sockets just as it was declared ahead of them.
void BindImport_blcksock(TPSRuntimeClassImporter& importer) {
  const Parts& u = Unit();
  BindImportUnit(importer, u.error);
  BindImportUnit(importer, u.option);
  // Mirrors the forward declaration made on the compile side, so TCustomSSL is bound before the
  // sockets part refers to it.
  importer.BindClass(TCustomSSL::StaticClassInfo());
  BindImportUnit(importer, u.sockets);
}

}  // namespace scriptimport
