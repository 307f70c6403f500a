/*
 * An FTP client and a parser for its directory listings. Commands go out on the control socket
 * through FTPCommand, and ReadResult collects their numbered, possibly multi-line replies into
 * ResultCode and ResultString. Login runs connect, greeting, optional TLS, a direct or firewall
 * log-on, then features and the transfer type. Each transfer goes TransferType, DataSocket
 * (passive connect or active listen), the command, then OpenData, which needs the 1xx reply, then
 * ReadData or DataWrite, which stream pieces and read the final reply. LIST output goes to
 * TFTPList, which tries each line as Unix, then as DOS.
 */
#include "scriptlib/net/FtpSend.h"

#include "scriptlib/net/NetLimits.h"

#include "rtl/AtomicFile.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "script/Binding.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>

namespace scriptlib {

namespace {

// Splits off up to most words at runs of spaces; rest gets what follows, with leading spaces
// dropped. Example: "a  b c d" with most 2 gives {"a","b"} and rest "c d".
std::vector<std::string> Words(const std::string& line, size_t most, std::string* rest) {
  std::vector<std::string> words;
  size_t at = 0;
  while (words.size() < most) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size()) break;
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  if (rest) {
    while (at < line.size() && line[at] == ' ') ++at;
    *rest = at < line.size() ? line.substr(at) : std::string();
  }
  return words;
}

// What follows the first `count` words and the one space after them: a
// name keeps the spaces it begins with.
std::string AfterWords(const std::string& line, size_t count) {
  size_t at = 0;
  for (size_t n = 0; n < count; ++n) {
    while (at < line.size() && line[at] == ' ') ++at;
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
  }
  // at is the space after the last counted word. Example: "a b  c" with count 2 gives " c"; a line
  // with fewer words than count gives an empty string.
  return line.substr(at + 1);
}

// Maps a three-letter English month name, in any case, to 1-12; anything else is 0, which callers
// use as false.
int MonthOf(const std::string& word) {
  static const char* const names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
  if (word.size() != 3) return 0;
  std::string lower;
  for (char c : word) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 12; ++i)
    if (lower == names[i]) return i + 1;
  return 0;
}

// An empty string is not a number here.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Seconds are zero. An impossible date such as 30 Feb fails, and out is written only on success.
bool Stamp(int year, int month, int day, int hour, int minute, double& out) {
  rtl::TDateTime date = 0, time = 0;
  if (!rtl::TryEncodeDate(year, month, day, date) || !rtl::TryEncodeTime(hour, minute, 0, 0, time)) return false;
  out = date + time;
  return true;
}

// "drwxr-xr-x 2 owner group 4096 Jan 15 10:30 name" (the group may be
// missing; a date older than half a year gives the year instead of the time).
bool ParseUnix(const std::string& line, TFTPListRec& rec) {
  // The first character must be a file-type letter; lines shorter than 10 characters are not
  // tried.
  if (line.size() < 10 || std::string("-dlbcps").find(line[0]) == std::string::npos) return false;
  std::string rest;
  // Only nine words are split, so a name with spaces is taken from AfterWords, not from these.
  std::vector<std::string> w = Words(line, 9, nullptr);
  size_t month = 0;
  // The month is the first word from index 3 that sits between two numbers, the size and the day.
  // For the example above, w[4] is 4096, w[5] Jan and w[6] 15, so month is 5 and the name follows
  // word 8.
  for (size_t i = 3; i + 2 < w.size() && !month; ++i)
    if (MonthOf(w[i]) && AllDigits(w[i - 1]) && AllDigits(w[i + 1])) month = i;
  if (!month) return false;
  rest = AfterWords(line, month + 3);
  if (rest.empty()) return false;
  int m = MonthOf(w[month]), day = std::atoi(w[month + 1].c_str());
  const std::string& when = w[month + 2];
  int year = 0, hour = 0, minute = 0;
  if (when.find(':') != std::string::npos) {
    hour = std::atoi(when.c_str());
    minute = std::atoi(when.c_str() + when.find(':') + 1);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Example: in March tm_mon is 2, so Dec (12 > 4) goes to last year and Apr (4) stays in this
    // one.
    year = local.tm_year + 1900;
    // Without a year the date is within the last half year.
    if (m > local.tm_mon + 2) --year;
  } else if (AllDigits(when)) {
    year = std::atoi(when.c_str());
  } else {
    return false;
  }
  if (!Stamp(year, m, day, hour, minute, rec.FileTime)) return false;
  rec.Permission = w[0];
  rec.Directory = line[0] == 'd';
  rec.Readable = line.size() > 1 && line[1] == 'r';
  // The size is the number just before the month.
  rec.FileSize = std::strtoll(w[month - 1].c_str(), nullptr, 10);
  rec.FileName = rest;
  // For a link, only the part before " -> " is the name; the target is dropped.
  if (line[0] == 'l') {
    size_t arrow = rest.find(" -> ");
    if (arrow != std::string::npos) rec.FileName = rest.substr(0, arrow);
  }
  rec.Mask = "unix";
  return true;
}

