/*
 * Implements the MIME encodings (quoted-printable, base64 lines, header encoded words), header
 * helpers, and TMimePart, one node of a tree of parts. When composing, a part's decoded bytes go
 * through EncodePart (charset conversion, then transfer encoding) into PartBody, and
 * EncodePartHeader rebuilds its headers. ComposeParts joins the headers, a blank line and the body
 * or the boundary-separated sub-parts into Lines. When decomposing, the root's lines become one
 * shared, unchanging DecomposedText. Each part keeps only a LineRange into it, the tree is split
 * level by level from a work list, and Lines and PartBody are filled from their ranges on first
 * use. Decoded bytes appear only after DecodePart.
 */
#include "scriptlib/mime/MimePart.h"

#include "rtl/Base64.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <unordered_map>

namespace scriptlib {

namespace {


// Lines split at CRLF, LF or CR; a final break opens no extra line.
void SplitInto(std::string_view text, classes::TStrings& lines) {
  // Lines are appended; the list is not cleared. Examples: "a\r\nb\nc" gives a, b, c; "a\r\n"
  // gives only a; "a\n\nb" gives a, an empty line, b.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.Add(std::string(text.substr(start, i - start)));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.Add(std::string(text.substr(start)));
}

// A header parameter ("charset", "boundary", ...) of a Content-Type-like
// value, quotes removed; empty when absent.
std::string Param(std::string_view value, std::string_view name) {
  // The key is searched for in a lowered copy, and the positions found are used on the original,
  // so the value keeps its letter case. A match counts only after ';' or white space, so
  // "xcharset=" is skipped, as is a key at the very start. Example: `text/plain; Charset="UTF-8"`
  // gives UTF-8. An unquoted value runs to the next ';' and is trimmed.
  std::string lowerValue = rtl::LowerCase(std::string(value));
  std::string key = rtl::LowerCase(std::string(name)) + "=";
  size_t pos = 0;
  while ((pos = lowerValue.find(key, pos)) != std::string::npos) {
    bool starts = pos > 0 && (lowerValue[pos - 1] == ';' || std::isspace(static_cast<unsigned char>(lowerValue[pos - 1])));
    pos += key.size();
    if (!starts) continue;
    if (pos < value.size() && value[pos] == '"') {
      size_t end = value.find('"', pos + 1);
      return std::string(value.substr(pos + 1, (end == std::string::npos ? value.size() : end) - pos - 1));
    }
    size_t end = value.find(';', pos);
    return rtl::Trim(value.substr(pos, (end == std::string::npos ? value.size() : end) - pos));
  }
  return {};
}

// The value before the first ";".
std::string MainValue(std::string_view value) { return rtl::Trim(value.substr(0, value.find(';'))); }

// True for a space or any of the listed special characters. The characters '=' and '?' are among
// them, so every encoded word gets quotes from Quoted.
bool NeedsQuotes(std::string_view s) {
  return s.find_first_of(" ()<>@,;:\\\"/[]?=") != std::string_view::npos;
}

std::string Quoted(const std::string& s) { return NeedsQuotes(s) ? "\"" + s + "\"" : s; }

const char kHex[] = "0123456789ABCDEF";

// -1 for anything that is not a hex digit; both letter cases are accepted.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One row of the extension table: an extension in lower case, without its dot, and the primary and
// secondary type it gives.
struct ExtType {
  const char* ext;
  const char* primary;
  const char* secondary;
};
// The common types by extension; anything else is application/octet-stream.
constexpr ExtType kExtTypes[] = {
    {"txt", "text", "plain"},       {"htm", "text", "html"},          {"html", "text", "html"},
    {"css", "text", "css"},         {"csv", "text", "csv"},           {"xml", "text", "xml"},
    {"gif", "image", "gif"},        {"jpg", "image", "jpeg"},         {"jpeg", "image", "jpeg"},
    {"png", "image", "png"},        {"bmp", "image", "bmp"},          {"tif", "image", "tiff"},
    {"tiff", "image", "tiff"},      {"svg", "image", "svg+xml"},      {"ico", "image", "x-icon"},
    {"pdf", "application", "pdf"},  {"zip", "application", "zip"},    {"gz", "application", "gzip"},
    {"rtf", "application", "rtf"},  {"doc", "application", "msword"}, {"xls", "application", "vnd.ms-excel"},
    {"js", "application", "javascript"}, {"json", "application", "json"}, {"mp3", "audio", "mpeg"},
    {"wav", "audio", "x-wav"},      {"mpg", "video", "mpeg"},         {"mp4", "video", "mp4"},
    {"avi", "video", "x-msvideo"},  {"eml", "message", "rfc822"},
};

}  // namespace

// ---- encodings ---------------------------------------------------------------------------------

std::string EncodeQuotedPrintable(std::string_view bytes, int maxLine) {
  // A maxLine below 4 becomes 76. An input break (CRLF, LF or CR) becomes a hard CRLF. A soft
  // break comes when the next piece would pass maxLine - 1, leaving room for the '='. Example with
  // 76: a line of 75 characters is flushed as 75 characters plus "=", so an "=XX" escape is never
  // split. Text that does not end with a break gets no final CRLF.
  if (maxLine < 4) maxLine = 76;
  std::string out, line;
  auto flush = [&](bool soft) {
    out += line;
    out += soft ? "=\r\n" : "\r\n";
    line.clear();
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      // Trailing white space would be lost in transit.
      if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
        char last = line.back();
        line.pop_back();
        line += '=';
        line += kHex[uint8_t(last) >> 4];
        line += kHex[uint8_t(last) & 15];
      }
      flush(false);
      continue;
    }
    std::string piece;
    if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
      piece = char(c);
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    // The check runs before the piece is added, so a line stays within maxLine - 1 characters
    // before its soft-break '='.
    if (int(line.size() + piece.size()) > maxLine - 1) flush(true);
    line += piece;
  }
  if (!line.empty()) {
    if (line.back() == ' ' || line.back() == '\t') line += "=";  // keep the space; the soft break ends the text
    out += line;
  }
  return out;
}

