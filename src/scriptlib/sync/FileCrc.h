// The CRC-32 of files as the synchronisation uses it: the block CRC that
// transfers are verified with and the comparison of a local file with the
// server's CRC of its copy.
#pragma once

#include "rtl/Streams.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace scriptlib {

// The CRC-32 of the whole file, read in blocks of 2,048 bytes with writers
// refused. Raises EFOpenError when the file cannot be opened (it is no
// regular file, or the name holds a NUL) and EReadError when reading fails
// or ends short, or the file changes while it is read.
uint32_t FileCrc32Blocks(std::u16string_view fileName);

// What IsCrcEqual needs of an FTP client: one command and its reply.
class FtpCommandChannel {
 public:
  virtual ~FtpCommandChannel() = default;
  // Sends the command line (without CR LF); returns the reply code.
  virtual int FTPCommand(const std::string& command) = 0;
  // The text of the last reply, such as "250 1A2B3C4D".
  virtual std::string ResultString() const = 0;
  // The name as the client sends it to the server (its file-name encoding).
  virtual std::string EncodedFileName(std::u16string_view name) = 0;
};

// Whether the server's CRC-32 of ftpFileName ("XCRC") equals the local
// file's. A server that does not know the command (500, 501, 502, 504)
// cannot tell, and the files count as equal; any other answer, a broken
// connection included, gives False, the reason left in the client's
// result text. Raises EFOpenError when the local file cannot be opened
// and EConvertError when the reply carries no hexadecimal number.
bool IsCrcEqual(std::u16string_view localFileName, FtpCommandChannel& ftp, std::u16string_view ftpFileName);
// The same through the script's FTP client.
class TFTPSend;
bool IsCrcEqual(std::u16string_view localFileName, TFTPSend& ftp, std::u16string_view ftpFileName);

// The CRC-32s a server's copy of a local text file may have after a
// text-mode transfer: the network carries every line end as CR LF, which a
// server keeps or turns into LF, and a download from a server that keeps
// LF brings its bytes back as they are, mixed line ends too. Read as
// FileCrc32Blocks reads.
struct TextFileCrcs {
  uint32_t bytes;  // the file as it is
  uint32_t crlf;   // each LF not after a CR sent as CR LF
  uint32_t lf;     // that, each CR LF then kept as LF
};
TextFileCrcs TextFileCrc32s(std::u16string_view fileName);
// The synchronisation's check after a transfer: IsCrcEqual, and in text mode
// (the client's BinaryMode False) a server's CRC equal to any of the local
// file's TextFileCrcs.
bool IsTransferCrcEqual(std::u16string_view localFileName, TFTPSend& ftp, std::u16string_view ftpFileName);

// Reads the server's CRC text: hexadecimal digits in either case, at most
// eight significant ones; EConvertError otherwise.
uint32_t ParseServerCrc(std::string_view text);

}  // namespace scriptlib
