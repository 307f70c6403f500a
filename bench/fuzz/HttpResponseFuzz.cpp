// Fuzz target for the HTTP response reader: the input is what a server
// sends, fed through a socket pair to the reader the HTTP client uses, and
// the connection then ends. Any input must be read or refused; what is
// read must keep the bounds: a final status, no more header lines than the
// limit, a body no larger than the limit nor than the input, and a refused
// answer leaves no body behind.
#include "scriptlib/net/HttpSend.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "http_response_fuzz: %s\n", what);
  std::abort();
}

constexpr int64_t kBodyLimit = 32 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Finding("no socket pair");
  // The server's side writes on a thread of its own, so an input larger
  // than the pair's buffers still goes through whole.
  std::thread server([&] {
    size_t at = 0;
    while (at < size) {
      ssize_t n = ::send(ends[1], data + at, size - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += size_t(n);
    }
    ::shutdown(ends[1], SHUT_WR);
  });
  // The last byte's low bit asks for the answer to a HEAD request.
  const bool headOnly = size > 0 && (data[size - 1] & 1) != 0;
  scriptlib::TTCPBlockSocket sock;
  sock.SetHandle(ends[0]);
  sock.MaxLineLength = scriptlib::net::kMaxLineLength;
  scriptlib::http::Head head;
  classes::TMemoryStream body;
  int64_t written = 0;
  const bool ok = scriptlib::http::ReadResponse(
      sock, 1000, headOnly, kBodyLimit, head, [&](const scriptlib::http::Head&) { return &body; }, written);
  sock.CloseSocket();
  server.join();
  ::close(ends[1]);

  if (head.lines.size() > size_t(scriptlib::net::kMaxReplyLines)) Finding("more header lines than the limit");
  if (ok) {
    if (head.statusLine.empty()) Finding("an answer without a status line");
    if (head.status >= 100 && head.status < 200) Finding("an interim answer taken as the final one");
    if (written != body.Size()) Finding("the body's count and its bytes differ");
    if (written > kBodyLimit || written > int64_t(size)) Finding("a body larger than the limit or the input");
    if (headOnly && written != 0) Finding("a body for a HEAD request");
  } else if (body.Size() != 0) {
    Finding("a refused answer left a body");
  }
  return 0;
}