// Soft breaks ("=" before CRLF, LF or CR) are removed. An escape needs two hex digits, in either
// case. Otherwise the '=' is kept and the following characters are read as ordinary text. Example:
// "=4G" stays "=4G", and "=41" becomes "A".
std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '=') {
      out += c;
      continue;
    }
    if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) {  // soft break
      ++i;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    if (i + 1 == text.size()) continue;  // "=" ending the text is a soft break too
    int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      out += c;  // not an escape: kept as written
      continue;
    }
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The width is rounded down to a multiple of 4, so 78 gives lines of 76. Every line, the last one
// included, ends with CRLF. Empty input gives empty output.
std::string EncodeBase64Lines(std::string_view bytes, int maxLine) {
  if (maxLine < 4) maxLine = 76;
  size_t width = size_t(maxLine) / 4 * 4;
  std::string all = rtl::Base64Encode(bytes), out;
  for (size_t i = 0; i < all.size(); i += width) out += all.substr(i, width) + "\r\n";
  return out;
}

// The enum value indexes MimeCharsets(), whose entries are in enum order. Where the system's iconv
// has no name for the set, the script name is used.
std::string MimeCharsetName(TMimeChar c) {
  const MimeCharset& cs = MimeCharsets()[size_t(c)];
  return *cs.iconv ? cs.iconv : cs.name;
}

// A word is "=?charset?X?payload?=", where X must be exactly one character. Anything else has its
// "=?" copied literally, and the search goes on after it. Text outside words is copied
// unconverted. The charset's "*lang" suffix is dropped. B means base64, and any other letter is
// read as Q ('_' becomes a space, then quoted-printable). An unknown charset name falls back
// through GetCPFromID.
std::string DecodeHeaderWords(std::string_view value, TMimeChar target) {
  std::string out;
  size_t pos = 0;
  bool lastWasWord = false;
  while (pos < value.size()) {
    size_t start = value.find("=?", pos);
    if (start == std::string_view::npos) break;
    size_t q1 = value.find('?', start + 2);
    size_t q2 = q1 == std::string_view::npos ? q1 : value.find('?', q1 + 1);
    size_t end = q2 == std::string_view::npos ? q2 : value.find("?=", q2 + 1);
    if (end == std::string_view::npos || q2 != q1 + 2) {
      out += value.substr(pos, start + 2 - pos);
      pos = start + 2;
      lastWasWord = false;
      continue;
    }
    std::string_view between = value.substr(pos, start - pos);
    // White space between two encoded words is not part of the text.
    if (!(lastWasWord && rtl::Trim(between).empty())) out += between;
    std::string charset = std::string(value.substr(start + 2, q1 - start - 2));
    charset = charset.substr(0, charset.find('*'));  // language suffix
    char kind = char(std::toupper(static_cast<unsigned char>(value[q1 + 1])));
    std::string_view payload = value.substr(q2 + 1, end - q2 - 1);
    std::string bytes;
    if (kind == 'B') {
      bytes = rtl::Base64Decode(payload);
    } else {
      std::string p(payload);
      std::replace(p.begin(), p.end(), '_', ' ');
      bytes = DecodeQuotedPrintable(p);
    }
    out += CharsetConversion(bytes, GetCPFromID(charset), target);
    pos = end + 2;
    lastWasWord = true;
  }
  out += value.substr(pos);
  return out;
}

