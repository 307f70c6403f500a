// The HTTP client class and its one-call transfers, over the TCP block
// socket (and its TLS layer for https, the server's certificate and host
// name checked).
#pragma once

#include "scriptlib/net/BlockSocket.h"
#include "scriptlib/net/HttpSupport.h"
#include "scriptlib/net/NetLimits.h"

#include "classes/ClassesUnit.h"

#include <functional>
#include <memory>
#include <string>

namespace scriptlib {

class THTTPSend : public TSynaClient {
  CV_CLASS(THTTPSend, TSynaClient)
 public:
  THTTPSend();
  ~THTTPSend() override;

  // Empties the document and headers and puts the request settings back to
  // their defaults.
  void Clear();
  // Takes the status code and text from a status line.
  void DecodeStatus(const std::string& value);
  // Sends Headers (extra request headers) and Document (the request body)
  // and replaces them with the response's. True when a response arrived,
  // whatever its status; ResultCode tells that. A request refused before
  // sending (a URL or header that would not stay one request, no
  // connection, a Timeout of 0 ms or less) leaves Headers and Document as
  // they were. Cookies set by the server are kept and sent with the next
  // request.
  bool HTTPMethod(const std::string& method, const std::string& url);
  void Abort();

  classes::TStringList* Headers() const { return headers_.get(); }
  classes::TStringList* Cookies() const { return cookies_.get(); }
  classes::TMemoryStream* Document() const { return document_.get(); }
  TTCPBlockSocket* Sock() const { return sock_.get(); }

  int32_t RangeStart = 0, RangeEnd = 0;
  std::string MimeType = "text/html", Protocol = "1.0";
  bool KeepAlive = true, Status100 = false;
  std::string ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  std::string UserAgent = "Mozilla/4.0 (compatible)";
  int32_t ResultCode = 0;
  std::string ResultString;
  int32_t DownloadSize = 0, UploadSize = 0;
  // The largest response body taken into Document; a larger one fails the
  // request. Native callers may raise it.
  int64_t MaxBodySize = net::kDefaultBodyLimit;
  // Where the body of a 2xx answer goes as it arrives, written from the
  // target's position (Document stays empty); a transfer that fails part
  // way, or whose body goes on past its length, takes back what it wrote.
  // Native callers only.
  classes::TStream* BodyTarget = nullptr;

 private:
  bool Exchange(const std::string& method, const std::string& url);
  void KeepCookies();

  std::unique_ptr<classes::TStringList> headers_, cookies_;
  std::unique_ptr<classes::TMemoryStream> document_;
  std::unique_ptr<TTCPBlockSocket> sock_;
  std::string connectedTo_;  // host:port of a kept-alive connection
};

namespace http {

// Reads one answer off a connected socket: the final head (interim ones
// passed over), whole within `timeout`, then its body into the stream
// `bodyTo` names for that head, at most `limit` bytes, from the stream's
// position; a body that fails is taken back out of the stream. `written`
// counts the body's bytes; `head.statusLine` stays empty when no head came.
// With `nothingAfter`, bytes already waiting past the answer's end (a body
// longer than its length said) fail it too.
bool ReadResponse(TTCPBlockSocket& sock, int32_t timeout, bool headOnly, int64_t limit, Head& head,
                  const std::function<classes::TStream*(const Head&)>& bodyTo, int64_t& written,
                  bool nothingAfter = false);

}  // namespace http

// The body limit of the one-call routines below (net::kDefaultBodyLimit
// unless raised); a body beyond it fails the call, except one that
// HttpGetBinary streams into a file.
int64_t OneCallBodyLimit();
void SetOneCallBodyLimit(int64_t bytes);

// True when the server answered with a 2xx status; a 404 page is not the
// document asked for.
bool HttpGetText(const std::string& url, classes::TStrings* response);
bool HttpGetBinary(const std::string& url, classes::TStream* response);
// Posts Data and replaces it with the response.
bool HttpPostBinary(const std::string& url, classes::TStream* data);
// Posts URLData as a form; the response goes into Data.
bool HttpPostURL(const std::string& url, const std::string& urlData, classes::TStream* data);

}  // namespace scriptlib
