#include "scriptlib/net/HttpSend.h"

#include "scriptlib/net/HttpSupport.h"

#include "script/Binding.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace scriptlib {

namespace {

std::string StreamText(classes::TStream* stream) {
  std::string bytes(size_t(stream->Size()), '\0');
  stream->SetPosition(0);
  bytes.resize(size_t(stream->Read(bytes.data(), int64_t(bytes.size()))));
  return bytes;
}

void PutText(classes::TStream* stream, const std::string& bytes) {
  stream->SetSize(0);
  stream->SetPosition(0);
  stream->Write(bytes.data(), int64_t(bytes.size()));
  stream->SetPosition(0);
}

std::atomic<int64_t> oneCallBodyLimit{net::kDefaultBodyLimit};

bool Succeeded(const THTTPSend& h, bool exchanged) {
  return exchanged && h.ResultCode >= 200 && h.ResultCode <= 299;
}

}  // namespace

namespace http {
namespace {

// The line and byte reads the shared response reader needs, over the block
// socket; a timeout or a closed connection ends them.
class SocketReader {
 public:
  SocketReader(TTCPBlockSocket& sock, int32_t timeout) : sock_(sock), timeout_(timeout) {}
  bool ReadLine(std::string& line) {
    line = sock_.RecvString(timeout_);
    return sock_.LastError() == 0;
  }
  template <class Sink>
  bool CopyExactly(int64_t count, Sink& sink) {
    while (count > 0) {
      size_t got = sock_.RecvInto(buffer_.data(), size_t(std::min<int64_t>(count, int64_t(buffer_.size()))), timeout_);
      if (got == 0 || !sink.Write(buffer_.data(), got)) return false;
      count -= int64_t(got);
    }
    return true;
  }
  // Whether bytes already wait past the answer's end: we send no second
  // request before it is read, so they are a body going on past its
  // length (what comes later is not seen). Over TLS
  // only what the TLS layer has taken counts, as its closing record may be
  // waiting.
  bool MoreWaiting() {
    if (!sock_.LineBuffer.empty()) return true;
    TCustomSSL* ssl = sock_.SSL();
    return ssl && ssl->SSLEnabled() ? ssl->Pending() > 0 : sock_.WaitingData() > 0;
  }
  // Up to the end of the connection, which is the body's end; more than
  // `limit` bytes fail.
  template <class Sink>
  bool CopyToEnd(Sink& sink, int64_t limit) {
    for (int64_t total = 0;;) {
      size_t got = sock_.RecvInto(buffer_.data(), buffer_.size(), timeout_);
      if (got == 0) return sock_.LastError() == sockerr::WSAECONNRESET;
      if (int64_t(got) > limit - total || !sink.Write(buffer_.data(), got)) return false;
      total += int64_t(got);
    }
  }

 private:
  TTCPBlockSocket& sock_;
  int32_t timeout_;
  // Small enough to stay in the processor's cache: the kernel's copy of
  // each read into a larger buffer cost about three times as much.
  std::vector<char> buffer_ = std::vector<char>(size_t(64) * 1024);
};

// Where a body goes as it arrives.
struct StreamSink {
  classes::TStream* stream;
  int64_t written = 0;
  bool Write(const char* data, size_t count) {
    if (stream->Write(data, int64_t(count)) != int64_t(count)) return false;
    written += int64_t(count);
    return true;
  }
};

}  // namespace

bool ReadResponse(TTCPBlockSocket& sock, int32_t timeout, bool headOnly, int64_t limit, Head& head,
                  const std::function<classes::TStream*(const Head&)>& bodyTo, int64_t& written,
                  bool nothingAfter) {
  head = Head{};
  written = 0;
  SocketReader reader(sock, timeout);
  bool read;
  {
    // However slowly it trickles in, the head must be whole within the
    // time-out.
    TBlockSocket::DeadlineScope deadline(sock, timeout * net::kReplyDeadlineFactor);
    read = ReadFinalHead(reader, head);
  }
  if (!read) {
    head.statusLine.clear();
    return false;
  }
  classes::TStream* target = bodyTo(head);
  const int64_t start = target->Position();
  StreamSink sink{target};
  bool ok = ReadBody(reader, head, sink, limit, headOnly) && !(nothingAfter && reader.MoreWaiting());
  written = sink.written;
  if (!ok) {
    // A half-read body is not kept as one.
    target->SetSize(start);
    target->SetPosition(start);
  }
  return ok;
}

}  // namespace http

THTTPSend::THTTPSend()
    : headers_(std::make_unique<classes::TStringList>()),
      cookies_(std::make_unique<classes::TStringList>()),
      document_(std::make_unique<classes::TMemoryStream>()),
      sock_(std::make_unique<TTCPBlockSocket>()) {
  TargetPort = "80";
  Timeout = 90000;
  sock_->MaxLineLength = net::kMaxLineLength;
  sock_->SetOwner(this);
  OwnParts({headers_.get(), cookies_.get(), document_.get(), sock_.get()});
}