// Text of printable ASCII only is returned as it is. Anything else is encoded whole, ASCII words
// included, as Q words in `from`'s set, joined by CRLF and a space. Only letters, digits and !*+-/
// stay literal; a space becomes '_', and every other byte becomes =XX.
std::string EncodeHeaderWords(std::string_view value, TMimeChar from) {
  bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 32 && u < 127;
  });
  if (plain) return std::string(value);
  // Q words of at most 75 characters each, split between whole bytes of a
  // multi-byte character where the set is UTF-8.
  std::string name = MimeCharsetName(from), prefix = "=?" + name + "?Q?", out, word;
  bool utf8 = from == TMimeChar::UTF_8;
  auto close = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += "\r\n ";
    out += prefix + word + "?=";
    word.clear();
  };
  for (size_t i = 0; i < value.size();) {
    size_t len = 1;
    if (utf8) {
      unsigned char u = static_cast<unsigned char>(value[i]);
      // The length of a UTF-8 sequence comes from its lead byte. A stray continuation byte counts
      // as 1, and a sequence cut off at the end is limited to the bytes left.
      len = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 1;
      len = std::min(len, value.size() - i);
    }
    std::string piece;
    for (size_t k = i; k < i + len; ++k) {
      unsigned char c = static_cast<unsigned char>(value[k]);
      if (c == ' ')
        piece += '_';
      else if (std::isalnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/')
        piece += char(c);
      else
        piece += {'=', kHex[c >> 4], kHex[c & 15]};
    }
    // The 2 counts the closing "?=". Example: with a 10-character prefix, a word's payload stops
    // at 63 characters. A piece that does not fit starts a new word, so a character's bytes are
    // never split.
    if (prefix.size() + word.size() + piece.size() + 2 > 75) close();
    word += piece;
    i += len;
  }
  close();
  return out;
}

// Joins the lines after `index` that start with a space or a tab, each trimmed and added with one
// space. `index` is left on the last line used, so the caller's ++ reaches the next header. A null
// list or an index out of range gives empty text with `index` unchanged.
std::string NormalizeHeader(classes::TStrings* value, int32_t& index) {
  if (!value || index < 0 || index >= value->Count()) return {};
  std::string out = value->Get(index);
  while (index + 1 < value->Count()) {
    const std::string next = value->Get(index + 1);
    if (next.empty() || (next[0] != ' ' && next[0] != '\t')) break;
    out += " " + rtl::Trim(next);
    ++index;
  }
  return out;
}

// One 64-bit draw gives 16 hex digits, lowest nibble first. The generator is seeded once and
// shared by every call. "=_" never occurs in quoted-printable output, where '=' only comes before
// hex digits or a line end, nor in base64, which has no '_'.
std::string GenerateBoundary() {
  static std::mt19937_64 gen{std::random_device{}()};
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "=_Part_";
  uint64_t v = gen();
  for (int i = 0; i < 16; ++i, v >>= 4) out += digits[v & 15];
  return out;
}

// ---- TMimePart ---------------------------------------------------------------------------------

TMimePart::TMimePart()
    : charsetCode_(TMimeChar::UTF_8),
      lines_(std::make_unique<classes::TStringList>()),
      partBody_(std::make_unique<classes::TStringList>()),
      headers_(std::make_unique<classes::TStringList>()),
      prePart_(std::make_unique<classes::TStringList>()),
      postPart_(std::make_unique<classes::TStringList>()),
      decoded_(std::make_unique<classes::TMemoryStream>()) {
  // DefaultCharset must be set before Clear, which gives the part that set.
  DefaultCharset = MimeCharsetName(charsetCode_);
  Clear();
}

// Parts nested as deep as a message likes are freed without recursing once
// per level.
void TMimePart::FreeParts(std::vector<std::unique_ptr<TMimePart>>& parts) {
  // Each part taken off the list hands its sub-parts to the list before it is destroyed at the end
  // of the iteration. Every destructor therefore finds an empty subParts_, and the stack stays
  // flat however deep the tree is.
  std::vector<std::unique_ptr<TMimePart>> doomed = std::move(parts);
  parts.clear();
  while (!doomed.empty()) {
    std::unique_ptr<TMimePart> part = std::move(doomed.back());
    doomed.pop_back();
    for (auto& sub : part->subParts_) doomed.push_back(std::move(sub));
    part->subParts_.clear();
  }
}

