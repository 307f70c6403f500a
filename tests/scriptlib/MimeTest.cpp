// Check: MIME parts and messages — the transfer encodings, encoded header
// words, building a message and reading it back, and reading hand-written
// messages (multipart, quoted-printable, base64, encoded headers), and
// decomposing a message nested thousands of levels deep in memory that
// grows with its size, not with its depth; a file is attached whole or not
// at all.
#include "scriptlib/mime/MimeMess.h"

#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"

#include "FifoWithoutWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace scriptlib;

namespace {

// Copies the part's decoded stream into a string of exactly its size, skipping the copy on an
// empty stream so Memory() is not read when it holds nothing.
std::string Bytes(TMimePart* p) {
  std::string out(size_t(p->DecodedLines()->Size()), '\0');
  if (!out.empty()) std::copy_n(p->DecodedLines()->Memory(), out.size(), out.begin());
  return out;
}

// Replaces whatever the list held with the given lines, one entry each, so every test starts from
// a known list.
void SetLines(classes::TStrings& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const auto& l : lines) list.Add(l);
}

}  // namespace

// Each case is encoded at a 76-column limit, compared with the expected text, then decoded again
// to check it gives back the original bytes; "=" becomes "=3D", a space before a line break
// becomes "=20", and a tab inside a line stays.
TEST(MimeEncoding, QuotedPrintableCases) {
  struct Case {
    std::string bytes, encoded;
  } cases[] = {
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"caf\xC3\xA9", "caf=C3=A9"},
      {"trailing \r\nnext", "trailing=20\r\nnext"},
      {"tab\tin", "tab\tin"},
  };
  for (const Case& c : cases) {
    std::string enc = EncodeQuotedPrintable(c.bytes, 76);
    EXPECT_EQ(enc, c.encoded) << c.bytes;
    EXPECT_EQ(DecodeQuotedPrintable(enc), c.bytes) << c.bytes;
  }
  // Long lines are broken softly and come back whole.
  std::string longLine(200, 'x');
  std::string enc = EncodeQuotedPrintable(longLine, 76);
  // Walks the encoded text line by line: nl is the next CRLF or the end, and start skips the two
  // break bytes, so each line is measured without its CRLF; 200 'x' need at least three such
  // lines.
  for (size_t start = 0, nl; start < enc.size(); start = nl + 2) {
    nl = enc.find("\r\n", start);
    if (nl == std::string::npos) nl = enc.size();
    EXPECT_LE(nl - start, 76u);
  }
  // Decoding must drop the soft breaks and return all 200 characters in one run.
  EXPECT_EQ(DecodeQuotedPrintable(enc), longLine);
  // A broken escape is kept as written.
  EXPECT_EQ(DecodeQuotedPrintable("100=% and =Z1"), "100=% and =Z1");
}

// Words are decoded into UTF-8: Q words turn "_" into a space, B words are base64, and text that
// only looks like the start of a word is kept as written.
TEST(MimeEncoding, HeaderWordsDecodeAndRoundTrip) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus?= Bern", "Gr\xC3\xBC\xC3\x9F" "e aus Bern"},
      {"=?iso-8859-1?q?caf=E9?=", "caf\xC3\xA9"},
      {"=?UTF-8?B?w6lsw6h2ZQ==?=", "\xC3\xA9l\xC3\xA8ve"},
      {"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},  // space between words dropped
      {"plain =? not a word", "plain =? not a word"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHeaderWords(c.text, TMimeChar::UTF_8), c.want) << c.text;
  // The subject mixes non-ASCII bytes with a long ASCII run; the encoded form may hold neither a
  // 0x80 nor a 0xFF byte and must decode back byte for byte.
  std::string subject = "R\xC3\xA9sum\xC3\xA9 " + std::string(60, 'y') + " \xE2\x82\xAC";
  std::string enc = EncodeHeaderWords(subject, TMimeChar::UTF_8);
  EXPECT_EQ(enc.find_first_of("\x80\xFF"), std::string::npos);
  EXPECT_EQ(DecodeHeaderWords(enc, TMimeChar::UTF_8), subject);
  EXPECT_EQ(EncodeHeaderWords("ascii only", TMimeChar::UTF_8), "ascii only");
}

