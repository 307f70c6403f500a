// What the HTTP post routine and the HTTP client class share: reading a URL
// so it stays one request line and one Host header, and reading a response
// off any connection that reads lines and counted bytes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scriptlib::http {

struct Url {
  bool https = false;
  std::string host;
  std::string port;
  std::string target;  // path and query, "/" at least
};

bool HasControlOrBlank(std::string_view s);
std::optional<Url> ParseUrl(std::string_view text);
// The Host header's value: the port only where it is not the scheme's own.
std::string HostHeader(const Url& url);
std::string BasicCredentials(const std::string& user, const std::string& password);
std::string Lower(std::string s);
std::string TrimText(std::string_view s);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Head {
  std::string statusLine;
  int status = 0;
  HeaderList headers;  // names as sent
  std::vector<std::string> lines;  // the header lines as sent
};

// Status line and headers. `Conn` reads with ReadLine(std::string&) -> bool
// (the line without its end).
template <class Conn>
bool ReadHead(Conn& c, Head& head) {
  std::string line;
  if (!c.ReadLine(line) || line.compare(0, 5, "HTTP/") != 0) return false;
  size_t space = line.find(' ');
  if (space == std::string::npos) return false;
  head.statusLine = line;
  head.status = std::atoi(line.c_str() + space + 1);
  head.headers.clear();
  head.lines.clear();
  while (c.ReadLine(line)) {
    if (line.empty()) return true;
    head.lines.push_back(line);
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      head.headers.emplace_back(TrimText(line.substr(0, colon)), TrimText(line.substr(colon + 1)));
  }
  return false;
}

// The final head (interim 1xx ones are skipped) and the body, chunked, sized
// or up to the end of the connection. `Conn` adds ReadExactly(size_t,
// std::string& appendTo) -> bool and ReadToEnd(std::string& appendTo).
template <class Conn>
bool ReadResponse(Conn& c, Head& head, std::string& body, bool headOnly = false) {
  do {
    if (!ReadHead(c, head)) return false;
  } while (head.status >= 100 && head.status < 200);
  if (headOnly || head.status == 204 || head.status == 304) return true;
  std::string length;
  bool chunked = false;
  for (const auto& [name, value] : head.headers) {
    std::string lower = Lower(name);
    if (lower == "content-length") length = value;
    if (lower == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos) chunked = true;
  }
  if (chunked) {
    std::string line;
    for (;;) {
      if (!c.ReadLine(line)) return false;
      size_t size = std::strtoul(line.c_str(), nullptr, 16);
      if (size == 0) break;
      if (!c.ReadExactly(size, body) || !c.ReadLine(line)) return false;
    }
    while (c.ReadLine(line) && !line.empty()) {}
    return true;
  }
  if (!length.empty()) return c.ReadExactly(std::strtoull(length.c_str(), nullptr, 10), body);
  c.ReadToEnd(body);
  return true;
}

}  // namespace scriptlib::http