// "01-15-23  10:30AM  <DIR>  name" or with the size instead of <DIR>.
bool ParseDos(const std::string& line, TFTPListRec& rec) {
  std::string rest;
  // "<DIR>" fills a column of its own; a size is followed by one space.
  std::vector<std::string> w = Words(line, 3, &rest);
  if (w.size() == 3 && w[2] != "<DIR>") rest = AfterWords(line, 3);
  // The date must be MM-DD-YY or MM-DD-YYYY, with its dashes at indexes 2 and 5.
  if (w.size() < 3 || rest.empty() || w[0].size() < 8 || w[0][2] != '-' || w[0][5] != '-') return false;
  int month = std::atoi(w[0].c_str()), day = std::atoi(w[0].c_str() + 3), year = std::atoi(w[0].c_str() + 6);
  // Two-digit years: 23 gives 2023, and 98 gives 1998.
  if (w[0].size() == 8) year += year < 70 ? 2000 : 1900;
  const std::string& t = w[1];
  size_t colon = t.find(':');
  if (colon == std::string::npos) return false;
  int hour = std::atoi(t.c_str()), minute = std::atoi(t.c_str() + colon + 1);
  // atoi stops at the colon, and the last two characters give the half of the day: "10:30PM" is
  // 22:30 and "12:05AM" is 0:05.
  std::string half = t.size() >= 2 ? t.substr(t.size() - 2) : std::string();
  if ((half == "PM" || half == "pm") && hour < 12) hour += 12;
  if ((half == "AM" || half == "am") && hour == 12) hour = 0;
  if (!Stamp(year, month, day, hour, minute, rec.FileTime)) return false;
  if (w[2] == "<DIR>") {
    rec.Directory = true;
  } else if (AllDigits(w[2])) {
    rec.FileSize = std::strtoll(w[2].c_str(), nullptr, 10);
  } else {
    return false;
  }
  // This form carries no permissions, so every entry is marked readable.
  rec.Readable = true;
  rec.FileName = rest;
  rec.Mask = "dos";
  return true;
}

// A log-on step's final reply: logged on (or nothing more needed).
bool Logged(int32_t code) { return code == 230 || code == 202; }

// A from past the end gives nothing. The result is cut to what Read returned, and the stream is
// left after the bytes read.
std::string StreamBytes(classes::TStream* stream, int64_t from) {
  int64_t size = stream->Size();
  if (from > size) from = size;
  std::string bytes(size_t(size - from), '\0');
  stream->SetPosition(from);
  bytes.resize(size_t(stream->Read(bytes.data(), int64_t(bytes.size()))));
  return bytes;
}

}  // namespace

// ---- list entries ----------------------------------------------------------------------------

void TFTPListRec::Assign(TFTPListRec* value) {
  if (!value) script::bind::NilObject();
  FileName = value->FileName;
  Directory = value->Directory;
  Readable = value->Readable;
  FileSize = value->FileSize;
  FileTime = value->FileTime;
  OriginalLine = value->OriginalLine;
  Mask = value->Mask;
  Permission = value->Permission;
}

// masks_ holds the two names the parsers write into Mask.
TFTPList::TFTPList()
    : lines_(std::make_unique<classes::TStringList>()),
      masks_(std::make_unique<classes::TStringList>()),
      unparsed_(std::make_unique<classes::TStringList>()) {
  masks_->Add("unix");
  masks_->Add("dos");
  // Scripts reach these and the entries through the properties; the list
  // frees them itself.
  for (classes::TStringList* part : {lines_.get(), masks_.get(), unparsed_.get()}) part->SetOwnedByParent();
}

TFTPList::~TFTPList() = default;

// masks_ is kept.
void TFTPList::Clear() {
  items_.clear();
  lines_->Clear();
  unparsed_->Clear();
}

int32_t TFTPList::Count() { return int32_t(items_.size()); }

void TFTPList::Assign(TFTPList* value) {
  if (!value) script::bind::NilObject();
  // Without this check, clearing items_ would destroy the very entries about to be copied.
  if (value == this) return;
  // Each entry is copied into a new record; masks_ is not copied.
  items_.clear();
  for (const auto& item : value->items_) {
    auto copy = std::make_unique<TFTPListRec>();
    copy->SetOwnedByParent();
    copy->Assign(item.get());
    items_.push_back(std::move(copy));
  }
  lines_->Assign(value->lines_.get());
  unparsed_->Assign(value->unparsed_.get());
}

