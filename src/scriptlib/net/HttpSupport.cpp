/*
 * Splits a URL into scheme, host, port and target, refusing anything that could break the request
 * line or the Host header, and parses the numeric fields of a response head. ParseUrl runs first,
 * and HostHeader rebuilds the authority from its result. The two number parsers return nothing
 * rather than a wrong value, and they cap the digit count so the int64 arithmetic cannot overflow.
 */
#include "scriptlib/net/HttpSupport.h"

#include "rtl/Base64.h"
#include "rtl/SysUtils.h"

#include <cctype>

namespace scriptlib::http {

bool HasControlOrBlank(std::string_view s) {
  // Every byte up to and including the space counts, and so does DEL; reading bytes as unsigned
  // char keeps bytes above 0x7F from comparing as negative, so they pass.
  for (unsigned char c : s)
    if (c <= ' ' || c == 0x7F) return true;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<Url> ParseUrl(std::string_view text) {
  std::string s = rtl::Trim(text);
  if (s.empty() || HasControlOrBlank(s)) return std::nullopt;
  Url url;
  // Without "://" the URL is taken as plain http: "host:8080/x" gives host "host", port "8080" and
  // target "/x".
  size_t scheme = s.find("://");
  if (scheme != std::string::npos) {
    std::string name = Lower(s.substr(0, scheme));
    if (name == "https") url.https = true;
    else if (name != "http") return std::nullopt;
    s.erase(0, scheme + 3);
  }
  size_t slash = s.find_first_of("/?");
  std::string authority = s.substr(0, slash);
  url.target = slash == std::string::npos ? "/" : s.substr(slash);
  // A query right after the authority, as in "host?q", becomes "/?q", so the request target still
  // starts with a slash.
  if (url.target[0] == '?') url.target.insert(0, "/");
  // Credentials in a URL would end up in logs and error texts.
  if (authority.find('@') != std::string::npos) return std::nullopt;
  url.port = url.https ? "443" : "80";
  // A bracketed IPv6 literal: "[::1]:8443" gives host "::1" and port "8443". Anything but ":"
  // after the closing bracket is refused.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      url.port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) url.port = authority.substr(colon + 1);
  }
  // The port must be all digits, so "host:" and "host:8a" both fail.
  if (url.host.empty() || url.port.empty() || url.port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return url;
}

std::string HostHeader(const Url& url) {
  // A host with a colon can only have come from brackets, so the brackets are put back: "::1" on
  // port 80 over http gives "[::1]".
  std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
  bool defaultPort = url.port == (url.https ? "443" : "80");
  return defaultPort ? host : host + ":" + url.port;
}

std::optional<int64_t> ParseContentLength(std::string_view text) {
  // At most 18 digits keeps the largest value, eighteen nines, below the int64 maximum.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

std::optional<int64_t> ParseChunkSize(std::string_view line) {
  std::string_view digits = line.substr(0, line.find(';'));
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // At most 15 hex digits stays below 2^60, so the multiply-and-add cannot overflow; "1a;name=x"
  // gives 26.
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  int64_t value = 0;
  for (char ch : digits) {
    int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

std::string BasicCredentials(const std::string& user, const std::string& password) {
  return "Basic " + rtl::Base64Encode(user + ":" + password);
}

}  // namespace scriptlib::http
