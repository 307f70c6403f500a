// Check: task scripts reach the socket classes through the socket unit —
// a TCP exchange with an echo peer, the UDP socket with its ancestors'
// members, the TLS layer read from its socket, error texts, write-only and
// read-only properties, and event properties that read back what was set.
#include "LoopbackSocket.h"
#include "TaskEngineFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Names = std::vector<std::string>;

namespace {

// Echoes the first connection on loopback until it closes.
class EchoPeer {
 public:
  // Binds a loopback stream socket, which also fills port_, and listens with a backlog of one
  // before the thread starts. A script that connects as soon as the constructor returns is
  // therefore queued rather than refused.
  EchoPeer() {
    listener_ = BoundLoopbackSocket(SOCK_STREAM, port_);
    ::listen(listener_, 1);
    // The thread accepts a single connection and sends every chunk back until recv returns 0 (the
    // script closed its end) or fails. It then closes that connection and ends.
    thread_ = std::thread([this] {
      pollfd p{listener_, POLLIN, 0};
      // Waits at most 10 seconds for a connection. A test that never connects lets the thread end
      // without calling accept, so the destructor's join cannot hang there.
      if (::poll(&p, 1, 10000) != 1) return;
      int fd = ::accept(listener_, nullptr, nullptr);
      char chunk[4096];
      // MSG_NOSIGNAL keeps a send to a peer that has already closed from raising SIGPIPE in the
      // test process. The failed send is ignored, and the next recv ends the loop.
      ssize_t n;
      while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) ::send(fd, chunk, size_t(n), MSG_NOSIGNAL);
      ::close(fd);
    });
  }
  // Joins before closing the listener, so the thread is done polling it. The join waits until the
  // script's connection has closed or the 10-second poll has run out.
  ~EchoPeer() {
    thread_.join();
    ::close(listener_);
  }
  // The bound port as decimal text, spliced into a script's Port constant.
  std::string Port() const { return std::to_string(port_); }

 private:
  int listener_ = -1;
  // Written by BoundLoopbackSocket with the port the system chose.
  uint16_t port_ = 0;
  std::thread thread_;
};

using SocketScript = TaskEngine;

}  // namespace

// Trace of the expected log: RecvString reads up to the CR LF, giving 'hello'. The 9 bytes left
// are 'raw', a NUL and 'bytes', so Raw[4] is the NUL and logs 0. Both counters reach 20: 7 bytes
// of line, 9 raw bytes and 4 for the integer. The SSL layer is a TCustomSSL with an empty peer
// name, and MaxBandwidth sets both directions at once.
TEST_F(SocketScript, TcpExchangeWithAnEchoPeer) {
  EchoPeer peer;
  ASSERT_TRUE(Run("const Port = '" + peer.Port() + R"(';
var S: TTCPBlockSocket; Raw: string;
begin
  S := TTCPBlockSocket.Create;
  S.SocksType := ST_Socks4;
  S.Connect('127.0.0.1', Port);
  Log(IntToStr(S.LastError));
  S.SendString('hello'#13#10'raw'#0'bytes');
  Log(S.RecvString(5000));
  Raw := S.RecvBufferStr(9, 5000);
  Log(IntToStr(Length(Raw)) + ' ' + IntToStr(Ord(Raw[4])));
  S.SendInteger(1234567);
  Log(IntToStr(S.RecvInteger(5000)));
  Log(IntToStr(S.SendCounter) + ' ' + IntToStr(S.RecvCounter));
  if S.SSL is TCustomSSL then Log('ssl ' + S.SSL.GetPeerName + '|');
  S.MaxBandwidth := 1000000;
  Log(IntToStr(S.MaxSendBandwidth) + ' ' + IntToStr(S.MaxRecvBandwidth));
  S.CloseSocket;
  S.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"0", "hello", "9 0", "1234567", "20 20", "ssl |", "1000000 1000000"}));
}

// GetErrorDesc only looks up the text for 10060. Connecting to a port nobody listens on leaves
// 10061 in LastError with its text. With RaiseExcept set, the same failure arrives as an
// ESynapseError whose Message joins code and text.
TEST_F(SocketScript, ErrorsReachScriptsAsCodesTextsAndExceptions) {
  // A port that was just free.
  uint16_t free = 0;
  ::close(BoundLoopbackSocket(SOCK_STREAM, free));
  // Closing the socket frees the port the system had just handed out, so a connect to it is
  // refused as long as nothing else takes it.
  std::string port = std::to_string(free);
  ASSERT_TRUE(Run("const Port = '" + port + R"(';
var S: TTCPBlockSocket;
begin
  S := TTCPBlockSocket.Create;
  Log(S.GetErrorDesc(10060));
  S.Connect('127.0.0.1', Port);
  Log(IntToStr(S.LastError) + ' ' + S.LastErrorDesc);
  S.RaiseExcept := True;
  try
    S.Connect('127.0.0.1', Port);
  except
    on E: ESynapseError do Log('caught ' + IntToStr(E.ErrorCode) + ' ' + E.ErrorMessage + ' / ' + E.Message);
  end;
  S.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"Connection timed out", "10061 Connection refused", "caught 10061 Connection refused / Socket error 10061: Connection refused"}));
}