// Rebuilds the entries from lines_. Trailing CR and LF are cut, blank and "total " lines are
// skipped, and each line is tried as Unix, then as DOS. "." and ".." are dropped outright, and
// lines neither parser takes go to unparsed_.
void TFTPList::ParseLines() {
  items_.clear();
  unparsed_->Clear();
  for (int32_t i = 0; i < lines_->Count(); ++i) {
    std::string line = lines_->Get(i);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line.compare(0, 6, "total ") == 0) continue;
    auto rec = std::make_unique<TFTPListRec>();
    rec->SetOwnedByParent();
    rec->OriginalLine = line;
    if (ParseUnix(line, *rec) || ParseDos(line, *rec)) {
      if (rec->FileName != "." && rec->FileName != "..") items_.push_back(std::move(rec));
    } else {
      unparsed_->Add(line);
    }
  }
}

TFTPListRec* TFTPList::Items(int32_t index) {
  // An index outside 0..Count()-1 throws rather than giving null.
  if (index < 0 || size_t(index) >= items_.size())
    throw rtl::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[size_t(index)].get();
}

// ---- the client ------------------------------------------------------------------------------

TFTPSend::TFTPSend()
    : fullResult_(std::make_unique<classes::TStringList>()),
      sock_(std::make_unique<TTCPBlockSocket>()),
      dsock_(std::make_unique<TTCPBlockSocket>()),
      listener_(std::make_unique<TTCPBlockSocket>()),
      dataStream_(std::make_unique<classes::TMemoryStream>()),
      ftpList_(std::make_unique<TFTPList>()) {
  // Timeout bounds each reply line, the active-mode accept and each data read.
  TargetPort = "21";
  Timeout = 300000;
  // Caps the length of a control reply line.
  sock_->MaxLineLength = net::kMaxLineLength;
  for (TTCPBlockSocket* s : {sock_.get(), dsock_.get(), listener_.get()}) s->SetOwner(this);
  OwnParts({fullResult_.get(), sock_.get(), dsock_.get(), listener_.get(), dataStream_.get(), ftpList_.get()});
}

TFTPSend::~TFTPSend() = default;

void TFTPSend::Status(bool response, const std::string& value) {
  if (OnStatus.Assigned()) OnStatus(this, response, value);
}

// Only ResultString changes; ResultCode is left to the caller.
bool TFTPSend::Fail(const std::string& text) {
  ResultString = text;
  return false;
}

// Example: "211-Features", " REST STREAM", "211 End" takes code 211 from the first line and stops
// at the line starting "211 "; a first line without "-" after the code stops at once. ResultString
// is the last line read, and a first line without three digits returns 0.
int32_t TFTPSend::ReadResult() {
  fullResult_->Clear();
  ResultCode = 0;
  ResultString.clear();
  std::string code;
  // However slowly it trickles in, a reply must be whole within the
  // time-out, and within a bounded number of lines.
  TBlockSocket::DeadlineScope deadline(*sock_, Timeout * net::kReplyDeadlineFactor);
  for (;;) {
    std::string line = sock_->RecvString(Timeout);
    // The comma expression returns ResultCode after setting it to 0.
    if (sock_->LastError() != 0) return Fail(sock_->LastErrorDesc()), ResultCode = 0;
    if (fullResult_->Count() >= net::kMaxReplyLines) return Fail("The reply has too many lines"), ResultCode = 0;
    fullResult_->Add(line);
    Status(true, line);
    if (code.empty()) {
      if (line.size() < 3 || !AllDigits(line.substr(0, 3))) return ResultCode = 0;
      code = line.substr(0, 3);
      if (line.size() < 4 || line[3] != '-') break;
    } else if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') {
      break;
    }
  }
  ResultString = fullResult_->Get(fullResult_->Count() - 1);
  ResultCode = std::atoi(code.c_str());
  return ResultCode;
}

int32_t TFTPSend::FTPCommand(const std::string& value) {
  // A line end would let one call send several commands, so such a value is refused with code 0
  // before anything is sent.
  if (value.find_first_of("\r\n") != std::string::npos) {
    ResultCode = 0;
    return Fail("A command holds a line end"), 0;
  }
  // No password reaches the status hook (an account may be the firewall's).
  Status(false, value.compare(0, 5, "PASS ") == 0   ? "PASS ****"
                : value.compare(0, 5, "ACCT ") == 0 ? "ACCT ****"
                                                     : value);
  sock_->SendString(value + "\r\n");
  if (sock_->LastError() != 0) return Fail(sock_->LastErrorDesc()), ResultCode = 0;
  return ReadResult();
}

// Example: a reply whose parentheses hold four address numbers, then 19,137, gives those four
// joined by dots and DataPort 19*256+137 = 5001. Without parentheses, the numbers start at the
// first digit after the code; fewer than six numbers leave DataIP and DataPort as they were.
void TFTPSend::ParseRemote(const std::string& value) {
  size_t open = value.find('(');
  size_t close = value.find(')', open == std::string::npos ? 0 : open);
  std::string inner = open != std::string::npos && close != std::string::npos
                          ? value.substr(open + 1, close - open - 1)
                          : value.substr(value.find_first_of("0123456789", 4) == std::string::npos
                                             ? value.size()
                                             : value.find_first_of("0123456789", 4));
  int parts[6] = {};
  int n = 0;
  std::stringstream in(inner);
  std::string part;
  while (n < 6 && std::getline(in, part, ',')) parts[n++] = std::atoi(part.c_str());
  if (n < 6) return;
  DataIP = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
  DataPort = std::to_string(parts[4] * 256 + parts[5]);
}

