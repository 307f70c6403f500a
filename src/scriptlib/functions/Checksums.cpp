#include "scriptlib/functions/Checksums.h"
#include "scriptlib/net/FtpSend.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "rtl/Exceptions.h"
#include "rtl/InputFile.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>

namespace scriptlib {

namespace {

// The message a script sees for whatever stopped the work.
std::u16string MessageOf(const std::exception& e) {
  if (auto* rtlError = dynamic_cast<const rtl::Exception*>(&e)) return rtlError->Message();
  return rtl::Utf8ToUtf16(e.what());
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

// Both read the file as a whole: a read that fails or ends short, or a
// file changed meanwhile, is an error, and the result is then no checksum
// at all rather than one of whatever part was read.
uint32_t FileCRC32(std::u16string_view fileName, std::u16string& err) {
  err.clear();
  uLong crc = crc32(0L, Z_NULL, 0);
  try {
    rtl::InputFile::Open(fileName, rtl::fmShareDenyNone).ReadBlocks(32768, [&](const unsigned char* data, size_t count) {
      crc = crc32(crc, data, uInt(count));
    });
  } catch (const std::exception& e) {
    err = MessageOf(e);
    return 0;
  }
  return uint32_t(crc);
}

std::u16string FileMD5(std::u16string_view fileName, std::u16string& err) {
  err.clear();
  try {
    rtl::InputFile file = rtl::InputFile::Open(fileName, rtl::fmShareExclusive);
    std::unique_ptr<EVP_MD_CTX, MdContextFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
      throw rtl::Exception(std::string("MD5 is not available"));
    file.ReadBlocks(4096, [&](const unsigned char* data, size_t count) { EVP_DigestUpdate(ctx.get(), data, count); });
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return rtl::Utf8ToUtf16(UpperHex(digest, length));
  } catch (const std::exception& e) {
    err = MessageOf(e);
    return {};
  }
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