// Builds a multipart/mixed message with a non-ASCII From and Subject, two recipients (one with a
// comma inside quotes), a custom header, a text part and a binary part, encodes it, and reads the
// lines back into a fresh message.
TEST(MimeMessage, MultipartMessageRoundTrips) {
  TMimeMess m;
  m.Header()->From = "J\xC3\xBCrg <jurg@example.org>";
  m.Header()->ToList()->Add("a@example.org");
  m.Header()->ToList()->Add("\"Doe, Jane\" <jane@example.org>");
  m.Header()->Subject = "Bericht \xC3\xBC" "ber alles";
  m.Header()->CustomHeaders()->Add("X-Ticket: 42");
  TMimePart* mixed = m.AddPartMultipart("mixed", nullptr);
  classes::TStringList text;
  SetLines(text, {"Hallo,", "sch\xC3\xB6n ist es.", "Gru\xC3\x9F"});
  m.AddPartText(&text, mixed);
  std::string binary;
  // i * 7 wraps through char, so the 300 bytes include zero and values above 0x7F that need a
  // binary-safe transfer encoding.
  for (int i = 0; i < 300; ++i) binary += char(i * 7);
  classes::TStringStream stream(binary);
  m.AddPartBinary(&stream, "data.bin", mixed);
  m.EncodeMessage();

  // Every line is 7-bit and short enough for transport.
  for (int i = 0; i < m.Lines()->Count(); ++i) {
    // The cast matters: char may be signed, and a byte above 0x7F would then compare as negative
    // and pass; 998 is the line limit of RFC 5322 without the CRLF.
    for (char c : m.Lines()->Get(i)) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << m.Lines()->Get(i);
    EXPECT_LE(m.Lines()->Get(i).size(), 998u);
  }

  TMimeMess back;
  back.Lines()->Assign(m.Lines());
  back.DecodeMessage();
  EXPECT_EQ(back.Header()->From, m.Header()->From);
  EXPECT_EQ(back.Header()->Subject, m.Header()->Subject);
  ASSERT_EQ(back.Header()->ToList()->Count(), 2);
  // The quoted comma must not split the recipient into two entries.
  EXPECT_EQ(back.Header()->ToList()->Get(1), "\"Doe, Jane\" <jane@example.org>");
  // The lookup uses a lowercase name, so header names match without regard to case, and the value
  // comes without its "X-Ticket:" prefix.
  EXPECT_EQ(back.Header()->FindHeader("x-ticket"), "42");
  TMimePart* root = back.MessagePart();
  EXPECT_EQ(root->PrimaryCode(), MP_MULTIPART);
  EXPECT_EQ(root->Secondary, "mixed");
  ASSERT_EQ(root->GetSubPartCount(), 2);
  TMimePart* t = root->GetSubPart(0);
  // DecodePart fills the decoded stream that Bytes reads; before it, a sub-part holds only its
  // encoded lines.
  t->DecodePart();
  EXPECT_EQ(t->EncodingCode(), ME_QUOTED_PRINTABLE);
  // The UTF-8 text travelled as quoted-printable, and each of its three lines, the last included,
  // comes back ending in CRLF.
  EXPECT_EQ(Bytes(t), "Hallo,\r\nsch\xC3\xB6n ist es.\r\nGru\xC3\x9F\r\n");
  TMimePart* b = root->GetSubPart(1);
  b->DecodePart();
  EXPECT_EQ(b->FileName, "data.bin");
  EXPECT_EQ(b->Disposition, "attachment");
  EXPECT_EQ(Bytes(b), binary);
  // Asking past the last sub-part gives null.
  EXPECT_EQ(root->GetSubPart(2), nullptr);
}