// Example: in "229 Entering Extended Passive Mode (|||6446|)" the character after "(" is the
// delimiter. The port runs from the fourth character after "(" to the next delimiter, here 6446,
// and the host is the control peer.
void TFTPSend::ParseRemoteEPSV(const std::string& value) {
  size_t open = value.find('(');
  if (open == std::string::npos || open + 4 >= value.size()) return;
  char d = value[open + 1];
  size_t last = value.find(d, open + 4);
  if (last == std::string::npos) return;
  std::string port = value.substr(open + 4, last - open - 4);
  if (!AllDigits(port)) return;
  DataIP = sock_->GetRemoteSinIP();
  DataPort = port;
}

bool TFTPSend::Connect() {
  sock_->CloseSocket();
  sock_->SetTimeout(Timeout);
  // With a firewall, the control connection goes to it, on FWPort or 21; otherwise it goes to the
  // target on TargetPort.
  const std::string port = FWHost.empty() ? TargetPort : FWPort.empty() ? std::string("21") : FWPort;
  sock_->Connect(ControlHost(), port);
  if (sock_->LastError() != 0) return Fail("Can not connect to " + ControlHost() + ":" + port + ": " +
                                           sock_->LastErrorDesc());
  // FullSSL starts TLS right after the TCP connect, before the greeting is read.
  if (FullSSL) {
    sock_->SSLDoConnect();
    if (sock_->LastError() != 0) return Fail("TLS with " + TargetHost + " failed: " + sock_->SSL()->LastErrorDesc());
    IsTLS = true;
  }
  return true;
}

bool TFTPSend::Login() {
  IsTLS = IsDataTLS = CanResume = false;
  // The mode is checked before any connection is made.
  if (!FWHost.empty() && (FWMode < 0 || FWMode > 6))
    return Fail("Unknown FTP firewall mode " + std::to_string(FWMode));
  if (!Connect()) return false;
  // The greeting must be a 2xx reply.
  if (ReadResult() / 100 != 2) return false;
  if (AutoTLS && !IsTLS) {
    // The server must take TLS: the log-on is not sent in the clear instead.
    if (FTPCommand("AUTH TLS") / 100 != 2) return false;
    sock_->SSLDoConnect();
    if (sock_->LastError() != 0) return Fail("TLS with " + TargetHost + " failed: " + sock_->SSL()->LastErrorDesc());
    IsTLS = true;
  }
  if (FWHost.empty() ? !Logged(LogOnAs(UserName, Password, Account)) : !ProxyLogOn()) return false;
  if (IsTLS) {
    // PBSZ 0 comes before PROT. IsDataTLS is set only when the server takes PROT P with a 2xx
    // reply.
    FTPCommand("PBSZ 0");
    IsDataTLS = TLSonData && FTPCommand("PROT P") / 100 == 2;
    if (!TLSonData) FTPCommand("PROT C");
  }
  // REST STREAM in the 211 feature list, in any case, is what allows resumed uploads.
  if (FTPCommand("FEAT") == 211)
    for (int32_t i = 0; i < fullResult_->Count(); ++i) {
      std::string line = fullResult_->Get(i);
      for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (line.find("REST STREAM") != std::string::npos) CanResume = true;
    }
  if (IsUTF8Filenames) FTPCommand("OPTS UTF8 ON");
  // Login's result is whether the final TYPE command was accepted.
  return TransferType(BinaryMode);
}

// 331 asks for the password and 332 for the account. The last reply's code is returned, and
// callers take 230 or 202 as logged on.
int32_t TFTPSend::LogOnAs(const std::string& user, const std::string& password, const std::string& account) {
  int32_t code = FTPCommand("USER " + user);
  if (code == 331) code = FTPCommand("PASS " + password);
  if (code == 332) code = FTPCommand("ACCT " + account);
  return code;
}

