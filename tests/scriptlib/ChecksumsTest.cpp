// Check: file checksums against known answers, the block CRC over every
// byte of a file whatever its length, failures reported through Err or
// raised as documented, a text file's CRCs in the forms a server keeps,
// and the server comparison's reply handling.
#include "scriptlib/functions/Checksums.h"

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

using namespace scriptlib;

namespace {

class ChecksumsTest : public TempDirTest {
 protected:
  std::u16string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return WidePath(name);
  }
};

uint32_t ReferenceCrc(const std::string& bytes) {
  return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Bytes that differ from block to block, so a block read twice or left out
// changes the CRC.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t k = 0; k < size; ++k) s[k] = char((k * 131 + k / 2048) & 0xFF);
  return s;
}

}  // namespace

TEST_F(ChecksumsTest, KnownAnswers) {
  struct Case {
    std::string bytes;
    uint32_t crc;
    std::u16string md5;
  } cases[] = {
      {"", 0u, u"D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", 0x352441C2u, u"900150983CD24FB0D6963F7D28E17F72"},
      {"123456789", 0xCBF43926u, u"25F9E794323B453885F5181F1B624D0B"},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u, u"9E107D9D372BB6826BD81D3542A419D6"},
  };
  for (const Case& c : cases) {
    std::u16string file = Write("f.bin", c.bytes);
    std::u16string err = u"stale";
    EXPECT_EQ(FileCRC32(file, err), c.crc) << c.bytes;
    EXPECT_EQ(err, u"");
    err = u"stale";
    EXPECT_EQ(FileMD5(file, err), c.md5) << c.bytes;
    EXPECT_EQ(err, u"");
    EXPECT_EQ(FileCrc32Blocks(file), c.crc) << c.bytes;
  }
}

TEST_F(ChecksumsTest, EveryBlockCountsTheLastShortOneToo) {
  for (size_t size : {size_t(0), size_t(1), size_t(2047), size_t(2048), size_t(2049), size_t(2048 * 17 + 5),
                      size_t(32768), size_t(32769), size_t(100000)}) {
    std::string bytes = Pattern(size);
    std::u16string file = Write("blocks.bin", bytes);
    std::u16string err;
    EXPECT_EQ(FileCrc32Blocks(file), ReferenceCrc(bytes)) << size;
    EXPECT_EQ(FileCRC32(file, err), ReferenceCrc(bytes)) << size;
  }
}

TEST_F(ChecksumsTest, FailuresComeBackThroughErrOrAsExceptions) {
  std::u16string missing = WidePath("missing.bin");
  std::u16string err;
  EXPECT_EQ(FileCRC32(missing, err), 0u);
  EXPECT_NE(err.find(u"Cannot open file"), std::u16string::npos);
  err.clear();
  EXPECT_EQ(FileMD5(missing, err), u"");
  EXPECT_NE(err.find(u"Cannot open file"), std::u16string::npos);
  EXPECT_THROW(FileCrc32Blocks(missing), rtl::EFOpenError);
  // A folder is no file to checksum.
  err.clear();
  EXPECT_EQ(FileMD5(rtl::Utf8ToUtf16(dir_.string()), err), u"");
  EXPECT_FALSE(err.empty());
}

TEST_F(ChecksumsTest, Md5HoldsTheFileExclusivelyAndCrcSharesIt) {
  std::u16string file = Write("held.bin", "abc");
  // Another holder that lets others read but not write.
  rtl::TFileStream holder(Path("held.bin"), rtl::fmOpenRead | rtl::fmShareDenyWrite);
  std::u16string err;
  EXPECT_EQ(FileCRC32(file, err), 0x352441C2u);
  EXPECT_EQ(err, u"");
  EXPECT_EQ(FileCrc32Blocks(file), 0x352441C2u);
  EXPECT_EQ(FileMD5(file, err), u"");
  EXPECT_FALSE(err.empty());
}

// A name read from a folder keeps bytes that are not UTF-8, and the CRC is
// of that very file, not of one whose name holds U+FFFD in their place; a
// name with a NUL in it names no file.
TEST_F(ChecksumsTest, BlockCrcOfTheFileTheNameNames) {
  Write("caf\xe9.bin", "123456789");
  Write("caf\xef\xbf\xbd.bin", "abc");
  EXPECT_EQ(FileCrc32Blocks(rtl::FileNameToUtf16(Path("caf\xe9.bin"))), 0xCBF43926u);
  EXPECT_THROW(FileCrc32Blocks(WidePath("caf\xef\xbf\xbd.bin") + std::u16string(1, u'\0') + u"x"),
               rtl::EFOpenError);
}