int64_t OneCallBodyLimit() { return oneCallBodyLimit.load(); }
void SetOneCallBodyLimit(int64_t bytes) { oneCallBodyLimit.store(std::max<int64_t>(bytes, 0)); }

THTTPSend::~THTTPSend() = default;

void THTTPSend::Clear() {
  RangeStart = RangeEnd = 0;
  document_->Clear();
  headers_->Clear();
  MimeType = "text/html";
}

void THTTPSend::DecodeStatus(const std::string& value) {
  std::string s = rtl::Trim(value);
  size_t space = s.find(' ');
  std::string rest = space == std::string::npos ? std::string() : rtl::Trim(s.substr(space + 1));
  size_t end = rest.find(' ');
  ResultCode = std::atoi(rest.substr(0, end).c_str());
  ResultString = end == std::string::npos ? std::string() : rtl::Trim(rest.substr(end + 1));
}

void THTTPSend::Abort() {
  sock_->StopFlag = true;
  sock_->AbortSocket();
  connectedTo_.clear();
}

bool THTTPSend::HTTPMethod(const std::string& method, const std::string& url) {
  ResultCode = 500;
  ResultString.clear();
  DownloadSize = UploadSize = 0;
  bool ok = Exchange(method, url);
  if (!ok) {
    sock_->CloseSocket();
    connectedTo_.clear();
  }
  sock_->StopFlag = false;
  return ok;
}

