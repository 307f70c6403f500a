// Blocking sockets for scripts: a socket object that is created, bound,
// connected, written and read one call at a time, each read waiting at most
// its timeout. Errors are kept in LastError (Windows socket error numbers,
// which stored scripts compare against) and, with RaiseExcept, raised as
// ESynapseError. The TCP socket can go through a SOCKS 4/5 proxy and switch
// to TLS; the peer's certificate and name are checked unless VerifyCert is
// turned off.
#pragma once

#include "scriptlib/net/CustomSSL.h"

#include "classes/Classes.h"
#include "classes/ClassesUnit.h"
#include "platform/Deadline.h"
#include "rtl/UniqueFd.h"
#include "script/ScriptException.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <algorithm>
#include <climits>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scriptlib {

CV_ENUM(THookSocketReason, HR_ResolvingBegin, HR_ResolvingEnd, HR_SocketCreate, HR_SocketClose, HR_Bind, HR_Connect,
        HR_CanRead, HR_CanWrite, HR_Listen, HR_Accept, HR_ReadCount, HR_WriteCount, HR_Wait, HR_Error)
CV_ENUM(TSocketFamily, SF_Any, SF_IP4, SF_IP6)
CV_ENUM(TSocksType, ST_Socks5, ST_Socks4)
CV_ENUM(TSynaOptionType, SOT_Linger, SOT_RecvBuff, SOT_SendBuff, SOT_NonBlock, SOT_RecvTimeout, SOT_SendTimeout,
        SOT_Reuse, SOT_TTL, SOT_Broadcast, SOT_MulticastTTL, SOT_MulticastLoop)

CV_EVENT(THookSocketStatus, "Sender: TObject; Reason: THookSocketReason; const Value: string",
         void(classes::TObject* Sender, THookSocketReason Reason, const std::string& Value))
CV_EVENT(THookDataFilter, "Sender: TObject; var Value: string", void(classes::TObject* Sender, std::string& Value))
CV_EVENT(THookCreateSocket, "Sender: TObject", void(classes::TObject* Sender))

// The socket error numbers the system reports (its Windows values).
namespace sockerr {
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
// The library's own numbers, above the system's.
constexpr int WSAEPROTOCOL = 20000;  // the peer broke the protocol (a SOCKS reply, a block length)
constexpr int WSAESSL = 20001;       // a TLS failure; TCustomSSL.LastErrorDesc tells which
constexpr int WSAESTOPPED = 20002;   // StopFlag ended the wait
}  // namespace sockerr

// The socket error number for an errno value.
int SocketErrorOf(int err);

class ESynapseError : public script::Exception {
  CV_CLASS(ESynapseError, script::Exception)
 public:
  ESynapseError() = default;
  ESynapseError(int code, std::string message) : Exception(message), ErrorCode(code), ErrorMessage(std::move(message)) {}
  int32_t ErrorCode = 0;
  std::string ErrorMessage;
};

class TSynaOption : public classes::TObject {
  CV_CLASS(TSynaOption, classes::TObject)
 public:
  TSynaOptionType Option = SOT_Linger;
  bool Enabled = false;
  int32_t Value = 0;
};

class TTCPBlockSocket;

class TBlockSocket : public classes::TObject {
  CV_CLASS(TBlockSocket, classes::TObject)
 public:
  TBlockSocket() = default;
  ~TBlockSocket() override;

  virtual void CreateSocket();
  void CreateSocketByName(const std::string& value);
  virtual void CloseSocket();
  virtual void AbortSocket();
  void Bind(const std::string& ip, const std::string& port);
  virtual void Connect(const std::string& ip, const std::string& port);

  virtual void SendByte(uint8_t data);
  virtual void SendString(const std::string& data);
  virtual void SendInteger(int32_t data);
  virtual void SendBlock(const std::string& data);
  virtual void SendStreamRaw(classes::TStream* stream);
  virtual void SendStream(classes::TStream* stream);
  virtual void SendStreamIndy(classes::TStream* stream);