TMimePart::~TMimePart() { ClearSubParts(); }

// Resets the content fields to text/plain, 7bit, in DefaultCharset, and drops the ranges and
// sub-parts. DefaultCharset, TargetCharset, ConvertCharset, ForcedHTMLConvert, SubLevel,
// MaxSubLevel, MaxLineLength and OnWalkPart are kept.
void TMimePart::Clear() {
  SetPrimary("text");
  SetEncoding("7bit");
  SetCharset(DefaultCharset);
  Secondary = "plain";
  Description.clear();
  Disposition.clear();
  ContentID.clear();
  Boundary.clear();
  FileName.clear();
  attachInside_ = false;
  lines_->Clear();
  partBody_->Clear();
  linesRange_ = {};
  bodyRange_ = {};
  headers_->Clear();
  prePart_->Clear();
  postPart_->Clear();
  decoded_->Clear();
  ClearSubParts();
}

// The text a part was decomposed from, with the lines that may be
// boundaries indexed by their text (trailing blanks removed), so each part
// finds its own boundaries without reading the lines of the parts inside
// it: a part nested n deep would otherwise be read n times.
struct TMimePart::DecomposedText {
  std::vector<std::string> lines;
  // The keys point into the strings of `lines`. They stay valid because the text is shared only as
  // const and `lines` never changes after construction.
  std::unordered_map<std::string_view, std::vector<size_t>> dashLines;  // views into lines

  // Only lines that start with "--" are indexed, with trailing spaces and tabs removed, so "--b  "
  // is found as "--b". Indexes are pushed in increasing order, which keeps each vector sorted for
  // Find's lower_bound.
  explicit DecomposedText(std::vector<std::string> text) : lines(std::move(text)) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].compare(0, 2, "--") != 0) continue;
      std::string_view bare = lines[i];
      while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
      dashLines[bare].push_back(i);
    }
  }
  // The indexes in [from, to) of the lines reading `bare`, in order.
  std::pair<const size_t*, const size_t*> Find(std::string_view bare, size_t from, size_t to) const {
    auto it = dashLines.find(bare);
    if (it == dashLines.end()) return {nullptr, nullptr};
    const std::vector<size_t>& at = it->second;
    const size_t* base = at.data();
    return {base + (std::lower_bound(at.begin(), at.end(), from) - at.begin()),
            base + (std::lower_bound(at.begin(), at.end(), to) - at.begin())};
  }
};

// `i` counts from the range's first line.
const std::string& TMimePart::LineRange::At(size_t i) const { return text->lines[first + i]; }

// Copies the range's lines into the list once, then empties the range. Later calls return the list
// as it is, edits included. With no range pending, the list is left untouched.
void TMimePart::Fill(LineRange& range, classes::TStringList& list) {
  if (!range.text) return;
  list.BeginUpdate();
  list.Clear();
  for (size_t i = 0; i < range.count; ++i) list.Add(range.At(i));
  list.EndUpdate();
  range = {};
}

// Although const, this may fill lines_ from a pending range and clear that range.
classes::TStringList* TMimePart::Lines() const {
  Fill(linesRange_, *lines_);
  return lines_.get();
}

classes::TStringList* TMimePart::PartBody() const {
  Fill(bodyRange_, *partBody_);
  return partBody_.get();
}

// Copies everything but the sub-parts and OnWalkPart. The decoded bytes are copied and the copy is
// rewound to position 0.
void TMimePart::CopyFields(const TMimePart& from) {
  primary_ = from.primary_;
  primaryCode_ = from.primaryCode_;
  encoding_ = from.encoding_;
  encodingCode_ = from.encodingCode_;
  charset_ = from.charset_;
  charsetCode_ = from.charsetCode_;
  DefaultCharset = from.DefaultCharset;
  TargetCharset = from.TargetCharset;
  ConvertCharset = from.ConvertCharset;
  ForcedHTMLConvert = from.ForcedHTMLConvert;
  Secondary = from.Secondary;
  Description = from.Description;
  Disposition = from.Disposition;
  ContentID = from.ContentID;
  Boundary = from.Boundary;
  FileName = from.FileName;
  SubLevel = from.SubLevel;
  MaxSubLevel = from.MaxSubLevel;
  MaxLineLength = from.MaxLineLength;
  attachInside_ = from.attachInside_;
  // A range is shared as it is: the text behind it never changes.
  lines_->Assign(from.lines_.get());
  partBody_->Assign(from.partBody_.get());
  linesRange_ = from.linesRange_;
  bodyRange_ = from.bodyRange_;
  headers_->Assign(from.headers_.get());
  prePart_->Assign(from.prePart_.get());
  postPart_->Assign(from.postPart_.get());
  decoded_->Clear();
  std::string bytes = from.DecodedBytes();
  decoded_->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  decoded_->SetPosition(0);
}

