#include "scriptlib/functions/Checksums.h"
#include "scriptlib/net/FtpSend.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <vector>

namespace scriptlib {

namespace {

std::string SysName(std::u16string_view fileName) { return rtl::Utf16ToUtf8(fileName); }

// The message a script sees for whatever stopped the work.
std::u16string MessageOf(const std::exception& e) {
  if (auto* rtlError = dynamic_cast<const rtl::Exception*>(&e)) return rtlError->Message();
  return rtl::Utf8ToUtf16(e.what());
}

// Runs the CRC over the stream from its position to its end in blocks of
// `blockSize`, keeping the running value in `crc` so a caller that catches
// a failure still has what was reached. Every block counts, the last short
// one too: stopping at the first short read would leave a file's tail out
// of its checksum.
void CrcOfStream(rtl::TStream& stream, size_t blockSize, uLong& crc) {
  std::vector<unsigned char> buffer(blockSize);
  for (;;) {
    int64_t got = stream.Read(buffer.data(), int64_t(buffer.size()));
    if (got <= 0) break;
    crc = crc32(crc, buffer.data(), uInt(got));
  }
}

struct MdContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string UpperHex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (size_t k = 0; k < count; ++k) {
    out.push_back(kDigits[bytes[k] >> 4]);
    out.push_back(kDigits[bytes[k] & 0x0F]);
  }
  return out;
}

}  // namespace

uint32_t FileCRC32(std::u16string_view fileName, std::u16string& err) {
  err.clear();
  uLong crc = crc32(0L, Z_NULL, 0);
  try {
    rtl::TFileStream file(SysName(fileName), rtl::fmOpenRead | rtl::fmShareDenyNone);
    CrcOfStream(file, 32768, crc);
  } catch (const std::exception& e) {
    err = MessageOf(e);
  }
  return uint32_t(crc);
}

std::u16string FileMD5(std::u16string_view fileName, std::u16string& err) {
  err.clear();
  try {
    rtl::TFileStream file(SysName(fileName), rtl::fmOpenRead | rtl::fmShareExclusive);
    std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
      throw rtl::Exception(std::string("MD5 is not available"));
    const int64_t size = file.Size();
    std::vector<unsigned char> buffer(4096);
    for (int64_t done = 0; done < size;) {
      int64_t got = file.Read(buffer.data(), int64_t(buffer.size()));
      if (got <= 0) break;
      EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(got));
      done += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return rtl::Utf8ToUtf16(UpperHex(digest, length));
  } catch (const std::exception& e) {
    err = MessageOf(e);
    return {};
  }
}

uint32_t FileCrc32Blocks(std::u16string_view fileName) {
  rtl::TFileStream file(SysName(fileName), rtl::fmOpenRead | rtl::fmShareDenyWrite);
  const int64_t size = file.Size();
  uLong crc = crc32(0L, Z_NULL, 0);
  CrcOfStream(file, 2048, crc);
  // A read that failed part way must not pass for the CRC of a shorter file.
  if (file.Position() < size) throw rtl::EReadError(std::string("Stream read error"));
  return uint32_t(crc);
}

uint32_t ParseServerCrc(std::string_view text) {
  auto invalid = [&] { return rtl::EConvertError(rtl::ErrorFmt(rtl::SysConst::SInvalidInteger, "$" + std::string(text))); };
  if (text.empty()) throw invalid();
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else throw invalid();
    value = value * 16 + uint64_t(digit);
    if (value > UINT32_MAX) throw invalid();
  }
  return uint32_t(value);
}

namespace {

// The script's FTP client as the one command IsCrcEqual sends.
class FtpSendChannel : public FtpCommandChannel {
 public:
  explicit FtpSendChannel(TFTPSend& ftp) : ftp_(ftp) {}
  int FTPCommand(const std::string& command) override { return ftp_.FTPCommand(command); }
  std::string ResultString() const override { return ftp_.ResultString; }
  bool Utf8FileNames() const override { return ftp_.IsUTF8Filenames; }

 private:
  TFTPSend& ftp_;
};

}  // namespace

bool IsCrcEqual(std::u16string_view localFileName, FtpCommandChannel& ftp, std::u16string_view ftpFileName) {
  std::string name = ftp.Utf8FileNames() ? rtl::Utf16ToUtf8(ftpFileName) : rtl::WideToAnsi(ftpFileName);
  const int code = ftp.FTPCommand("XCRC " + name);
  // Only a server that does not know the command cannot tell; any other
  // answer, or none, is no proof that the files are equal.
  if (code == 500 || code == 501 || code == 502 || code == 504) return true;
  if (code != 250) return false;
  std::string reply = ftp.ResultString();
  size_t blank = reply.find(' ');
  std::string result = blank == std::string::npos ? std::string() : rtl::Trim(reply.substr(blank + 1));
  uint32_t serverCrc = ParseServerCrc(result);
  return serverCrc == FileCrc32Blocks(localFileName);
}

bool IsCrcEqual(std::u16string_view localFileName, TFTPSend& ftp, std::u16string_view ftpFileName) {
  FtpSendChannel channel(ftp);
  return IsCrcEqual(localFileName, channel, ftpFileName);
}

namespace {

using W = const std::u16string&;

// ORDER: the declaration set's order within the family.
std::span<const ScriptFunction> Rows() {
  static const ScriptFunction kRows[] = {
      {"function FileCRC32(const FileName: WideString; var Err: WideString): Cardinal;",
       Native([](W name, std::u16string& err) { return FileCRC32(name, err); })},
      {"function FileMD5(const FileName: WideString; var Err: WideString): WideString;",
       Native([](W name, std::u16string& err) { return FileMD5(name, err); })},
      {"function IsCrcEqual(LocFilename: WideString; AFtpSend: TFtpSend; FtpFilename: WideString): boolean;",
       Native([](W local, TFTPSend* ftp, W remote) {
         if (!ftp) script::bind::NilObject();
         return IsCrcEqual(local, *ftp, remote);
       })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> ChecksumFunctions() { return Rows(); }

}  // namespace scriptlib
