#include "scriptlib/sync/FileCrc.h"

#include "scriptlib/net/FtpSend.h"

#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <vector>

namespace scriptlib {

// Every block counts, the last short one too: stopping at the first short
// read would leave a file's tail out of its checksum.
void CrcOfStream(rtl::TStream& stream, size_t blockSize, uLong& crc) {
  std::vector<unsigned char> buffer(blockSize);
  for (;;) {
    int64_t got = stream.Read(buffer.data(), int64_t(buffer.size()));
    if (got <= 0) break;
    crc = crc32(crc, buffer.data(), uInt(got));
  }
}

uint32_t FileCrc32Blocks(std::u16string_view fileName) {
  // A name read from a folder keeps bytes that are not UTF-8; one that
  // stands for no file (a NUL in it) is never cut short into another.
  std::string sys;
  if (!rtl::ToSysFileName(fileName, sys))
    throw rtl::EFOpenError("Cannot open file \"" + rtl::Utf16ToUtf8(fileName) + "\". " +
                           rtl::SysErrorMessage(rtl::GetLastError()));
  rtl::TFileStream file(sys, rtl::fmOpenRead | rtl::fmShareDenyWrite);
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
  std::string EncodedFileName(std::u16string_view name) override { return ftp_.EncodedFileName(rtl::WideString(name)); }

 private:
  TFTPSend& ftp_;
};

}  // namespace

bool IsCrcEqual(std::u16string_view localFileName, FtpCommandChannel& ftp, std::u16string_view ftpFileName) {
  const int code = ftp.FTPCommand("XCRC " + ftp.EncodedFileName(ftpFileName));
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

}  // namespace scriptlib