// Null or self is ignored. Sub-parts are copied deeply: each copy's Assign copies its own
// sub-parts in turn.
void TMimePart::Assign(TMimePart* value) {
  if (!value || value == this) return;
  CopyFields(*value);
  AssignSubParts(value);
}

void TMimePart::AssignSubParts(TMimePart* value) {
  if (!value || value == this) return;
  ClearSubParts();
  // AddSubPart gives each copy this part's defaults and one level more. Assign then overwrites
  // them, SubLevel included, with the source part's values.
  for (const auto& sub : value->subParts_) AddSubPart()->Assign(sub.get());
}

// Null for an index out of range.
TMimePart* TMimePart::GetSubPart(int32_t index) const {
  return index >= 0 && size_t(index) < subParts_.size() ? subParts_[size_t(index)].get() : nullptr;
}

// An index out of range is ignored. The removed part is freed through FreeParts, so its own tree
// does not recurse.
void TMimePart::DeleteSubPart(int32_t index) {
  if (index < 0 || size_t(index) >= subParts_.size()) return;
  std::vector<std::unique_ptr<TMimePart>> one;
  one.push_back(std::move(subParts_[size_t(index)]));
  subParts_.erase(subParts_.begin() + index);
  FreeParts(one);
}

void TMimePart::ClearSubParts() {
  FreeParts(subParts_);
}

// The new part starts as text/plain and inherits the default and target charsets and the nesting
// bound, one level deeper. This part owns it; the pointer stays valid until the part is deleted or
// the sub-parts are cleared.
TMimePart* TMimePart::AddSubPart() {
  auto part = std::make_unique<TMimePart>();
  part->DefaultCharset = DefaultCharset;
  part->SetCharset(DefaultCharset);
  part->SubLevel = SubLevel + 1;
  part->MaxSubLevel = MaxSubLevel;
  part->TargetCharset = TargetCharset;
  subParts_.push_back(std::move(part));
  return subParts_.back().get();
}

// The text is kept as given, and the code is chosen in any letter case. Any name other than text,
// multipart or message is MP_BINARY.
void TMimePart::SetPrimary(const std::string& value) {
  primary_ = value;
  std::string l = rtl::LowerCase(value);
  primaryCode_ = l == "text" ? MP_TEXT : l == "multipart" ? MP_MULTIPART : l == "message" ? MP_MESSAGE : MP_BINARY;
}

// Codes past MP_BINARY take MP_BINARY's name, "application".
void TMimePart::SetPrimaryCode(TMimePrimary value) {
  static const char* const names[] = {"text", "multipart", "message", "application"};
  primaryCode_ = value;
  primary_ = names[std::min<int>(value, MP_BINARY)];
}

// An unknown name gives ME_7BIT while encoding_ keeps the text. "8bit" and "binary" both give
// ME_8BIT.
void TMimePart::SetEncoding(const std::string& value) {
  encoding_ = value;
  std::string l = rtl::LowerCase(rtl::Trim(value));
  encodingCode_ = l == "quoted-printable" ? ME_QUOTED_PRINTABLE
                  : l == "base64"         ? ME_BASE64
                  : l == "8bit" || l == "binary" ? ME_8BIT
                  : l == "x-uu" || l == "uuencode" ? ME_UU
                  : l == "x-xx"           ? ME_XX
                                          : ME_7BIT;
}

void TMimePart::SetEncodingCode(TMimeEncoding value) {
  static const char* const names[] = {"7bit", "8bit", "quoted-printable", "base64", "x-uu", "x-xx"};
  encodingCode_ = value;
  encoding_ = names[std::min<int>(value, ME_XX)];
}

// charset_ keeps the text as given, even for a name GetCPFromID does not know, which gets that
// function's default.
void TMimePart::SetCharset(const std::string& value) {
  charset_ = value;
  charsetCode_ = GetCPFromID(value);
}

void TMimePart::SetCharsetCode(TMimeChar value) {
  charsetCode_ = value;
  charset_ = MimeCharsetName(value);
}