bool TFTPSend::ProxyLogOn() {
  // The port is added only when it is not 21, as in "host:2121".
  const std::string host = TargetPort.empty() || TargetPort == "21" ? TargetHost : TargetHost + ":" + TargetPort;
  // The firewall's own log-on, where it has one.
  auto firewall = [&] { return FWUsername.empty() || Logged(LogOnAs(FWUsername, FWPassword, Account)); };
  // Example: mode 0 is the firewall log-on, then USER name@host. Mode 3 sends the user and
  // firewall names and passwords joined by "@" in one log-on. Mode 5 puts FWPassword in the
  // account field, and 6 is the firewall log-on followed by a plain one.
  switch (FWMode) {
    case 0: return firewall() && Logged(LogOnAs(UserName + "@" + host, Password, Account));
    case 1: return firewall() && FTPCommand("SITE " + host) / 100 == 2 && Logged(LogOnAs(UserName, Password, Account));
    case 2: return firewall() && FTPCommand("OPEN " + host) / 100 == 2 && Logged(LogOnAs(UserName, Password, Account));
    case 3: return Logged(LogOnAs(UserName + "@" + FWUsername + "@" + host, Password + "@" + FWPassword, Account));
    case 4:
      return Logged(LogOnAs(FWUsername + "@" + host, FWPassword, Account)) &&
             Logged(LogOnAs(UserName, Password, Account));
    case 5: return Logged(LogOnAs(UserName + "@" + host + " " + FWUsername, Password, FWPassword));
    default: return firewall() && Logged(LogOnAs(UserName, Password, Account));
  }
}

// "TYPE I" is binary and "TYPE A" is ASCII.
bool TFTPSend::TransferType(bool binary) { return FTPCommand(binary ? "TYPE I" : "TYPE A") / 100 == 2; }

bool TFTPSend::Logout() {
  // The sockets close and the TLS flags reset even when QUIT fails; the result is QUIT's.
  bool ok = FTPCommand("QUIT") / 100 == 2;
  sock_->CloseSocket();
  dsock_->CloseSocket();
  listener_->CloseSocket();
  IsTLS = IsDataTLS = false;
  return ok;
}

// ABOR's reply is not read here; the transfer code reads it afterwards.
void TFTPSend::Abort() {
  sock_->SendString("ABOR\r\n");
  dsock_->CloseSocket();
  listener_->CloseSocket();
}

void TFTPSend::TelnetAbort() {
  // Interrupt process and data mark, as a Telnet peer sends them.
  sock_->SendString(std::string("\xFF\xF4\xFF\xF2", 4));
  Abort();
}

bool TFTPSend::DataSocket() {
  // Data sockets left from a previous transfer are closed first.
  dsock_->CloseSocket();
  listener_->CloseSocket();
  if (PassiveMode) {
    const bool v6 = sock_->IP6used();
    // IPv6 control connections use EPSV, which gives only a port; any reply other than exactly 229
    // or 227 fails.
    if (v6 ? FTPCommand("EPSV") != 229 : FTPCommand("PASV") != 227) return false;
    if (v6) ParseRemoteEPSV(ResultString);
    else ParseRemote(ResultString);
    if (DataPort.empty()) return Fail("The passive-mode reply gives no address");
    // The data connection goes to the host of the control connection,
    // whatever address the reply names: a server may not send the client
    // to a third host.
    dsock_->SetTimeout(Timeout);
    dsock_->Connect(ControlHost(), DataPort);
    if (dsock_->LastError() != 0) return Fail("Can not open the data connection: " + dsock_->LastErrorDesc());
    // DataIP ends up as the address actually connected to.
    DataIP = dsock_->GetRemoteSinIP();
    return true;
  }
  const std::string local = sock_->GetLocalSinIP();
  // The listener binds to the control connection's local address. Port "0" lets the system choose,
  // and ForceDefaultPort forces "20".
  listener_->Bind(local, ForceDefaultPort ? "20" : "0");
  if (listener_->LastError() != 0) return Fail("Can not open a data port: " + listener_->LastErrorDesc());
  listener_->Listen();
  if (listener_->LastError() != 0) return Fail("Can not open a data port: " + listener_->LastErrorDesc());
  DataIP = local;
  int32_t port = listener_->GetLocalSinPort();
  DataPort = std::to_string(port);
  // A colon marks an IPv6 local address, which is announced with EPRT unless ForceOldPort is set.
  if (local.find(':') != std::string::npos && !ForceOldPort)
    return FTPCommand("EPRT |2|" + local + "|" + DataPort + "|") / 100 == 2;
  // Example: port 5001 with a local address of four numbers is sent as those four joined by
  // commas, then 19,137.
  std::string address = local;
  for (char& c : address)
    if (c == '.') c = ',';
  return FTPCommand("PORT " + address + "," + std::to_string(port / 256) + "," + std::to_string(port % 256)) / 100 ==
         2;
}

bool TFTPSend::AcceptDataTimeout() {
  if (PassiveMode) return true;
  // Waits up to Timeout for the server to connect. One connection is taken and the listener
  // closed, so no second one is accepted.
  if (!listener_->CanRead(Timeout)) return Fail("The server opened no data connection");
  int fd = listener_->Accept();
  listener_->CloseSocket();
  if (fd < 0) return Fail("The data connection failed");
  dsock_->SetHandle(fd);
  // Only the server may connect to the data port.
  if (dsock_->GetRemoteSinIP() != sock_->GetRemoteSinIP()) {
    dsock_->CloseSocket();
    return Fail("A data connection came from another host");
  }
  return true;
}