  // Exactly `length` bytes, or what came before the timeout or the end
  // (LastError tells which).
  virtual std::string RecvBufferStr(int32_t length, int32_t timeout);
  virtual uint8_t RecvByte(int32_t timeout);
  virtual int32_t RecvInteger(int32_t timeout);
  // One line ended by CR LF (or, with ConvertLineEnd, by CR, LF or CR LF),
  // without its end.
  virtual std::string RecvString(int32_t timeout);
  virtual std::string RecvTerminated(int32_t timeout, const std::string& terminator);
  // What is buffered, else what arrives next (one datagram on UDP).
  virtual std::string RecvPacket(int32_t timeout);
  virtual std::string RecvBlock(int32_t timeout);
  // Up to `max` bytes of what arrives next (what the line buffer holds
  // first) straight into `into`; 0 with LastError on a time-out, a stop,
  // the end of the connection or a failure.
  size_t RecvInto(char* into, size_t max, int32_t timeout);
  virtual void RecvStreamRaw(classes::TStream* stream, int32_t timeout);
  void RecvStreamSize(classes::TStream* stream, int32_t timeout, int32_t size);
  virtual void RecvStream(classes::TStream* stream, int32_t timeout);
  virtual void RecvStreamIndy(classes::TStream* stream, int32_t timeout);
  virtual uint8_t PeekByte(int32_t timeout);
  // Bytes the system holds for reading; WaitingDataEx adds the line buffer.
  virtual int32_t WaitingData();
  int32_t WaitingDataEx();
  void Purge();
  void SetLinger(bool enable, int32_t linger);
  void GetSinLocal();
  void GetSinRemote();
  void GetSins();
  // Keeps the error of a failed call (result -1, errno) in LastError.
  int32_t SockCheck(int32_t sockResult);
  // With RaiseExcept, a kept error is raised as an ESynapseError object
  // (a script::ScriptError that carries it), so a script's handler sees its
  // ErrorCode.
  void ExceptCheck();
  std::string LocalName();
  void ResolveNameToIP(const std::string& name, classes::TStrings* ipList);
  std::string ResolveName(const std::string& name);
  std::string ResolveIPToName(const std::string& ip);
  uint16_t ResolvePort(const std::string& port);
  void SetRemoteSin(const std::string& ip, const std::string& port);
  virtual std::string GetLocalSinIP();
  virtual std::string GetRemoteSinIP();
  virtual int32_t GetLocalSinPort();
  virtual int32_t GetRemoteSinPort();
  virtual bool CanRead(int32_t timeout);
  virtual bool CanReadEx(int32_t timeout);
  virtual bool CanWrite(int32_t timeout);
  void EnableReuse(bool value);
  void SetTimeout(int32_t timeout);
  void SetSendTimeout(int32_t timeout);
  void SetRecvTimeout(int32_t timeout);
  virtual int32_t GetSocketType();
  virtual int32_t GetSocketProtocol();
  static std::string GetErrorDesc(int32_t errorCode);

  int32_t LastError() const { return lastError_; }
  std::string LastErrorDesc() const { return lastErrorDesc_; }
  int32_t SizeRecvBuffer();
  void SetSizeRecvBuffer(int32_t size);
  int32_t SizeSendBuffer();
  void SetSizeSendBuffer(int32_t size);
  bool NonBlockMode() const { return nonBlock_; }
  void SetNonBlockMode(bool value);
  int32_t TTL();
  void SetTTL(int32_t ttl);
  bool IP6used() const { return remote_.ss_family == AF_INET6; }
  // Bytes received and sent; a count past the Integer range stays at its
  // largest value.
  int32_t RecvCounter() const { return int32_t(std::min<int64_t>(recvCounter_, INT32_MAX)); }
  int32_t SendCounter() const { return int32_t(std::min<int64_t>(sendCounter_, INT32_MAX)); }
  int Handle() const { return fd_.Get(); }
  // Takes over a connected descriptor (one Accept gave), closing the one
  // held before.
  void SetHandle(int fd);
  // The object this socket serves (a protocol client): a wait of the
  // socket keeps it in use too (classes/WaitPins.h). Not owned.
  void SetOwner(const classes::TObject* owner) { owner_ = owner; }

  // An end for every wait while it lives, besides each call's own timeout:
  // past it a wait fails with WSAETIMEDOUT. With a pace (bytes a second),
  // every byte sent or received within the scope moves the end later by its
  // share of a second, so a transfer that keeps that pace is never cut off
  // while one that trickles ends about `ms` after it began; `mostMs` (when
  // above 0) is the upper end no pace goes past. Scopes nest; the earlier
  // end holds.
  class DeadlineScope {
   public:
    DeadlineScope(TBlockSocket& socket, int32_t ms, int64_t paceBytesPerSecond = 0, int64_t mostMs = 0);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