// The path is stripped first. A name without a dot is looked up whole. Examples: "C:\a\Photo.JPG"
// gives image/jpeg, while "README" and "x.bin" give application/octet-stream. The map is built on
// the first call.
void TMimePart::MimeTypeFromExt(const std::string& value) {
  std::string name = value.substr(value.find_last_of("/\\") == std::string::npos ? 0 : value.find_last_of("/\\") + 1);
  size_t dot = name.rfind('.');
  std::string ext = rtl::LowerCase(dot == std::string::npos ? name : name.substr(dot + 1));
  static const std::unordered_map<std::string, const ExtType*> byExt = [] {
    std::unordered_map<std::string, const ExtType*> m;
    for (const ExtType& t : kExtTypes) m.emplace(t.ext, &t);
    return m;
  }();
  auto it = byExt.find(ext);
  SetPrimary(it == byExt.end() ? "application" : it->second->primary);
  Secondary = it == byExt.end() ? "octet-stream" : it->second->secondary;
}

// Copies the whole stream, whatever its position.
std::string TMimePart::DecodedBytes() const {
  std::string bytes(size_t(decoded_->Size()), '\0');
  if (!bytes.empty()) std::copy_n(decoded_->Memory(), bytes.size(), bytes.begin());
  return bytes;
}

// Only text parts are converted, from TargetCharset into the part's own set, and only when
// ConvertCharset is on. 7bit and 8bit pass the bytes unchanged. UU and XX are switched to base64,
// so EncodePartHeader names the encoding that is actually used. The text then replaces PartBody,
// split into lines.
void TMimePart::EncodePart() {
  std::string bytes = DecodedBytes();
  // Text in the program's set travels in the part's own set.
  if (primaryCode_ == MP_TEXT && ConvertCharset && TargetCharset != charsetCode_)
    bytes = CharsetConversion(bytes, TargetCharset, charsetCode_);
  std::string text;
  switch (encodingCode_) {
    case ME_QUOTED_PRINTABLE: text = EncodeQuotedPrintable(bytes, MaxLineLength); break;
    case ME_BASE64: text = EncodeBase64Lines(bytes, MaxLineLength); break;
    default: text = bytes; break;  // UU and XX are read, never written: base64 replaces them
  }
  if (encodingCode_ == ME_UU || encodingCode_ == ME_XX) {
    SetEncodingCode(ME_BASE64);
    text = EncodeBase64Lines(bytes, MaxLineLength);
  }
  bodyRange_ = {};
  partBody_->Clear();
  SplitInto(text, *partBody_);
}

// UU gives each character (c - 0x20) & 63, so '`' counts as 0. XX uses the position in its
// alphabet, with unknown characters as 0. Characters missing from a group read as 0, and the
// result is cut to the line's length. Example in UU: "#0V%T" has length '#' = 3 and decodes to
// "Cat". Empty lines, "begin ..." and "end" are skipped.
void TMimePart::DecodePart() {
  const LineReader lines = BodyLines();
  // The text with every line ended by CRLF, as a body travels.
  std::string body, bytes;
  for (size_t i = 0; i < lines.Count(); ++i) body += lines.At(i) + "\r\n";
  switch (encodingCode_) {
    case ME_QUOTED_PRINTABLE: bytes = DecodeQuotedPrintable(body); break;
    case ME_BASE64: bytes = rtl::Base64Decode(body); break;
    case ME_UU:
    case ME_XX: {
      // Each line: a length character, then groups of four 6-bit characters.
      const std::string xx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
      auto val = [&](char c) -> int {
        if (encodingCode_ == ME_UU) return (c - 0x20) & 0x3F;
        size_t p = xx.find(c);
        return p == std::string::npos ? 0 : int(p);
      };
      for (size_t i = 0; i < lines.Count(); ++i) {
        std::string line = lines.At(i);
        if (line.empty() || line.rfind("begin ", 0) == 0 || line == "end") continue;
        int n = val(line[0]);
        std::string got;
        for (size_t k = 1; k + 3 < line.size() + 3 && int(got.size()) < n; k += 4) {
          int v[4];
          for (int j = 0; j < 4; ++j) v[j] = k + j < line.size() ? val(line[k + j]) : 0;
          got += char((v[0] << 2) | (v[1] >> 4));
          got += char(((v[1] & 15) << 4) | (v[2] >> 2));
          got += char(((v[2] & 3) << 6) | v[3]);
        }
        got.resize(std::min<size_t>(got.size(), size_t(n)));
        bytes += got;
      }
      break;
    }
    default: bytes = body; break;
  }
  // Conversion runs after decoding, from the part's set to TargetCharset. HTML is left as it is
  // unless ForcedHTMLConvert is on.
  if (primaryCode_ == MP_TEXT && ConvertCharset &&
      (ForcedHTMLConvert || rtl::LowerCase(Secondary) != "html") && charsetCode_ != TargetCharset)
    bytes = CharsetConversion(bytes, charsetCode_, TargetCharset);
  decoded_->Clear();
  decoded_->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  decoded_->SetPosition(0);
}

