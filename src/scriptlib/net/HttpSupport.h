// What the HTTP client class needs beside its socket: reading a URL so it
// stays one request line and one Host header, and reading a response off
// any connection that reads lines and counted bytes, within the bounds of
// NetLimits.h and a body limit the caller gives.
#pragma once

#include "scriptlib/net/NetLimits.h"

#include "rtl/SysUtils.h"

#include <cstdint>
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

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Head {
  std::string statusLine;
  int status = 0;
  HeaderList headers;  // names as sent
  std::vector<std::string> lines;  // the header lines as sent
};

// A Content-Length value: decimal digits only, within int64; nothing for
// anything else (a sign, blanks inside, letters, an overflow).
std::optional<int64_t> ParseContentLength(std::string_view text);
// A chunk-size line: hexadecimal digits, optionally followed by ";" and
// extensions; nothing for anything else.
std::optional<int64_t> ParseChunkSize(std::string_view line);

// Status line and headers, at most net::kMaxReplyLines header lines.
// `Conn` reads with ReadLine(std::string&) -> bool (the line without its
// end; its length bound is the connection's).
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
    if (head.lines.size() >= size_t(net::kMaxReplyLines)) return false;
    head.lines.push_back(line);
    size_t colon = line.find(':');
    if (colon != std::string::npos)
      head.headers.emplace_back(rtl::Trim(line.substr(0, colon)), rtl::Trim(line.substr(colon + 1)));
  }
  return false;
}

// The final head: interim 1xx ones are skipped, at most
// net::kMaxInterimResponses of them.
template <class Conn>
bool ReadFinalHead(Conn& c, Head& head) {
  for (int interim = 0;; ++interim) {
    if (interim > net::kMaxInterimResponses || !ReadHead(c, head)) return false;
    if (head.status < 100 || head.status >= 200) return true;
  }
}

// The body after `head` into `sink` (Write(const char*, size_t) -> bool):
// chunked, sized or up to the end of the connection, at most `limit` bytes
// (a larger one fails, as does a size that does not parse). `Conn` adds
// CopyExactly(int64_t count, Sink&) -> bool and CopyToEnd(Sink&, int64_t
// limit) -> bool (false when more than `limit` bytes came or the read
// failed).
template <class Conn, class Sink>
bool ReadBody(Conn& c, const Head& head, Sink& sink, int64_t limit, bool headOnly = false) {
  if (headOnly || head.status == 204 || head.status == 304) return true;
  std::optional<std::string> length;
  bool chunked = false;
  for (const auto& [name, value] : head.headers) {
    std::string lower = Lower(name);
    if (lower == "content-length") {
      // Two lengths that differ leave the body's end unknown.
      if (length && *length != value) return false;
      length = value;
    }
    if (lower == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos) chunked = true;
  }
  if (chunked) {
    std::string line;
    for (int64_t total = 0;;) {
      if (!c.ReadLine(line)) return false;
      std::optional<int64_t> size = ParseChunkSize(line);
      if (!size || *size > limit - total) return false;
      if (*size == 0) break;
      total += *size;
      if (!c.CopyExactly(*size, sink) || !c.ReadLine(line) || !line.empty()) return false;
    }
    // The trailer's lines, up to the empty one.
    for (int lines = 0;; ++lines) {
      if (lines > net::kMaxReplyLines || !c.ReadLine(line)) return false;
      if (line.empty()) return true;
    }
  }
  if (length) {
    std::optional<int64_t> size = ParseContentLength(*length);
    if (!size || *size > limit) return false;
    return c.CopyExactly(*size, sink);
  }
  return c.CopyToEnd(sink, limit);
}

}  // namespace scriptlib::http
