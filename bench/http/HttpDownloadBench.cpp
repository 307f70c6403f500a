// The one-call HTTP download against a loopback server, for curl_compare.sh:
//
//   build/bench/http/http_bench serve BYTES     serves a body of BYTES bytes
//                                               to every GET; prints its port
//   build/bench/http/http_bench get URL FILE    downloads URL into a file
//                                               stream on FILE, as a script
//                                               does, with the product's
//                                               limits; prints the seconds,
//                                               the peak resident memory in
//                                               KiB and the bytes written
#include "scriptlib/net/HttpSend.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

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
  static const std::string block(1 << 20, 'x');
  for (int64_t sent = 0; sent < bytes;) {
    ssize_t n = ::send(client, block.data(), size_t(std::min<int64_t>(int64_t(block.size()), bytes - sent)), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += n;
  }
  ::close(client);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) {
    const int64_t bytes = std::strtoll(argv[2], nullptr, 10);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 8) != 0) return 1;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::printf("%d\n", ntohs(a.sin_port));
    std::fflush(stdout);
    for (;;) {
      int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return 1;
      std::thread(Serve, client, bytes).detach();
    }
  }
  if (argc == 4 && std::strcmp(argv[1], "get") == 0) {
    classes::TFileStream into(argv[3], rtl::fmCreate);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = scriptlib::HttpGetBinary(argv[2], &into);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    if (!ok) {
      std::fprintf(stderr, "download failed\n");
      return 1;
    }
    std::printf("%.3f %ld %lld\n", seconds, usage.ru_maxrss, static_cast<long long>(into.Size()));
    return 0;
  }
  std::fprintf(stderr, "usage: %s serve BYTES | get URL FILE\n", argv[0]);
  return 2;
}