namespace {

struct FakeFtp : FtpCommandChannel {
  int code = 250;
  std::string reply;
  std::vector<std::string> sent;
  int FTPCommand(const std::string& command) override {
    sent.push_back(command);
    return code;
  }
  std::string ResultString() const override { return reply; }
  std::string EncodedFileName(std::u16string_view name) override { return rtl::Utf16ToFileName(name); }
};

}  // namespace

TEST_F(ChecksumsTest, ServerCrcComparison) {
  std::u16string local = Write("local.bin", "123456789");
  struct Case {
    int code;
    std::string reply;
    bool equal;
  } cases[] = {
      {250, "250 CBF43926", true},
      {250, "250 cbf43926  ", true},
      {250, "250   0CBF43926", true},
      {250, "250 CBF43927", false},
      // Only a server that does not know the command cannot tell.
      {500, "500 'XCRC': command not understood", true},
      {501, "501 Syntax error", true},
      {502, "502 Not implemented", true},
      {504, "504 Not implemented for that parameter", true},
      {550, "550 No such file", false},
      {421, "421 Closing", false},
      {0, "Connection reset by peer", false},  // no answer at all
  };
  for (const Case& c : cases) {
    FakeFtp ftp;
    ftp.code = c.code;
    ftp.reply = c.reply;
    EXPECT_EQ(IsCrcEqual(local, ftp, u"dir/r\u00E9mote.bin"), c.equal) << c.reply;
    ASSERT_EQ(ftp.sent.size(), 1u);
    EXPECT_EQ(ftp.sent[0], "XCRC dir/r\xC3\xA9mote.bin");
  }
}

// A text file's CRCs as a server may keep it after a text-mode transfer:
// its bytes, every line end as CR LF, and every line end as LF; a CR LF
// split between two blocks and a CR at the file's end count as they stand.
TEST_F(ChecksumsTest, TextFileCrcsOfTheFormsAServerKeeps) {
  const std::string block(65535, 'x');
  struct Case {
    const char* what;
    std::string bytes, crlf, lf;
  } cases[] = {
      {"empty", "", "", ""},
      {"LF ends", "a\nb\n", "a\r\nb\r\n", "a\nb\n"},
      {"CR LF ends", "a\r\nb\r\n", "a\r\nb\r\n", "a\nb\n"},
      {"both ends", "a\r\n\nb", "a\r\n\r\nb", "a\n\nb"},
      {"lone CRs", "a\rb\r\rc", "a\rb\r\rc", "a\rb\r\rc"},
      {"a CR at the end", "a\n\r", "a\r\n\r", "a\n\r"},
      {"a CR LF split between blocks", block + "\r\ny", block + "\r\ny", block + "\ny"},
      {"a LF starting a block", block + "z\ny", block + "z\r\ny", block + "z\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextFileCrcs got = TextFileCrc32s(Write("text.txt", c.bytes));
    EXPECT_EQ(got.bytes, ReferenceCrc(c.bytes));
    EXPECT_EQ(got.crlf, ReferenceCrc(c.crlf));
    EXPECT_EQ(got.lf, ReferenceCrc(c.lf));
  }
  EXPECT_THROW(TextFileCrc32s(WidePath("missing.txt")), rtl::EFOpenError);
}

TEST_F(ChecksumsTest, ServerCrcErrors) {
  std::u16string local = Write("local.bin", "123456789");
  for (const char* reply : {"250", "250 ", "250 xyz", "250 12 34", "250 1CBF43926", "250 -1"}) {
    FakeFtp ftp;
    ftp.reply = reply;
    EXPECT_THROW(IsCrcEqual(local, ftp, u"remote.bin"), rtl::EConvertError) << reply;
  }
  FakeFtp ftp;
  ftp.reply = "250 CBF43926";
  EXPECT_THROW(IsCrcEqual(WidePath("missing.bin"), ftp, u"remote.bin"), rtl::EFOpenError);
}

TEST(ServerCrcText, ParsesHexOfEitherCase) {
  EXPECT_EQ(ParseServerCrc("0"), 0u);
  EXPECT_EQ(ParseServerCrc("ffffffff"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseServerCrc("00000000AbCd"), 0xABCDu);
  EXPECT_THROW(ParseServerCrc("100000000"), rtl::EConvertError);
}
