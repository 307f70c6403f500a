// The loopback server curl_compare.sh downloads from, ours (psrun) and curl
// alike:
//
//   build/bench/http/http_bench serve BYTES     serves a body of BYTES bytes
//                                               to every GET; prints its port
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Reads the request head until a blank line, or until the client closes or fails, and ignores what
// it says. Every request then gets the same header followed by `bytes` bytes of 'x'.
void Serve(int client, int64_t bytes) {
  char request[8192];
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(client, request, sizeof request, 0);
    if (n <= 0) break;
    head.append(request, size_t(n));
  }
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\nConnection: close\r\n\r\n";
  ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
  // One 1 MiB block is shared by every connection thread; a function-local static is initialised
  // once, even across threads.
  static const std::string block(1 << 20, 'x');
  for (int64_t sent = 0; sent < bytes;) {
    // Each send offers at most 1 MiB or what is left, and a partial send advances by what went
    // out. MSG_NOSIGNAL makes a vanished peer an error instead of a SIGPIPE that would end the
    // server.
    ssize_t n = ::send(client, block.data(), size_t(std::min<int64_t>(int64_t(block.size()), bytes - sent)), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += n;
  }
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) {
    // strtoll gives 0 for text that is no number, so the header says Content-Length 0 and no body
    // is sent.
    const int64_t bytes = std::strtoll(argv[2], nullptr, 10);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The zeroed port asks the kernel for a free one; getsockname then reads back which it chose.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 8) != 0) return 1;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("%d\n", ntohs(a.sin_port));
    // Flushed so that a script reading the port through a pipe sees it at once.
    std::fflush(stdout);
    for (;;) {
      int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return 1;
      // Each connection runs on its own detached thread; the accept loop ends only when accept
      // fails.
      std::thread(Serve, client, bytes).detach();
    }
  }
  std::fprintf(stderr, "usage: %s serve BYTES\n", argv[0]);
  return 2;
}