// Binding to port '0' leaves the choice of port to the system, and GetLocalSinPort reads it back
// for the client. The 'reply' expected at the client shows the unconnected server's SendString
// going to where the last datagram came from. MulticastTTL still reads 2 after the broadcast and
// loop options are set.
TEST_F(SocketScript, UdpSocketTakesItsAncestorsMembers) {
  ASSERT_TRUE(Run(R"(
var Server, Client: TUDPBlockSocket;
begin
  Server := TUDPBlockSocket.Create;
  Server.Bind('127.0.0.1', '0');
  Server.MulticastTTL := 2;
  Server.EnableBroadcast(True);
  Server.EnableMulticastLoop(False);
  Client := TUDPBlockSocket.Create;
  Client.SocksType := ST_Socks5;
  Client.Connect('127.0.0.1', IntToStr(Server.GetLocalSinPort));
  Client.SendString('datagram');
  Log(Server.RecvPacket(5000) + ' ' + IntToStr(Server.MulticastTTL));
  Server.SendString('reply');
  Log(Client.RecvPacket(5000));
  Client.Free;
  Server.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"datagram 2", "reply"}));
}

// Trace: CreateSocket reports HR_SocketCreate to Status before it calls Created, giving 'create
// made '. Calling the handler read back from OnStatus adds 'wait:x ', and the filter read back
// from OnReadFilter upper-cases V to 'ABC'. T gets both handlers by assignment and logs 'create
// made '. With OnStatus cleared, S's new socket only reaches Created.
TEST_F(SocketScript, EventPropertiesReadBackTheHandlerAssigned) {
  ASSERT_TRUE(Run(R"(
var S, T: TTCPBlockSocket; Seen: string; H: THookSocketStatus; F: THookDataFilter; V: string;
procedure Status(Sender: TObject; Reason: THookSocketReason; const Value: string);
begin
  if Reason = HR_SocketCreate then Seen := Seen + 'create ';
  if Reason = HR_Wait then Seen := Seen + 'wait:' + Value + ' ';
end;
procedure Filter(Sender: TObject; var Value: string);
begin
  Value := UpperCase(Value);
end;
procedure Created(Sender: TObject);
begin
  Seen := Seen + 'made ';
end;
begin
  S := TTCPBlockSocket.Create;
  S.OnStatus := @Status;
  S.OnReadFilter := @Filter;
  S.OnCreateSocket := @Created;
  S.CreateSocket;
  H := S.OnStatus;
  H(S, HR_Wait, 'x');
  F := S.OnReadFilter;
  V := 'abc';
  F(S, V);
  Log(Seen + V);
  T := TTCPBlockSocket.Create;
  T.OnStatus := S.OnStatus;
  T.OnCreateSocket := S.OnCreateSocket;
  Seen := '';
  T.CreateSocket;
  Log(Seen);
  S.OnStatus := nil;
  Seen := '';
  S.CloseSocket;
  S.CreateSocket;
  Log(Seen);
  T.Free;
  S.Free;
end.)")) << engine.RuntimeErrorLine() << Messages();
  EXPECT_EQ(log, (Names{"create made wait:x ABC", "create made ", "made "}));
}

// MaxBandwidth can only be written and SSL can only be read, so reading the one or assigning the
// other must fail to compile. The SendBuffer call must fail too. The remaining cases show that the
// related classes and their members compile.
TEST_F(SocketScript, TheCompilerKeepsDeclaredAccessAndUnknownTypesOut) {
  struct Case {
    const char* text;
    bool compiles;
  };
  const Case cases[] = {
      {"var S: TTCPBlockSocket; I: Integer; begin S := nil; I := S.MaxBandwidth; end.", false},
      {"var S: TTCPBlockSocket; begin S := nil; S.MaxBandwidth := 5; end.", true},
      {"var S: TTCPBlockSocket; begin S := nil; S.SSL := nil; end.", false},
      {"var S: TTCPBlockSocket; begin S := nil; S.SendBuffer(nil, 0); end.", false},
      {"var C: TSynaClient; begin C := TSynaClient.Create; C.TargetHost := 'h'; C.Timeout := 1; C.Free; end.", true},
      {"var O: TSynaOption; begin O := nil; O.Option := SOT_Reuse; O.Enabled := True; end.", true},
      {"var L: TSSLNone; S: TCustomSSL; begin L := nil; S := L; S.VerifyCert := False; end.", true},
      {"var R: TRAWBlockSocket; I: TICMPBlockSocket; begin R := nil; I := nil; R.CloseSocket; I.SetTimeout(5); end.", true},
      {"var E: ESynapseError; begin E := nil; E.ErrorCode := 1; E.ErrorMessage := 'x'; end.", true},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileErrors(c.text).empty(), c.compiles) << c.text << "\n" << Messages();
  // Only the members that name types no unit declares are left out.
  ASSERT_EQ(CompileErrors("begin end."), "");
  Names failed;
  // Only failures whose text mentions Block or SSL count here, which limits the check to the
  // socket unit's classes.
  for (const std::string& f : engine.DeclareFailures())
    if (f.find("Block") != std::string::npos || f.find("SSL") != std::string::npos) failed.push_back(f);
  // Exactly 14 such members are left out, and each must name one of the types listed below.
  EXPECT_EQ(failed.size(), 14u) << ::testing::PrintToString(failed);
  for (const std::string& f : failed)
    EXPECT_TRUE(f.find("TMemory") != std::string::npos || f.find("Tmemory") != std::string::npos ||
                f.find("TSocket") != std::string::npos || f.find("TVarSin") != std::string::npos ||
                f.find("TWSADATA") != std::string::npos || f.find("TList") != std::string::npos)
        << f;
}