// Covers folded headers, a header repeated in different case, a preamble and an epilogue, and
// parts in quoted-printable, base64, and base64 with an encoded file name.
TEST(MimeMessage, ReadsAHandWrittenMessage) {
  TMimeMess m;
  SetLines(*m.Lines(),
           {"From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.org>",
            "To: one@example.org,",
            " two@example.org",
            "Subject: =?UTF-8?B?SGVsbG8gd8O2cmxk?=",
            "Date: Tue, 01 Dec 2026 10:20:30 +0000",
            "X-Custom: first",
            "x-custom: second",
            "MIME-Version: 1.0",
            "Content-Type: multipart/alternative;",
            "\tboundary=\"XyZ\"",
            "",
            "This is the preamble.",
            "--XyZ",
            "Content-Type: text/plain; charset=iso-8859-1",
            "Content-Transfer-Encoding: quoted-printable",
            "",
            "Caf=E9 au lait, soft=",
            " break",
            "--XyZ",
            "Content-Type: text/html; charset=utf-8",
            "Content-Transfer-Encoding: base64",
            "",
            "PGI+aGk8L2I+",
            "--XyZ",
            "Content-Type: application/octet-stream; name=\"=?UTF-8?Q?r=C3=A9sum=C3=A9.pdf?=\"",
            "Content-Disposition: attachment",
            "Content-Transfer-Encoding: base64",
            "Content-ID: <img1@x>",
            "",
            "AAEC/w==",
            "--XyZ--",
            "epilogue"});
  m.DecodeMessage();
  TMessHeader* h = m.Header();
  EXPECT_EQ(h->From, "Andr\xC3\xA9 <andre@example.org>");
  EXPECT_EQ(h->Subject, "Hello w\xC3\xB6rld");
  ASSERT_EQ(h->ToList()->Count(), 2);
  EXPECT_EQ(h->ToList()->Get(1), "two@example.org");
  classes::TStringList found;
  // Both X-Custom lines are found whatever the case of the name, in message order.
  h->FindHeaderList("X-CUSTOM", &found);
  ASSERT_EQ(found.Count(), 2);
  EXPECT_EQ(found.Get(1), "second");
  // Only checks that the Date header parsed to something other than zero.
  EXPECT_NE(h->Date, 0);

  TMimePart* root = m.MessagePart();
  EXPECT_EQ(root->Boundary, "XyZ");
  // Lines before the first boundary and after the closing one are kept apart from the parts.
  ASSERT_EQ(root->PrePart()->Count(), 1);
  EXPECT_EQ(root->PrePart()->Get(0), "This is the preamble.");
  ASSERT_EQ(root->PostPart()->Count(), 1);
  EXPECT_EQ(root->PostPart()->Get(0), "epilogue");
  ASSERT_EQ(root->GetSubPartCount(), 3);
  TMimePart* plain = root->GetSubPart(0);
  plain->DecodePart();
  EXPECT_EQ(plain->CharsetCode(), TMimeChar::ISO_8859_1);
  // The trailing "=" joins the line with " break", and the ISO-8859-1 é comes back as the UTF-8
  // bytes C3 A9.
  EXPECT_EQ(Bytes(plain), "Caf\xC3\xA9 au lait, soft break\r\n");
  TMimePart* html = root->GetSubPart(1);
  html->DecodePart();
  EXPECT_EQ(html->Secondary, "html");
  // Unlike the text parts, the base64 body decodes without an added line break.
  EXPECT_EQ(Bytes(html), "<b>hi</b>");
  TMimePart* file = root->GetSubPart(2);
  file->DecodePart();
  // The name parameter is itself an encoded word, decoded into the file name; Content-ID loses its
  // angle brackets.
  EXPECT_EQ(file->FileName, "r\xC3\xA9sum\xC3\xA9.pdf");
  EXPECT_EQ(file->ContentID, "img1@x");
  EXPECT_EQ(Bytes(file), std::string("\x00\x01\x02\xFF", 4));

  std::vector<std::string> walked;
  // Set on the root only, the callback still sees the root first and then each sub-part in message
  // order.
  root->OnWalkPart = [&](TMimePart* p) { walked.push_back(p->Primary() + "/" + p->Secondary); };
  root->WalkPart();
  EXPECT_EQ(walked, (std::vector<std::string>{"multipart/alternative", "text/plain", "text/html",
                                              "application/octet-stream"}));
}

