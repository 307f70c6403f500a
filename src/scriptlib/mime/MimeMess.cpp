/*
 * Builds mail messages and reads them back. A TMimeMess owns a root TMimePart, a list of text
 * lines and a TMessHeader. The AddPart... routines put bytes into a part's decoded stream, set its
 * type and transfer encoding, and encode its body and headers at once. EncodeMessage composes the
 * part tree into Lines and puts the message headers in front of it. DecodeMessage goes the other
 * way: it reads the message headers from Lines, hands the same lines to the root part and splits
 * them into parts. Two helpers write and read RFC 822 dates, converting between local time and the
 * zone in the text.
 */
#include "scriptlib/mime/MimeMess.h"

#include "rtl/Exceptions.h"
#include "rtl/InputFile.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <sstream>

namespace scriptlib {

namespace {

// Past this a file is not attached: a message is built whole in memory, its
// parts taking a third more again once encoded.
constexpr size_t kLargestAttachedFile = size_t(1) << 30;

// A file is attached whole or not at all: one that cannot be read to its
// end, or changes meanwhile, is an error rather than a part cut short.
std::string ReadWholeFile(const std::string& fileName) {
  std::string bytes;
  rtl::InputFile::Open(fileName, rtl::fmShareDenyNone).ReadWhole(kLargestAttachedFile, [&](std::string_view b) {
    // The callback's view replaces whatever is in `bytes` (assign, not append), so `bytes` holds
    // the last view handed over.
    bytes.assign(b);
  });
  return bytes;
}

// A null stream gives no bytes. The size is taken first and the stream is then rewound, so the
// bytes are always read from the start, whatever the stream's position was.
std::string StreamBytes(classes::TStream* stream) {
  if (!stream) return {};
  std::string bytes(size_t(stream->Size()), '\0');
  stream->SetPosition(0);
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

// Addresses of a To/Cc header, split at commas outside quotes and angle
// brackets.
void SplitAddresses(std::string_view value, classes::TStrings& into) {
  // Example: `"Doe, J" <j@x>, k@y` gives two entries. The comma inside the quotes does not split,
  // and a '<' inside quotes is not counted. Entries that are empty after trimming are dropped, so
  // ",," adds nothing.
  std::string current;
  bool quoted = false;
  int angle = 0;
  for (char c : value) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    if (!quoted && c == '>' && angle > 0) --angle;
    if (c == ',' && !quoted && angle == 0) {
      if (!rtl::Trim(current).empty()) into.Add(rtl::Trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!rtl::Trim(current).empty()) into.Add(rtl::Trim(current));
}

// CR and LF each become one space, so a CRLF pair becomes two spaces.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// An address with its display name as encoded words where it needs them.
std::string EncodeAddress(const std::string& address, TMimeChar cs) {
  // An address with no '<', or one that starts with '<', is returned unchanged, even if it holds
  // non-ASCII text. Otherwise only the trimmed name before the '<' is encoded. Example: `Jörg
  // <j@x>` becomes the encoded words for "Jörg", then " <j@x>".
  size_t lt = address.find('<');
  if (lt == std::string::npos || lt == 0) return address;
  std::string name = rtl::Trim(address.substr(0, lt));
  return EncodeHeaderWords(name, cs) + " " + address.substr(lt);
}

// kDays is indexed by tm_wday (0 is Sunday) and kMonths by tm_mon (0 to 11). DecodeRfc822DateTime
// uses kMonths as well, matching month names against it.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// The value is taken as local time. Setting tm_isdst to -1 lets mktime decide whether summer time
// applies. localtime_r then gives the normalised fields, the weekday and tm_gmtoff, which is
// seconds east of UTC. Example: a gmtoff of 3600 gives an offset of 60 minutes, written "+0100". A
// gmtoff of -19800 gives -330 minutes, written "-0530".
std::string Rfc822DateTime(rtl::TDateTime value) {
  std::tm tm = rtl::DateTimeToTm(value);
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  std::tm local{};
  localtime_r(&t, &local);
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday], local.tm_mday,
                kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset / 60, offset % 60);
  return buf;
}

// Anything up to the first comma, such as the weekday, is skipped. Day, month, year and time are
// required, and text without all four gives 0. The zone is optional. The month is matched on its
// first three letters, in any letter case. The time needs at least hours and minutes.
rtl::TDateTime DecodeRfc822DateTime(std::string_view text) {
  std::string s(text);
  size_t comma = s.find(',');
  if (comma != std::string::npos) s = s.substr(comma + 1);
  std::istringstream in(s);
  int day = 0, year = 0, h = 0, m = 0, sec = 0;
  std::string mon, time, zone;
  if (!(in >> day >> mon >> year >> time)) return 0;
  in >> zone;
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (rtl::LowerCase(mon.substr(0, 3)) == rtl::LowerCase(kMonths[i])) month = i + 1;
  if (!month || std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &sec) < 2) return 0;
  // Two-digit years: 49 becomes 2049 and 50 becomes 1950.
  if (year < 100) year += year < 50 ? 2000 : 1900;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC. Only a five-character numeric zone then shifts the result.
  // Example: "+0100" gives z = 100, a shift of 3600 s, and 3600 s is subtracted. A zone name such
  // as "GMT", or no zone at all, leaves the time as UTC.
  std::time_t t = timegm(&tm);
  if ((zone.size() == 5) && (zone[0] == '+' || zone[0] == '-')) {
    int z = std::atoi(zone.c_str() + 1);
    long shift = (z / 100) * 3600L + (z % 100) * 60L;
    t += zone[0] == '+' ? -shift : shift;
  }
  std::tm local{};
  localtime_r(&t, &local);
  return rtl::TmToDateTime(local);
}

// ---- TMessHeader -------------------------------------------------------------------------------

TMessHeader::TMessHeader()
    : toList_(std::make_unique<classes::TStringList>()),
      ccList_(std::make_unique<classes::TStringList>()),
      custom_(std::make_unique<classes::TStringList>()) {}

TMessHeader::~TMessHeader() = default;

// CharsetCode is kept, so a header cleared before DecodeHeaders still decodes into the same
// character set.
void TMessHeader::Clear() {
  From.clear();
  Subject.clear();
  ReplyTo.clear();
  Organization.clear();
  XMailer.clear();
  Date = 0;
  toList_->Clear();
  ccList_->Clear();
  custom_->Clear();
}

// A null list is ignored. The header lines are gathered first, then inserted at the front of Value
// in order, so they come before the lines already there. EncodeMessage's lines start with the root
// part's Content-* headers, so the message headers and the part headers form one block before its
// blank line.
void TMessHeader::EncodeHeaders(classes::TStrings* value) {
  if (!value) return;
  std::vector<std::string> out;
  // Values come from scripts: a line break in one would start a header (or
  // the body) of the sender's choosing, so breaks become spaces before
  // encoding; the folds encoding makes continue the header on lines of
  // their own.
  auto add = [&](const std::string& name, const std::string& v) {
    // An encoded value may hold CRLF folds, each followed by a space. Every folded piece becomes a
    // list entry of its own, and the leading space marks it as a continuation line.
    std::string line = name + ": ";
    for (size_t start = 0;;) {
      size_t fold = v.find("\r\n", start);
      line += v.substr(start, fold == std::string::npos ? std::string::npos : fold - start);
      if (fold == std::string::npos) break;
      out.push_back(line);
      line.clear();
      start = fold + 2;
    }
    out.push_back(line);
  };
  auto addresses = [&](classes::TStrings* list) {
    std::string joined;
    // Each address is flattened to one line and its name encoded on its own, and the results are
    // joined with ", ".
    for (int i = 0; i < list->Count(); ++i) joined += (i ? ", " : "") + EncodeAddress(OneLine(list->Get(i)), CharsetCode);
    return joined;
  };
  if (!From.empty()) add("From", EncodeAddress(OneLine(From), CharsetCode));
  if (toList_->Count()) add("To", addresses(toList_.get()));
  if (ccList_->Count()) add("CC", addresses(ccList_.get()));
  // A Date of 0 means the message gets the current time. The Date and MIME-Version headers are
  // always written.
  add("Date", Rfc822DateTime(Date == 0 ? rtl::Now() : Date));
  if (!Subject.empty()) add("Subject", EncodeHeaderWords(OneLine(Subject), CharsetCode));
  if (!ReplyTo.empty()) add("Reply-To", EncodeAddress(OneLine(ReplyTo), CharsetCode));
  if (!Organization.empty()) add("Organization", EncodeHeaderWords(OneLine(Organization), CharsetCode));
  if (!XMailer.empty()) add("X-Mailer", OneLine(XMailer));
  add("MIME-Version", "1.0");
  // Custom headers are written after the standard ones, flattened to one line and not encoded, so
  // they must already be ASCII.
  for (int i = 0; i < custom_->Count(); ++i) {
    std::string line = custom_->Get(i);
    if (line.empty()) continue;  // a blank line would end the headers
    out.push_back(OneLine(line));
  }
  for (size_t i = 0; i < out.size(); ++i) value->Insert(int(i), out[i]);
}

// Clear runs first, so values from a previous message do not remain, while CharsetCode survives.
// Reading stops at the first empty line. NormalizeHeader moves `i` past a header's continuation
// lines. The Date is parsed from the raw value, and other known headers from the decoded text.
// Each To or Cc header adds to its list, so repeated headers accumulate. Unknown headers are kept
// as the unfolded raw line.
void TMessHeader::DecodeHeaders(classes::TStrings* value) {
  Clear();
  if (!value) return;
  for (int32_t i = 0; i < value->Count() && !value->Get(i).empty(); ++i) {
    std::string line = NormalizeHeader(value, i);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = rtl::LowerCase(rtl::Trim(line.substr(0, colon)));
    std::string raw = rtl::Trim(line.substr(colon + 1)), text = DecodeHeaderWords(raw, CharsetCode);
    if (name == "from")
      From = text;
    else if (name == "to")
      SplitAddresses(text, *toList_);
    else if (name == "cc")
      SplitAddresses(text, *ccList_);
    else if (name == "subject")
      Subject = text;
    else if (name == "reply-to")
      ReplyTo = text;
    else if (name == "organization")
      Organization = text;
    else if (name == "date")
      Date = DecodeRfc822DateTime(raw);
    else if (name == "x-mailer")
      XMailer = text;
    else if (name == "mime-version" || name.rfind("content-", 0) == 0)
      continue;  // the part's own headers
    else
      custom_->Add(line);
  }
}

// Only the custom headers are searched. From, Subject and the other known headers live in their
// own fields and are never found here. The value is returned trimmed.
std::string TMessHeader::FindHeader(const std::string& value) const {
  std::string want = rtl::LowerCase(rtl::Trim(value));
  for (int i = 0; i < custom_->Count(); ++i) {
    std::string line = custom_->Get(i);
    size_t colon = line.find(':');
    if (colon != std::string::npos && rtl::LowerCase(rtl::Trim(line.substr(0, colon))) == want)
      return rtl::Trim(line.substr(colon + 1));
  }
  return {};
}

// The list is cleared first, then gets the trimmed value of every custom header with that name, in
// order.
void TMessHeader::FindHeaderList(const std::string& value, classes::TStrings* headerList) const {
  if (!headerList) return;
  headerList->Clear();
  std::string want = rtl::LowerCase(rtl::Trim(value));
  for (int i = 0; i < custom_->Count(); ++i) {
    std::string line = custom_->Get(i);
    size_t colon = line.find(':');
    if (colon != std::string::npos && rtl::LowerCase(rtl::Trim(line.substr(0, colon))) == want)
      headerList->Add(rtl::Trim(line.substr(colon + 1)));
  }
}

// ---- TMimeMess ---------------------------------------------------------------------------------

TMimeMess::TMimeMess()
    : part_(std::make_unique<TMimePart>()),
      lines_(std::make_unique<classes::TStringList>()),
      header_(std::make_unique<TMessHeader>()) {
  // A message is text from outside: its nesting is bounded unless the
  // caller lifts the bound.
  part_->MaxSubLevel = kOutsideMaxSubLevel;
}

TMimeMess::~TMimeMess() = default;

// The header's CharsetCode and the root part's MaxSubLevel survive, since neither Clear resets
// them.
void TMimeMess::Clear() {
  part_->Clear();
  lines_->Clear();
  header_->Clear();
}

// With no parent, the whole existing part tree is dropped. With a parent, the new sub-part
// inherits the parent's default, target charset and nesting bound.
TMimePart* TMimeMess::AddPart(TMimePart* partParent) {
  if (!partParent) {
    part_->Clear();
    return part_.get();
  }
  return partParent->AddSubPart();
}

// The header encoded here already carries the new boundary. ComposeParts writes it again later,
// keeping the same boundary.
TMimePart* TMimeMess::AddPartMultipart(const std::string& multipartType, TMimePart* partParent) {
  TMimePart* p = AddPart(partParent);
  p->SetPrimaryCode(MP_MULTIPART);
  p->Secondary = multipartType;
  p->Description = "Multipart message";
  p->Boundary = GenerateBoundary();
  p->EncodePartHeader();
  return p;
}

// The bytes are taken to be in the header's CharsetCode. Because the part's charset and its
// TargetCharset are both set to that set, EncodePart converts nothing. The part is 7bit only if
// every byte is below 0x80; otherwise it is quoted-printable.
TMimePart* TMimeMess::AddTextPart(const std::string& bytes, const std::string& secondary, TMimePart* partParent) {
  TMimePart* p = AddPart(partParent);
  p->DecodedLines()->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  p->SetPrimaryCode(MP_TEXT);
  p->Secondary = secondary;
  p->SetCharsetCode(header_->CharsetCode);
  p->TargetCharset = header_->CharsetCode;
  bool plain = true;
  for (char c : bytes) plain = plain && static_cast<unsigned char>(c) < 0x80;
  p->SetEncodingCode(plain ? ME_7BIT : ME_QUOTED_PRINTABLE);
  // 7-bit lines over 998 characters do not survive transport.
  for (size_t start = 0, nl; plain && start < bytes.size(); start = nl + 1) {
    nl = bytes.find('\n', start);
    if (nl == std::string::npos) nl = bytes.size();
    if (nl - start > 998) p->SetEncodingCode(ME_QUOTED_PRINTABLE);
  }
  p->EncodePart();
  p->EncodePartHeader();
  return p;
}

// The type comes from the file name's extension. ConvertCharset is switched off, so even a text
// type, such as one guessed from ".txt", keeps its bytes exactly as given.
TMimePart* TMimeMess::AddBinaryPart(const std::string& bytes, const std::string& fileName, TMimePart* partParent) {
  TMimePart* p = AddPart(partParent);
  p->DecodedLines()->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  p->MimeTypeFromExt(fileName);
  p->Description = "Attached file: " + fileName;
  p->Disposition = "attachment";
  p->FileName = fileName;
  p->SetEncodingCode(ME_BASE64);
  p->ConvertCharset = false;
  p->EncodePart();
  p->EncodePartHeader();
  return p;
}

// Every line gets a CRLF, the last one included. A null list gives no bytes.
static std::string TextOf(classes::TStrings* value) {
  std::string bytes;
  if (value)
    for (int i = 0; i < value->Count(); ++i) bytes += value->Get(i) + "\r\n";
  return bytes;
}

TMimePart* TMimeMess::AddPartText(classes::TStrings* value, TMimePart* partParent) {
  return AddTextPart(TextOf(value), "plain", partParent);
}

TMimePart* TMimeMess::AddPartHTML(classes::TStrings* value, TMimePart* partParent) {
  return AddTextPart(TextOf(value), "html", partParent);
}

TMimePart* TMimeMess::AddPartTextFromFile(const std::string& fileName, TMimePart* partParent) {
  return AddTextPart(ReadWholeFile(fileName), "plain", partParent);
}

TMimePart* TMimeMess::AddPartHTMLFromFile(const std::string& fileName, TMimePart* partParent) {
  return AddTextPart(ReadWholeFile(fileName), "html", partParent);
}

// The part after the last '/' or '\'; a name with neither is returned whole.
static std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name is used as given, path and all, unlike the FromFile routines, which pass only the
// base name.
TMimePart* TMimeMess::AddPartBinary(classes::TStream* stream, const std::string& fileName, TMimePart* partParent) {
  return AddBinaryPart(StreamBytes(stream), fileName, partParent);
}

TMimePart* TMimeMess::AddPartBinaryFromFile(const std::string& fileName, TMimePart* partParent) {
  return AddBinaryPart(ReadWholeFile(fileName), BaseName(fileName), partParent);
}

// AddBinaryPart has already encoded an attachment header, so the header is encoded again to carry
// the inline disposition and the Content-ID.
TMimePart* TMimeMess::AddPartHTMLBinary(classes::TStream* stream, const std::string& fileName, const std::string& cid,
                                        TMimePart* partParent) {
  TMimePart* p = AddBinaryPart(StreamBytes(stream), fileName, partParent);
  p->Disposition = "inline";
  p->ContentID = cid;
  p->EncodePartHeader();
  return p;
}

TMimePart* TMimeMess::AddPartHTMLBinaryFromFile(const std::string& fileName, const std::string& cid,
                                                TMimePart* partParent) {
  TMimePart* p = AddBinaryPart(ReadWholeFile(fileName), BaseName(fileName), partParent);
  p->Disposition = "inline";
  p->ContentID = cid;
  p->EncodePartHeader();
  return p;
}

// Order matters: the parts are composed first, Lines is replaced by the root part's lines, and
// only then do the message headers go in front.
void TMimeMess::EncodeMessage() {
  part_->ComposeParts();
  lines_->Assign(part_->Lines());
  header_->EncodeHeaders(lines_.get());
}

// The root part gets every line, message headers included. DecodePartHeader reads that whole first
// block but only acts on Content-* names, so the two readers do not clash.
void TMimeMess::DecodeMessage() {
  header_->DecodeHeaders(lines_.get());
  part_->Lines()->Assign(lines_.get());
  part_->DecomposeParts();
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TMessHeader)
CV_CLASS_INFO(scriptlib::TMimeMess)