// After the transfer command: its preliminary reply, the server's
// connection in active mode, and TLS on the data when agreed (the same
// settings and checks as the control connection).
bool TFTPSend::OpenData() {
  // The transfer command's reply must be preliminary, such as 150; a 550 or a failed accept ends
  // here with the data socket closed.
  if (ResultCode / 100 != 1 || !AcceptDataTimeout()) {
    dsock_->CloseSocket();
    return false;
  }
  if (IsDataTLS) {
    // Only the settings come across, so the data connection checks the server as the control
    // connection does.
    dsock_->SSL()->Assign(sock_->SSL());
    dsock_->SSLDoConnect();
    if (dsock_->LastError() != 0) {
      dsock_->CloseSocket();
      return Fail("TLS on the data connection failed: " + dsock_->SSL()->LastErrorDesc());
    }
  }
  return true;
}

// No size limit applies here.
bool TFTPSend::DataRead(classes::TStream* destStream) {
  if (!destStream) script::bind::NilObject();
  const int64_t start = destStream->Position();
  const bool ok = ReadData(
      [destStream](const char* data, size_t count) {
        destStream->WriteBuffer(data, int64_t(count));
        return true;
      },
      -1);
  if (!ok) {
    // A transfer that broke off is not kept as one.
    destStream->SetSize(start);
    destStream->SetPosition(start);
  }
  return ok;
}

// A limit of -1 means none; received, when given, tracks the bytes taken so far.
bool TFTPSend::ReadData(const std::function<bool(const char*, size_t)>& sink, int64_t limit, int64_t* received) {
  if (received) *received = 0;
  if (!OpenData()) return false;
  // What arrives goes to the sink as it comes, never whole into memory,
  // and the transfer as a whole has its deadline.
  bool tooLarge = false, refused = false;
  {
    TBlockSocket::DeadlineScope transfer(*dsock_, Timeout, net::kMinTransferPace);
    std::vector<char> buffer(size_t(256) * 1024);
    for (int64_t total = 0;;) {
      size_t got = dsock_->RecvInto(buffer.data(), buffer.size(), Timeout);
      // 0 ends the loop, whether at the end of the data or on an error; which one it was is judged
      // after the loop.
      if (got == 0) break;
      total += int64_t(got);
      if (received) *received = total;
      // Bytes are counted before the sink sees them, so a piece crossing the limit is not
      // delivered: with limit 100, pieces of 80 then 40 give 120, and the 40 are dropped.
      if (limit >= 0 && total > limit) {
        tooLarge = true;
        break;
      }
      // A sink that throws counts as refusing, and its message is kept as the reason.
      try {
        refused = !sink(buffer.data(), got);
      } catch (const std::exception& e) {
        ResultString = e.what();
        refused = true;
      }
      if (refused) break;
    }
  }
  // Only the error WSAECONNRESET, taken as the server's close that ends a stream-mode transfer,
  // counts as a whole transfer; any other ending is a break.
  const bool complete = !tooLarge && !refused && dsock_->LastError() == sockerr::WSAECONNRESET;
  const std::string why = refused ? ResultString : dsock_->LastErrorDesc();
  dsock_->CloseSocket();
  if (!complete) {
    // ABOR, then one reply is read, so the next command does not take a leftover reply as its own.
    Abort();
    ReadResult();
    return Fail(tooLarge ? "The server sent more than " + std::to_string(limit) + " bytes"
                         : "The data connection broke off: " + why);
  }
  // The final reply, such as 226, decides success.
  return ReadResult() / 100 == 2;
}

bool TFTPSend::DataWrite(classes::TStream* sourceStream) {
  if (!sourceStream) script::bind::NilObject();
  if (!OpenData()) return false;
  bool sent = true;
  {
    // The file goes out piece by piece from where the stream stands.
    TBlockSocket::DeadlineScope transfer(*dsock_, Timeout, net::kMinTransferPace);
    constexpr size_t kPiece = size_t(256) * 1024;
    std::string buffer, lines;
    char last = 0;  // the byte before this piece, for a CR LF split between two
    for (;;) {
      buffer.resize(kPiece);
      int64_t got = sourceStream->Read(buffer.data(), int64_t(buffer.size()));
      if (got <= 0) break;
      buffer.resize(size_t(got));
      // Bare LF becomes CR LF in ASCII uploads. last carries over between pieces, so "a\r" then
      // "\nb" gets no extra CR.
      if (lineEndsOut_) {
        lines.clear();
        for (char c : buffer) {
          if (c == '\n' && last != '\r') lines += '\r';
          lines += c;
          last = c;
        }
        buffer.swap(lines);
      }
      dsock_->SendString(buffer);
      if (dsock_->LastError() != 0) {
        sent = false;
        break;
      }
    }
  }
  // The error text is kept before the shutdown and close, which may change the socket's error.
  const std::string why = dsock_->LastErrorDesc();
  // Only a whole upload gets a TLS close notification; a broken one is just closed.
  if (IsDataTLS && sent) dsock_->SSLDoShutdown();
  dsock_->CloseSocket();
  if (!sent) {
    Abort();
    ReadResult();
    return Fail("The data connection broke off: " + why);
  }
  return ReadResult() / 100 == 2;
}