TEST(MimeMessage, DateIsReadInItsZoneAndWrittenBack) {
  TMimeMess m;
  SetLines(*m.Lines(), {"Date: Tue, 01 Dec 2026 10:20:30 +0200", "", "body"});
  m.DecodeMessage();
  // 08:20:30 UTC, whatever the local zone.
  std::string again = Rfc822DateTime(m.Header()->Date);
  // Writing the parsed value back and parsing it again must give the same instant.
  EXPECT_EQ(rtl::DateTimeToUnix(DecodeRfc822DateTime(again)), rtl::DateTimeToUnix(m.Header()->Date));
  // tm_year counts from 1900 and tm_mon from zero; timegm reads the fields as UTC, so the expected
  // value does not depend on the machine's zone.
  std::tm utc{};
  utc.tm_year = 126;
  utc.tm_mon = 11;
  utc.tm_mday = 1;
  utc.tm_hour = 8;
  utc.tm_min = 20;
  utc.tm_sec = 30;
  std::time_t t = timegm(&utc);
  EXPECT_EQ(rtl::DateTimeToTimeT(m.Header()->Date), t);
  // Text that is no date parses to zero.
  EXPECT_EQ(DecodeRfc822DateTime("no date"), 0);
}

// Header values carrying CR or LF are set directly; after encoding no line may hold either byte or
// start with the names placed after the breaks.
TEST(MimeMessage, LineBreaksInHeaderFieldsStartNoHeaderOfTheirOwn) {
  TMimeMess m;
  m.Header()->Subject = "hi\r\nBcc: victim@example.org";
  m.Header()->From = "a@example.org\r\n\r\nbody";
  m.Header()->CustomHeaders()->Add("X-A: 1\nX-B: 2");
  // A text part with no lines and no parent gives the message a body to encode.
  m.AddPartText(nullptr, nullptr);
  m.EncodeMessage();
  for (int i = 0; i < m.Lines()->Count(); ++i) {
    const std::string line = m.Lines()->Get(i);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(line.rfind("Bcc:", 0), 0u) << line;
    EXPECT_NE(line.rfind("X-B:", 0), 0u) << line;
  }
}