// Headers are rebuilt from the fields each time. An empty Secondary is written as "plain". The
// charset appears only for text, and the boundary (quoted) only for multipart. Multipart gets no
// transfer encoding. FileName and Description are taken to be in TargetCharset and are encoded as
// words from it.
void TMimePart::EncodePartHeader() {
  headers_->Clear();
  std::string type = primary_ + "/" + (Secondary.empty() ? std::string("plain") : Secondary);
  if (primaryCode_ == MP_TEXT) type += "; charset=" + charset_;
  if (primaryCode_ == MP_MULTIPART) type += "; boundary=\"" + Boundary + "\"";
  if (!FileName.empty() && primaryCode_ != MP_MULTIPART) type += "; name=" + Quoted(EncodeHeaderWords(FileName, TargetCharset));
  headers_->Add("Content-Type: " + type);
  if (primaryCode_ != MP_MULTIPART) headers_->Add("Content-Transfer-Encoding: " + encoding_);
  if (!Disposition.empty()) {
    std::string d = "Content-Disposition: " + Disposition;
    if (!FileName.empty()) d += "; filename=" + Quoted(EncodeHeaderWords(FileName, TargetCharset));
    headers_->Add(d);
  }
  if (!ContentID.empty()) headers_->Add("Content-ID: <" + ContentID + ">");
  if (!Description.empty()) headers_->Add("Content-Description: " + EncodeHeaderWords(Description, TargetCharset));
}

// The fields are reset first, so a header that is absent leaves text/plain, 7bit, in
// DefaultCharset. Headers are unfolded before reading. Type names are lowered, but the boundary
// keeps its letter case. A filename in Content-Disposition wins over the name in Content-Type.
// Names other than Content-* are read past and ignored.
void TMimePart::DecodePartHeader() {
  // Headers as Lines holds them, up to the blank line.
  headers_->Clear();
  const LineReader lines = OwnLines();
  for (size_t i = 0; i < lines.Count(); ++i) {
    std::string line = lines.At(i);
    if (line.empty()) break;
    headers_->Add(line);
  }
  std::string type, disposition;
  SetPrimary("text");
  Secondary = "plain";
  SetEncoding("7bit");
  SetCharset(DefaultCharset);
  Description.clear();
  Disposition.clear();
  ContentID.clear();
  Boundary.clear();
  FileName.clear();
  for (int32_t i = 0; i < headers_->Count(); ++i) {
    std::string line = NormalizeHeader(headers_.get(), i);
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = rtl::LowerCase(rtl::Trim(line.substr(0, colon))), value = rtl::Trim(line.substr(colon + 1));
    if (name == "content-type") {
      type = value;
      std::string main = MainValue(value);
      size_t slash = main.find('/');
      SetPrimary(rtl::LowerCase(main.substr(0, slash)));
      Secondary = slash == std::string::npos ? "" : rtl::LowerCase(main.substr(slash + 1));
      std::string cs = Param(value, "charset");
      if (!cs.empty()) SetCharset(cs);
      Boundary = Param(value, "boundary");
    } else if (name == "content-transfer-encoding") {
      SetEncoding(value);
    } else if (name == "content-disposition") {
      disposition = value;
      Disposition = rtl::LowerCase(MainValue(value));
    } else if (name == "content-id") {
      ContentID = value;
      if (ContentID.size() >= 2 && ContentID.front() == '<' && ContentID.back() == '>')
        ContentID = ContentID.substr(1, ContentID.size() - 2);
    } else if (name == "content-description") {
      Description = DecodeHeaderWords(value, TargetCharset);
    }
  }
  std::string file = Param(disposition, "filename");
  if (file.empty()) file = Param(type, "name");
  FileName = DecodeHeaderWords(file, TargetCharset);
}

// The range is dropped so Lines is rebuilt. Sub-parts compose recursively, one call per level. A
// non-multipart body always comes from the decoded bytes, so a decomposed part must go through
// DecodePart before it is composed again, or its body comes out empty.
void TMimePart::ComposeParts() {
  linesRange_ = {};
  if (primaryCode_ == MP_MULTIPART) {
    if (Boundary.empty()) Boundary = GenerateBoundary();
    EncodePartHeader();
    lines_->Assign(headers_.get());
    lines_->Add("");
    lines_->AddStrings(prePart_.get());
    for (const auto& sub : subParts_) {
      sub->ComposeParts();
      lines_->Add("--" + Boundary);
      lines_->AddStrings(sub->Lines());
    }
    lines_->Add("--" + Boundary + "--");
    lines_->AddStrings(postPart_.get());
    return;
  }
  EncodePart();
  EncodePartHeader();
  lines_->Assign(headers_.get());
  lines_->Add("");
  lines_->AddStrings(partBody_.get());
}