bool THTTPSend::Exchange(const std::string& method, const std::string& urlText) {
  // Every wait and the whole transfer's end are measured in Timeout: none
  // of them may be switched off, so a time-out that is no time is refused
  // before anything is sent.
  if (Timeout <= 0) {
    ResultString = "The time-out of " + std::to_string(Timeout) + " ms is not more than 0";
    return false;
  }
  std::optional<http::Url> url = http::ParseUrl(urlText);
  // A method is one token: anything else would change the request line.
  if (!url || method.empty() || http::HasControlOrBlank(method)) return false;
  const std::string proxyHost = rtl::Trim(ProxyHost);
  const bool viaProxy = !proxyHost.empty();
  if (viaProxy && (http::HasControlOrBlank(proxyHost) || http::HasControlOrBlank(ProxyPort))) return false;
  const std::string proxyPort = ProxyPort.empty() ? "8080" : rtl::Trim(ProxyPort);
  const std::string proxyAuth =
      viaProxy && !ProxyUser.empty()
          ? "Proxy-Authorization: " + http::BasicCredentials(ProxyUser, ProxyPass) + "\r\n"
          : std::string();

  // The request's own headers are checked line by line so none can start a
  // second request.
  std::string extra;
  for (int32_t i = 0; i < headers_->Count(); ++i) {
    std::string line = headers_->Get(i);
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    if (!line.empty()) extra += line + "\r\n";
  }

  const bool tunnel = viaProxy && url->https;
  const std::string peer = viaProxy && !tunnel ? proxyHost + ":" + proxyPort : url->host + ":" + url->port;
  const std::string key = (url->https ? "s:" : "p:") + peer;
  if (!KeepAlive || connectedTo_ != key || sock_->Handle() < 0) {
    sock_->CloseSocket();
    connectedTo_.clear();
    sock_->HTTPTunnelIP = tunnel ? proxyHost : std::string();
    sock_->HTTPTunnelPort = tunnel ? proxyPort : std::string();
    sock_->HTTPTunnelUser = tunnel ? ProxyUser : std::string();
    sock_->HTTPTunnelPass = tunnel ? ProxyPass : std::string();
    sock_->HTTPTunnelTimeout = Timeout;
    sock_->SetTimeout(Timeout);
    if (viaProxy && !tunnel) sock_->Connect(proxyHost, proxyPort);
    else sock_->Connect(url->host, url->port);
    if (sock_->LastError() != 0) return false;
    if (url->https) {
      sock_->SSLDoConnect();
      if (sock_->LastError() != 0) return false;
    }
    connectedTo_ = key;
  }

  // The request and its whole answer, however it trickles in, and however
  // fast it pours.
  TBlockSocket::DeadlineScope transfer(*sock_, Timeout, net::kMinTransferPace,
                                       int64_t(Timeout) * net::kMaxTransferFactor);
  const std::string target = viaProxy && !tunnel ? "http://" + http::HostHeader(*url) + url->target : url->target;
  const std::string body = StreamText(document_.get());
  const std::string version = Protocol == "0.9" || Protocol.empty() ? "1.0" : Protocol;
  std::string head = method + " " + target + " HTTP/" + version + "\r\n";
  if (http::HasControlOrBlank(version)) return false;
  head += "Host: " + http::HostHeader(*url) + "\r\n";
  if (!UserAgent.empty() && UserAgent.find_first_of("\r\n") == std::string::npos)
    head += "User-Agent: " + UserAgent + "\r\n";
  head += KeepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  if (RangeStart > 0 || RangeEnd > 0) {
    head += "Range: bytes=" + std::to_string(RangeStart) + "-";
    if (RangeEnd >= RangeStart && RangeEnd > 0) head += std::to_string(RangeEnd);
    head += "\r\n";
  }
  if (!body.empty() || method == "POST" || method == "PUT") {
    if (!MimeType.empty() && MimeType.find_first_of("\r\n") == std::string::npos)
      head += "Content-Type: " + MimeType + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  if (!UserName.empty()) head += "Authorization: " + http::BasicCredentials(UserName, Password) + "\r\n";
  if (!tunnel) head += proxyAuth;
  std::string cookieLine;
  for (int32_t i = 0; i < cookies_->Count(); ++i) {
    std::string c = cookies_->Get(i);
    if (c.empty() || c.find_first_of("\r\n") != std::string::npos) continue;
    cookieLine += (cookieLine.empty() ? "" : "; ") + c;
  }
  if (!cookieLine.empty()) head += "Cookie: " + cookieLine + "\r\n";
  head += extra + "\r\n";

  sock_->SendString(head);
  if (sock_->LastError() != 0) return false;
  sock_->SendString(body);
  if (sock_->LastError() != 0) return false;
  UploadSize = int32_t(head.size() + body.size());

  http::Head answer;
  int64_t written = 0;
  document_->Clear();
  // A 2xx body goes to the target as it arrives; any other to Document.
  const bool read = http::ReadResponse(
      *sock_, Timeout, method == "HEAD", MaxBodySize, answer,
      [this](const http::Head& head) -> classes::TStream* {
        DecodeStatus(head.statusLine);
        return BodyTarget && ResultCode >= 200 && ResultCode <= 299 ? BodyTarget : document_.get();
      },
      written, BodyTarget != nullptr);
  if (!read) {
    // What was sent is gone; a half-read answer is not kept as one.
    headers_->Clear();
    document_->Clear();
    return false;
  }
  headers_->Clear();
  for (const std::string& line : answer.lines) headers_->Add(line);
  KeepCookies();
  document_->SetPosition(0);
  DownloadSize = int32_t(std::min<int64_t>(written, INT32_MAX));
  bool closes = !KeepAlive || version == "1.0";
  for (const auto& [name, value] : answer.headers) {
    if (http::Lower(name) != "connection") continue;
    if (http::Lower(value) == "close") closes = true;
    else if (http::Lower(value) == "keep-alive" && KeepAlive) closes = false;
  }
  if (closes) {
    sock_->CloseSocket();
    connectedTo_.clear();
  }
  return true;
}

// A cookie is kept as name=value, replacing one of the same name.
void THTTPSend::KeepCookies() {
  for (int32_t i = 0; i < headers_->Count(); ++i) {
    std::string line = headers_->Get(i);
    size_t colon = line.find(':');
    if (colon == std::string::npos || http::Lower(rtl::Trim(line.substr(0, colon))) != "set-cookie") continue;
    std::string value = rtl::Trim(line.substr(colon + 1));
    value = rtl::Trim(value.substr(0, value.find(';')));
    size_t eq = value.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = value.substr(0, eq);
    int32_t at = -1;
    for (int32_t k = 0; k < cookies_->Count() && at < 0; ++k)
      if (cookies_->Get(k).compare(0, eq + 1, name + "=") == 0) at = k;
    if (at >= 0) cookies_->Delete(at);
    cookies_->Add(value);
  }
}

bool HttpGetText(const std::string& url, classes::TStrings* response) {
  if (!response) script::bind::NilObject();
  THTTPSend h;
  h.MaxBodySize = OneCallBodyLimit();
  bool ok = Succeeded(h, h.HTTPMethod("GET", url));
  if (ok) response->SetText(StreamText(h.Document()));
  return ok;
}

bool HttpGetBinary(const std::string& url, classes::TStream* response) {
  if (!response) script::bind::NilObject();
  THTTPSend h;
  // The body streams into the caller's stream, never whole into memory. Into
  // a file it is bounded by the transfer's deadline and the disk; the memory
  // limit holds for a stream that keeps it in memory.
  const bool toFile = dynamic_cast<classes::THandleStream*>(response) != nullptr;
  h.MaxBodySize = toFile ? INT64_MAX : OneCallBodyLimit();
  h.BodyTarget = response;
  return Succeeded(h, h.HTTPMethod("GET", url));
}

bool HttpPostBinary(const std::string& url, classes::TStream* data) {
  if (!data) script::bind::NilObject();
  THTTPSend h;
  h.MaxBodySize = OneCallBodyLimit();
  PutText(h.Document(), StreamText(data));
  h.MimeType = "application/octet-stream";
  bool ok = Succeeded(h, h.HTTPMethod("POST", url));
  if (ok) PutText(data, StreamText(h.Document()));
  return ok;
}

bool HttpPostURL(const std::string& url, const std::string& urlData, classes::TStream* data) {
  if (!data) script::bind::NilObject();
  THTTPSend h;
  h.MaxBodySize = OneCallBodyLimit();
  PutText(h.Document(), urlData);
  h.MimeType = "application/x-www-form-urlencoded";
  bool ok = Succeeded(h, h.HTTPMethod("POST", url));
  if (ok) {
    std::string bytes = StreamText(h.Document());
    data->Write(bytes.data(), int64_t(bytes.size()));
  }
  return ok;
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::THTTPSend)