   private:
    TBlockSocket& socket_;
    platform::Deadline before_;
  };

  std::string LineBuffer;
  int32_t Tag = 0;
  bool RaiseExcept = false;
  int32_t MaxLineLength = 0;  // 0: no limit
  int32_t MaxSendBandwidth = 0;  // bytes a second, 0: no limit
  int32_t MaxRecvBandwidth = 0;
  bool ConvertLineEnd = false;
  TSocketFamily Family = SF_Any;
  bool PreferIP4 = true;
  bool InterPacketTimeout = true;  // each packet restarts the timeout
  int32_t SendMaxChunk = 0;  // 0: no limit
  bool StopFlag = false;
  THookSocketStatus OnStatus;
  THookDataFilter OnReadFilter;
  THookCreateSocket OnCreateSocket;

 protected:
  virtual int SocketType() const { return SOCK_STREAM; }
  virtual int SocketProtocol() const { return IPPROTO_TCP; }
  bool IsDatagram() const { return SocketType() != SOCK_STREAM; }
  void Status(THookSocketReason reason, const std::string& value);
  void SetError(int code);
  void SetErrno(int err) { SetError(SocketErrorOf(err)); }
  void ResetError() { SetError(0); }
  // Makes the socket for an address family when there is none yet.
  bool Ensure(int family);
  // An option set before there is a socket waits for it (the family of the
  // socket is not known until then); one set on a socket applies at once.
  struct PendingOption {
    TSynaOptionType type;
    bool enabled;
    int32_t value;
  };
  void DelayedOption(TSynaOptionType type, bool enabled, int32_t value);
  void ApplyOption(const PendingOption& option);
  bool ResolveAddress(const std::string& ip, const std::string& port, int socktype, sockaddr_storage& out,
                      socklen_t& len);
  // Raw sends and receives that honour the limits; the TCP socket goes
  // through its TLS layer when that is on.
  virtual int64_t RawSend(const char* data, size_t length);
  virtual int64_t RawRecv(char* data, size_t length);
  virtual int64_t RawPending();
  bool SendAll(std::string_view data);
  // Waits for input (POLLIN) or room to write (POLLOUT) within `timeout`
  // (negative: none) and the scope's deadline; false with LastError on
  // timeout, stop or failure.
  bool WaitReady(short events, int32_t timeout);
  bool WaitRead(int32_t timeout);
  // Whether the socket is ready for `events` within `timeout`, setting no
  // error (CanRead, CanWrite).
  bool Ready(short events, int32_t timeout);
  // The end the innermost deadline scope sets now (endless without one).
  platform::Deadline DeadlineEnd() const;
  // Reads more into LineBuffer; false with LastError when nothing came.
  bool FillBuffer(int32_t timeout);
  void Adopt(int fd, int family);
  void Throttle(int64_t bytes, int32_t limit, std::chrono::steady_clock::time_point& since, int64_t& count);

  rtl::UniqueFd fd_;
  int family_ = AF_UNSPEC;
  const classes::TObject* owner_ = nullptr;
  std::vector<PendingOption> delayed_;
  int32_t lastError_ = 0;
  std::string lastErrorDesc_;
  bool nonBlock_ = false;
  int64_t recvCounter_ = 0;
  int64_t sendCounter_ = 0;
  int32_t sendTimeout_ = 0;  // ms, 0: none
  sockaddr_storage local_{};
  sockaddr_storage remote_{};
  socklen_t remoteLen_ = 0;
  bool remoteSet_ = false;
  std::chrono::steady_clock::time_point sendSince_{}, recvSince_{};
  platform::Deadline deadline_;
  int64_t sendWindow_ = 0, recvWindow_ = 0;
};

class TSocksBlockSocket : public TBlockSocket {
  CV_CLASS(TSocksBlockSocket, TBlockSocket)
 public:
  // Greets the proxy and logs in when a user is set.
  bool SocksOpen();
  // Cmd 1 connect, 2 bind, 3 UDP associate, to IP:Port.
  bool SocksRequest(uint8_t cmd, const std::string& ip, const std::string& port);
  bool SocksResponse();

  bool UsingSocks() const { return usingSocks_; }
  int32_t SocksLastError() const { return socksLastError_; }