// DirectFileName is UTF-16; the file calls take UTF-8.
std::string TFTPSend::LocalFile() const { return rtl::Utf16ToUtf8(DirectFileName); }

bool TFTPSend::List(const std::string& directory, bool nameList) {
  ftpList_->Clear();
  // A listing always goes in ASCII; the user's mode is put back afterwards.
  if (!TransferType(false) || !DataSocket()) return false;
  std::string command = nameList ? "NLST" : "LIST";
  if (!directory.empty()) command += " " + directory;
  // The reply is checked by OpenData inside ReadData.
  FTPCommand(command);
  dataStream_->Clear();
  classes::TMemoryStream* listing = dataStream_.get();
  bool ok = ReadData(
      [listing](const char* data, size_t count) {
        listing->WriteBuffer(data, int64_t(count));
        return true;
      },
      net::kMaxMessageBytes);
  // The reason a listing failed outlives the mode's restoring.
  const std::string why = ResultString;
  TransferType(BinaryMode);
  if (!ok) return Fail(why);
  ftpList_->Lines()->SetText(StreamBytes(dataStream_.get(), 0));
  dataStream_->SetPosition(0);
  // NLST output stays as raw lines; only LIST output is parsed.
  if (!nameList) ftpList_->ParseLines();
  return true;
}

bool TFTPSend::StartRetrieve(const std::string& fileName, int64_t from) {
  if (!TransferType(BinaryMode) || !DataSocket()) return false;
  // REST must answer 350 before RETR is sent; RETR's own reply is left for OpenData.
  if (from > 0 && FTPCommand("REST " + std::to_string(from)) != 350) return false;
  FTPCommand("RETR " + fileName);
  return true;
}

bool TFTPSend::RetrieveInto(const std::string& fileName, classes::TStream* target, int64_t limit,
                            int64_t* received) {
  if (!target) script::bind::NilObject();
  if (received) *received = 0;
  if (!StartRetrieve(fileName, 0)) return false;
  const int64_t start = target->Position();
  bool carriageReturn = false;  // a CR at the end of the last piece
  std::string line;
  const bool ok = ReadData(
      [&](const char* data, size_t count) {
        if (BinaryMode) {
          target->WriteBuffer(data, int64_t(count));
          return true;
        }
        // In ASCII mode CR LF becomes LF, and a lone CR stays. A CR ending one piece waits for the
        // next, so "a\r" then "\nb" gives "a\nb".
        line.clear();
        for (size_t i = 0; i < count; ++i) {
          if (carriageReturn && data[i] != '\n') line += '\r';
          carriageReturn = data[i] == '\r';
          if (!carriageReturn) line += data[i];
        }
        target->WriteBuffer(line.data(), int64_t(line.size()));
        return true;
      },
      limit, received);
  // A CR that ended the whole transfer is written at the end.
  if (ok && carriageReturn) target->WriteBuffer("\r", 1);
  if (!ok) {
    // A transfer that broke off is not kept as one.
    target->SetSize(start);
    target->SetPosition(start);
  }
  return ok;
}

