#include "scriptlib/sync/FileCrc.h"

#include "scriptlib/net/FtpSend.h"

#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/InputFile.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <functional>

namespace scriptlib {

namespace {

// Runs `each` over the file's blocks with writers refused; a read that
// failed part way must not pass for the end of a shorter file.
void ReadFileBlocks(std::u16string_view fileName, size_t blockSize,
                    const std::function<void(const unsigned char*, size_t)>& each) {
  rtl::InputFile::Open(fileName, rtl::fmShareDenyWrite).ReadBlocks(blockSize, each);
}

}  // namespace

uint32_t FileCrc32Blocks(std::u16string_view fileName) {
  uLong crc = crc32(0L, Z_NULL, 0);
  ReadFileBlocks(fileName, 2048, [&](const unsigned char* data, size_t count) { crc = crc32(crc, data, uInt(count)); });
  return uint32_t(crc);
}

TextFileCrcs TextFileCrc32s(std::u16string_view fileName) {
  uLong bytes = crc32(0L, Z_NULL, 0), crlf = bytes, lf = bytes;
  std::string crlfText, lfText;
  crlfText.reserve(2 * 65536);
  lfText.reserve(65536);
  unsigned char last = 0;  // the byte before this block, for a CR LF split between two
  bool heldCr = false;     // a CR of the LF form that waits for the byte after it
  ReadFileBlocks(fileName, 65536, [&](const unsigned char* data, size_t count) {
    bytes = crc32(bytes, data, uInt(count));
    crlfText.clear();
    lfText.clear();
    for (size_t i = 0; i < count; ++i) {
      const char c = char(data[i]);
      // As the client sends it.
      if (c == '\n' && last != '\r') crlfText += '\r';
      crlfText += c;
      last = data[i];
      // As a server that turns CR LF into LF keeps that.
      if (heldCr && c != '\n') lfText += '\r';
      heldCr = c == '\r';
      if (!heldCr) lfText += c;
    }
    crlf = crc32(crlf, reinterpret_cast<const Bytef*>(crlfText.data()), uInt(crlfText.size()));
    lf = crc32(lf, reinterpret_cast<const Bytef*>(lfText.data()), uInt(lfText.size()));
  });
  if (heldCr) lf = crc32(lf, reinterpret_cast<const Bytef*>("\r"), 1);
  return {uint32_t(bytes), uint32_t(crlf), uint32_t(lf)};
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

// Asks the server for its CRC of the file and compares it with what
// `matches` finds of the local file, which is read only when the server
// gave one. Raises EConvertError when the reply carries no hexadecimal
// number.
template <class Matches>
bool ServerCrcMatches(FtpCommandChannel& ftp, std::u16string_view ftpFileName, Matches matches) {
  const int code = ftp.FTPCommand("XCRC " + ftp.EncodedFileName(ftpFileName));
  // Only a server that does not know the command cannot tell; any other
  // answer, or none, is no proof that the files are equal.
  if (code == 500 || code == 501 || code == 502 || code == 504) return true;
  if (code != 250) return false;
  std::string reply = ftp.ResultString();
  size_t blank = reply.find(' ');
  std::string result = blank == std::string::npos ? std::string() : rtl::Trim(reply.substr(blank + 1));
  return matches(ParseServerCrc(result));
}

}  // namespace

bool IsCrcEqual(std::u16string_view localFileName, FtpCommandChannel& ftp, std::u16string_view ftpFileName) {
  return ServerCrcMatches(ftp, ftpFileName, [&](uint32_t serverCrc) { return serverCrc == FileCrc32Blocks(localFileName); });
}

bool IsCrcEqual(std::u16string_view localFileName, TFTPSend& ftp, std::u16string_view ftpFileName) {
  FtpSendChannel channel(ftp);
  return IsCrcEqual(localFileName, channel, ftpFileName);
}

bool IsTransferCrcEqual(std::u16string_view localFileName, TFTPSend& ftp, std::u16string_view ftpFileName) {
  if (ftp.BinaryMode) return IsCrcEqual(localFileName, ftp, ftpFileName);
  FtpSendChannel channel(ftp);
  return ServerCrcMatches(channel, ftpFileName, [&](uint32_t serverCrc) {
    const TextFileCrcs local = TextFileCrc32s(localFileName);
    return serverCrc == local.bytes || serverCrc == local.crlf || serverCrc == local.lf;
  });
}

}  // namespace scriptlib