  std::string SocksIP, SocksPort = "1080", SocksUsername, SocksPassword;
  int32_t SocksTimeout = 60000;
  bool SocksResolver = true;  // the proxy resolves names
  TSocksType SocksType = ST_Socks5;

 protected:
  bool SocksFail(int32_t socksError);
  bool usingSocks_ = false;
  int32_t socksLastError_ = 0;
  std::string socksResponseIP_;
  uint16_t socksResponsePort_ = 0;
};

class TTCPBlockSocket : public TSocksBlockSocket {
  CV_CLASS(TTCPBlockSocket, TSocksBlockSocket)
 public:
  TTCPBlockSocket();
  ~TTCPBlockSocket() override;

  void CloseSocket() override;
  void Connect(const std::string& ip, const std::string& port) override;
  virtual void Listen();
  // The descriptor of the next connection; the caller owns it.
  int Accept();
  void SSLDoConnect();
  void SSLDoShutdown();
  bool SSLAcceptConnection();

  TCustomSSL* SSL() const { return ssl_.get(); }
  // Whether the connection goes through an HTTP proxy's CONNECT tunnel
  // (HTTPTunnelIP set when connecting).
  bool HTTPTunnel() const { return httpTunnel_; }
  // The host name given to Connect, which TLS checks the certificate
  // against.
  const std::string& ConnectedHost() const { return connectedHost_; }

  std::string HTTPTunnelIP, HTTPTunnelPort, HTTPTunnelUser, HTTPTunnelPass;
  int32_t HTTPTunnelTimeout = 30000;

 protected:
  int64_t RawSend(const char* data, size_t length) override;
  int64_t RawRecv(char* data, size_t length) override;
  int64_t RawPending() override;

 private:
  friend class TCustomSSL;
  bool OpenTunnel(const std::string& ip, const std::string& port);
  std::unique_ptr<TCustomSSL> ssl_;
  std::vector<TCustomSSL*> layers_;
  bool httpTunnel_ = false;  // every layer that names this socket
  std::string connectedHost_;
};

class TDgramBlockSocket : public TSocksBlockSocket {
  CV_CLASS(TDgramBlockSocket, TSocksBlockSocket)
 public:
  // Sets where datagrams go; nothing is sent.
  void Connect(const std::string& ip, const std::string& port) override;

 protected:
  int SocketType() const override { return SOCK_DGRAM; }
  int SocketProtocol() const override { return IPPROTO_UDP; }
  int64_t RawSend(const char* data, size_t length) override;
  int64_t RawRecv(char* data, size_t length) override;
};

class TUDPBlockSocket : public TDgramBlockSocket {
  CV_CLASS(TUDPBlockSocket, TDgramBlockSocket)
 public:
  void EnableBroadcast(bool value);
  void AddMulticast(const std::string& mcastIP);
  void DropMulticast(const std::string& mcastIP);
  void EnableMulticastLoop(bool value);
  int32_t MulticastTTL();
  void SetMulticastTTL(int32_t ttl);

 private:
  void Membership(const std::string& mcastIP, bool add);
};

// Echo requests through the system's unprivileged ICMP sockets.
class TICMPBlockSocket : public TDgramBlockSocket {
  CV_CLASS(TICMPBlockSocket, TDgramBlockSocket)
 protected:
  int SocketProtocol() const override { return family_ == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP); }
};

// Needs the right to open raw sockets; without it LastError says so.
class TRAWBlockSocket : public TBlockSocket {
  CV_CLASS(TRAWBlockSocket, TBlockSocket)
 protected:
  int SocketType() const override { return SOCK_RAW; }
  int SocketProtocol() const override { return IPPROTO_RAW; }
};

class TSynaClient : public classes::TObject {
  CV_CLASS(TSynaClient, classes::TObject)
 public:
  std::string TargetHost = "localhost", TargetPort = "0", IPInterface = "0.0.0.0";
  int32_t Timeout = 5000;
  std::string UserName, Password;

 protected:
  // The sockets, lists and streams a client makes and frees itself: scripts
  // reach them through its properties, and a script's Free of one would
  // leave the client using a freed object, so scripts may not.
  static void OwnParts(std::initializer_list<classes::TObject*> parts) {
    for (classes::TObject* part : parts) part->SetOwnedByParent();
  }
};

}  // namespace scriptlib