bool TFTPSend::RetrieveFile(const std::string& fileName, bool restore) {
  int64_t from = 0;
  struct stat st{};
  // Resuming starts at the local file's size; with no local file it starts at 0.
  if (restore && DirectFile && ::stat(LocalFile().c_str(), &st) == 0) from = st.st_size;
  dataStream_->Clear();
  if (!StartRetrieve(fileName, from)) return false;
  if (!DirectFile) {
    if (!DataRead(dataStream_.get())) return false;
    dataStream_->SetPosition(0);
    return true;
  }
  // Straight into the file as it arrives: a resumed transfer appends to
  // what is there, a new one lands whole through a temporary file or not
  // at all.
  try {
    if (from > 0) {
      // The existing file is opened and written from its end.
      rtl::TFileStream file(LocalFile(), rtl::fmOpenWrite | rtl::fmShareDenyWrite);
      file.Seek(0, rtl::soFromEnd);
      return ReadData(
          [&file](const char* data, size_t count) {
            file.WriteBuffer(data, int64_t(count));
            return true;
          },
          -1);
    }
    rtl::AtomicFileWriter file(LocalFile());
    if (!ReadData(
            [&file](const char* data, size_t count) {
              file.Write(std::string_view(data, count));
              return true;
            },
            -1))
      return false;
    // The file is committed only when ReadData succeeded, final reply included.
    file.Commit();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return true;
}

bool TFTPSend::StoreFile(const std::string& fileName, bool restore) {
  std::unique_ptr<classes::TFileStream> file;
  classes::TStream* source = dataStream_.get();
  if (DirectFile) {
    // Read as it goes out, never whole into memory.
    try {
      file = std::make_unique<classes::TFileStream>(LocalFile(), rtl::fmOpenRead | rtl::fmShareDenyWrite);
    } catch (const std::exception&) {
      return Fail("Can not read " + LocalFile());
    }
    source = file.get();
  }
  int64_t from = 0;
  // The server's size is the offset; a failed SIZE, which gives -1, counts as 0.
  if (restore && CanResume) from = std::max<int64_t>(FileSize(fileName), 0);
  if (!TransferType(BinaryMode) || !DataSocket()) return false;
  if (from > 0 && FTPCommand("REST " + std::to_string(from)) != 350) return false;
  FTPCommand("STOR " + fileName);
  // The source is positioned at the offset, so only the rest goes out.
  source->SetPosition(from);
  return DataWrite(source);
}

bool TFTPSend::StoreFrom(const std::string& fileName, classes::TStream* source) {
  if (!source) script::bind::NilObject();
  if (!TransferType(BinaryMode) || !DataSocket()) return false;
  FTPCommand("STOR " + fileName);
  // Line-end conversion is on for this upload only and off again afterwards.
  lineEndsOut_ = !BinaryMode;
  const bool ok = DataWrite(source);
  lineEndsOut_ = false;
  return ok;
}

bool TFTPSend::StoreUniqueFile() {
  if (!TransferType(BinaryMode) || !DataSocket()) return false;
  // The server chooses the name; dataStream_ is sent from its start.
  FTPCommand("STOU");
  dataStream_->SetPosition(0);
  return DataWrite(dataStream_.get());
}

bool TFTPSend::AppendFile(const std::string& fileName) {
  if (!TransferType(BinaryMode) || !DataSocket()) return false;
  FTPCommand("APPE " + fileName);
  dataStream_->SetPosition(0);
  return DataWrite(dataStream_.get());
}

bool TFTPSend::RenameFile(const std::string& oldName, const std::string& newName) {
  // RNTO is sent only after RNFR gets 350.
  return FTPCommand("RNFR " + oldName) == 350 && FTPCommand("RNTO " + newName) / 100 == 2;
}

bool TFTPSend::DeleteFile(const std::string& fileName) { return FTPCommand("DELE " + fileName) / 100 == 2; }

int64_t TFTPSend::FileSize(const std::string& fileName) {
  if (FTPCommand("SIZE " + fileName) != 213) return -1;
  // Example: "213 12345" gives 12345; anything after the code that is not all digits gives -1.
  std::string value = ResultString.size() > 4 ? ResultString.substr(4) : std::string();
  return AllDigits(value) ? std::strtoll(value.c_str(), nullptr, 10) : -1;
}

bool TFTPSend::NoOp() { return FTPCommand("NOOP") / 100 == 2; }
bool TFTPSend::ChangeWorkingDir(const std::string& directory) { return FTPCommand("CWD " + directory) / 100 == 2; }
bool TFTPSend::ChangeToParentDir() { return FTPCommand("CDUP") / 100 == 2; }
bool TFTPSend::ChangeToRootDir() { return ChangeWorkingDir("/"); }
bool TFTPSend::DeleteDir(const std::string& directory) { return FTPCommand("RMD " + directory) / 100 == 2; }
bool TFTPSend::CreateDir(const std::string& directory) { return FTPCommand("MKD " + directory) / 100 == 2; }

std::string TFTPSend::GetCurrentDir() {
  if (FTPCommand("PWD") != 257) return {};
  // Example: 257 "/a ""b""" is current gives /a "b". The path lies between the first and last
  // quotes, and doubled quotes collapse to one.
  size_t open = ResultString.find('"'), close = ResultString.rfind('"');
  if (open == std::string::npos || close <= open) return {};
  std::string path, quoted = ResultString.substr(open + 1, close - open - 1);
  for (size_t i = 0; i < quoted.size(); ++i) {
    path += quoted[i];
    if (quoted[i] == '"' && i + 1 < quoted.size() && quoted[i + 1] == '"') ++i;
  }
  return path;
}

std::string TFTPSend::EncodedFileName(const rtl::WideString& fileName) {
  // Names are UTF-8 when the server agreed to it or the local code page is UTF-8; otherwise they
  // use the ANSI code page.
  return IsUTF8Filenames || rtl::CodePageIsUtf8() ? rtl::Utf16ToFileName(fileName) : rtl::WideToAnsi(fileName);
}

rtl::WideString TFTPSend::DecodedFileName(const std::string& fileName) {
  return IsUTF8Filenames || rtl::CodePageIsUtf8() ? rtl::FileNameToUtf16(fileName) : rtl::AnsiToWide(fileName);
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TFTPListRec)
CV_CLASS_INFO(scriptlib::TFTPList)
CV_CLASS_INFO(scriptlib::TFTPSend)