// Sibling parts are taken from the end of the list. The order does not matter, since each level
// reads only its own range.
void TMimePart::DecomposeParts() {
  // Level by level from a work list rather than by recursion: the depth is
  // the message's to choose.
  std::vector<TMimePart*> pending{this};
  while (!pending.empty()) {
    TMimePart* part = pending.back();
    pending.pop_back();
    part->DecomposeLevel(pending);
  }
}

// Earlier results are cleared first. Only the root has no range. Its list is moved into the shared
// text and emptied, and Lines() refills it from the range when asked. Without a blank line after
// the headers, the body is empty.
void TMimePart::DecomposeLevel(std::vector<TMimePart*>& pending) {
  ClearSubParts();
  prePart_->Clear();
  postPart_->Clear();
  partBody_->Clear();
  bodyRange_ = {};
  attachInside_ = false;
  if (!linesRange_.text) {
    // The outermost part: its list becomes the shared text the ranges of
    // every part below point into.
    std::vector<std::string> lines;
    lines.reserve(size_t(lines_->Count()));
    for (int i = 0; i < lines_->Count(); ++i) lines.push_back(lines_->Get(i));
    lines_->Clear();
    const size_t count = lines.size();
    linesRange_ = {std::make_shared<const DecomposedText>(std::move(lines)), 0, count};
  }
  DecodePartHeader();
  const LineRange own = linesRange_;
  size_t first = 0;
  while (first < own.count && !own.At(first).empty()) ++first;
  first = std::min(first + 1, own.count);  // past the blank line
  if (primaryCode_ == MP_MULTIPART && !Boundary.empty() && CanSubPart()) {
    // Positions in the shared text: [begin, end) is this part's body.
    const size_t begin = own.first + first, end = own.first + own.count;
    const std::string open = "--" + Boundary, close = open + "--";
    // Boundaries are searched for only inside this part's body, so lines of nested parts with
    // other boundaries are passed over. Example body: pre, --b, x, --b, y, --b--, epi. This gives
    // the preamble [pre], sub-parts [x] and [y], and the epilogue [epi]. With no closing line, the
    // last sub-part runs to the end and there is no epilogue. With no opening line, the whole body
    // is preamble.
    auto [closeAt, closeEnd] = own.text->Find(close, begin, end);
    // The first closing line ends the parts; what follows it is the epilogue.
    const size_t closed = closeAt != closeEnd ? *closeAt : end;
    auto [openAt, openEnd] = own.text->Find(open, begin, closed);
    const size_t firstOpen = openAt != openEnd ? *openAt : closed;
    for (size_t i = begin; i < firstOpen; ++i) prePart_->Add(own.text->lines[i]);
    for (; openAt != openEnd; ++openAt) {
      const size_t from = *openAt + 1, to = openAt + 1 != openEnd ? openAt[1] : closed;
      // Each sub-part's range runs from the line after its opener to the next opener or the
      // closer. Because it has a range, the sub-part is not read as a root.
      AddSubPart()->linesRange_ = {own.text, from, to - from};
    }
    for (size_t i = closed + 1; i < end; ++i) postPart_->Add(own.text->lines[i]);
    for (const auto& sub : subParts_) pending.push_back(sub.get());
    return;
  }
  // A part that is not split (not multipart, no boundary, or at the depth limit) gets every line
  // after the blank one as its body.
  bodyRange_ = {own.text, own.first + first, own.count - first};
  if (primaryCode_ == MP_MESSAGE && rtl::LowerCase(Secondary) == "rfc822" && CanSubPart()) {
    // An attached message is read as one sub-part holding it whole.
    attachInside_ = true;
    TMimePart* inner = AddSubPart();
    inner->linesRange_ = bodyRange_;
    pending.push_back(inner);
  }
}

// The root's OnWalkPart is copied into every part visited and called for each, the root included.
// Sub-parts are pushed in reverse, so they are visited in their own order.
void TMimePart::WalkPart() {
  // Depth first, parents before children, from a work list.
  std::vector<TMimePart*> pending{this};
  while (!pending.empty()) {
    TMimePart* part = pending.back();
    pending.pop_back();
    if (part != this) part->OnWalkPart = OnWalkPart;
    if (OnWalkPart) OnWalkPart(part);
    for (auto it = part->subParts_.rbegin(); it != part->subParts_.rend(); ++it) pending.push_back(it->get());
  }
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TMimePart)