// With MaxSubLevel 0 the part itself is the limit, so its body stays as the four lines after the
// blank one; -1 lifts the limit and the single inner part appears.
TEST(MimePart, SubLevelLimitAndHelpers) {
  TMimePart p;
  p.MaxSubLevel = 0;
  SetLines(*p.Lines(), {"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "inner", "--b--"});
  p.DecomposeParts();
  EXPECT_EQ(p.GetSubPartCount(), 0);  // past the limit the body stays whole
  EXPECT_EQ(p.PartBody()->Count(), 4);
  p.MaxSubLevel = -1;
  p.DecomposeParts();
  ASSERT_EQ(p.GetSubPartCount(), 1);
  // Deleting p's only sub-part leaves copy's intact, so Assign gives copy sub-parts of its own.
  TMimePart copy;
  copy.Assign(&p);
  p.DeleteSubPart(0);
  EXPECT_EQ(copy.GetSubPartCount(), 1);
  EXPECT_EQ(copy.GetSubPart(0)->PartBody()->Get(0), "inner");

  struct Ext {
    const char* file;
    TMimePrimary primary;
    const char* secondary;
  } exts[] = {{"a.PNG", MP_BINARY, "png"}, {"dir.x/readme.txt", MP_TEXT, "plain"}, {"noext", MP_BINARY, "octet-stream"}};
  // The type follows the file name's extension with case ignored; the dot in "dir.x" is not taken,
  // and a name without an extension falls back to octet-stream.
  for (const Ext& e : exts) {
    p.MimeTypeFromExt(e.file);
    EXPECT_EQ(p.PrimaryCode(), e.primary) << e.file;
    EXPECT_EQ(p.Secondary, e.secondary) << e.file;
  }

  classes::TStringList headers;
  SetLines(headers, {"Subject: one", "\ttwo", "  three", "Next: x"});
  int32_t index = 0;
  // The continuation lines join with their leading whitespace turned into one space, and index is
  // left on the header's last line, here 2; an index past the end gives an empty string.
  EXPECT_EQ(NormalizeHeader(&headers, index), "Subject: one two three");
  EXPECT_EQ(index, 2);
  index = 4;
  EXPECT_EQ(NormalizeHeader(&headers, index), "");
  // Two calls give different boundaries.
  EXPECT_NE(GenerateBoundary(), GenerateBoundary());
}

namespace {

// Multipart parts nested `depth` deep, each with its own boundary, around
// one text part holding "deep".
std::vector<std::string> NestedMessage(int depth) {
  // For depth 2 this gives: type b0, blank, --b0, type b1, blank, --b1, the text part's three
  // lines, then --b1-- and --b0--, innermost closing first.
  std::vector<std::string> lines;
  for (int i = 0; i < depth; ++i) {
    lines.push_back("Content-Type: multipart/mixed; boundary=b" + std::to_string(i));
    lines.push_back("");
    lines.push_back("--b" + std::to_string(i));
  }
  lines.insert(lines.end(), {"Content-Type: text/plain", "", "deep"});
  for (int i = depth - 1; i >= 0; --i) lines.push_back("--b" + std::to_string(i) + "--");
  return lines;
}

// ru_maxrss is the process's peak resident size, in kilobytes on Linux, so a difference of two
// readings shows only growth of the peak.
long PeakKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

TEST(MimePart, DeeplyNestedMessageDecomposesInMemoryOfItsSize) {
  // 5,000 levels, about 100 KB of text: a copy of the lines below every
  // level took gigabytes.
  constexpr int kDepth = 5000;
  const long before = PeakKilobytes();
  TMimePart root;  // no level limit of its own
  SetLines(*root.Lines(), NestedMessage(kDepth));
  root.DecomposeParts();
  TMimePart* part = &root;
  int depth = 0;
  // Each level holds exactly one sub-part, so following it down reaches the text part, and
  // SubLevel must count up from 1 on the way.
  while (part->GetSubPartCount() == 1) {
    part = part->GetSubPart(0);
    ++depth;
    EXPECT_EQ(part->SubLevel, depth);
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(part->Secondary, "plain");
  part->DecodePart();
  EXPECT_EQ(Bytes(part), "deep\r\n");
  int walked = 0;
  root.OnWalkPart = [&](TMimePart*) { ++walked; };
  root.WalkPart();
  // 5,000 multipart levels plus the text part make 5,001 parts walked.
  EXPECT_EQ(walked, kDepth + 1);
  // 256 * 1024 KB is 256 MB.
  EXPECT_LT(PeakKilobytes() - before, 256 * 1024) << "peak memory grew by " << (PeakKilobytes() - before) << " KB";

  // A part's lines are its own range of the text, read when asked for.
  TMimePart* second = root.GetSubPart(0)->GetSubPart(0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Lines()->Get(0), "Content-Type: multipart/mixed; boundary=b2");
  // From the level with boundary b2 down: 4,998 levels of three opening lines, the text part's
  // three, and 4,998 closing lines, 19,995 in all.
  EXPECT_EQ(second->Lines()->Count(), 3 * (kDepth - 2) + 3 + (kDepth - 2));
  EXPECT_EQ(second->Lines()->Get(second->Lines()->Count() - 1), "--b2--");
  // Changing the outer part's list afterwards leaves the parts read from it
  // as they were.
  root.Lines()->Clear();
  EXPECT_EQ(part->PartBody()->Get(0), "deep");
}

TEST(MimeMessage, MessagesFromOutsideStopDecomposingAtTheBound) {
  constexpr int kDepth = 5000;
  TMimeMess m;
  // A TMimeMess root starts with the outside bound, unlike a bare TMimePart.
  EXPECT_EQ(m.MessagePart()->MaxSubLevel, kOutsideMaxSubLevel);
  SetLines(*m.Lines(), NestedMessage(kDepth));
  m.DecodeMessage();
  TMimePart* part = m.MessagePart();
  int depth = 0;
  while (part->GetSubPartCount() == 1) {
    part = part->GetSubPart(0);
    ++depth;
  }
  // The deepest part decomposed keeps everything below it as its body.
  EXPECT_EQ(depth, kOutsideMaxSubLevel);
  EXPECT_FALSE(part->CanSubPart());
  // The part at that depth has boundary b followed by its own level, which is the first line of
  // its undivided body.
  EXPECT_EQ(part->PartBody()->Get(0), "--b" + std::to_string(kOutsideMaxSubLevel));
  // A caller that lifts the bound gets every level.
  m.MessagePart()->MaxSubLevel = -1;
  // Decoding again rebuilds the tree from the same lines, now to all 5,000 levels.
  m.DecodeMessage();
  for (part = m.MessagePart(), depth = 0; part->GetSubPartCount() == 1; ++depth) part = part->GetSubPart(0);
  EXPECT_EQ(depth, kDepth);
}

// A file is attached whole or not at all: its bytes come back as they are,
// and one that is no regular file (a FIFO without a writer, which a
// blocking open would wait on for ever) or whose read ends before its size
// (a /sys file whose size is a page and whose text a line) is an error, not
// a part holding a piece of it.
TEST(MimeMessage, FilesAreAttachedWholeOrNotAtAll) {
  char dir[] = "/tmp/cv_mime_files.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so dir then names the new directory.
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/data.bin", fifo = std::string(dir) + "/fifo";
  std::string binary;
  // 13 shares no factor with 256, so the first 256 bytes already take every byte value.
  for (int i = 0; i < 70000; ++i) binary += char(i * 13);
  rtl::WriteFileAtomic(file, binary);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  TMimeMess m;
  TMimePart* mixed = m.AddPartMultipart("mixed", nullptr);
  TMimePart* part = m.AddPartBinaryFromFile(file, mixed);
  m.EncodeMessage();
  TMimeMess back;
  back.Lines()->Assign(m.Lines());
  back.DecodeMessage();
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(back.MessagePart()->GetSubPartCount(), 1);
  TMimePart* b = back.MessagePart()->GetSubPart(0);
  b->DecodePart();
  EXPECT_EQ(b->FileName, "data.bin");
  EXPECT_EQ(Bytes(b), binary);

  bool refused = false;
  // The test expects EndsWithoutAWriter to return true, and refused records that the attempt ended
  // by throwing EFOpenError rather than attaching anything.
  EXPECT_TRUE(EndsWithoutAWriter(fifo, [&] {
    try {
      m.AddPartTextFromFile(fifo, mixed);
    } catch (const rtl::EFOpenError&) {
      refused = true;
    }
  })) << "the FIFO was waited on";
  EXPECT_TRUE(refused);
  const char* shortFile = "/sys/devices/system/cpu/online";
  // Runs only where that file is readable.
  if (::access(shortFile, R_OK) == 0) EXPECT_THROW(m.AddPartTextFromFile(shortFile, mixed), rtl::Exception);
  // Neither refused file added a part, so the mixed part still holds only the first attachment.
  EXPECT_EQ(mixed->GetSubPartCount(), 1);
  std::filesystem::remove_all(dir);
}
