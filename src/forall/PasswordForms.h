// Password and blob text forms: the "ENC64" form in which task passwords and
// the values of PASSWORD action inputs are stored and handed between the
// product's programs, and the compressed blob that carries compiled task
// code. The product's other programs read and write both, so both are fixed
// byte for byte.
//
// "ENC64" is an obfuscation, not encryption: anyone holding the scramble key
// (the same in every program) reads it back. Files holding it are to be
// readable by their owner only.
//
// ENC64 form of a wide text T:
//   "ENC64" + Base64( scramble( "UTF8" + Base64( UTF-8 of T ) ) )
// where the UTF-8 encodes every UTF-16 code unit by itself in 1 to 3 bytes
// (a surrogate pair becomes two three-byte sequences). A text that does not
// start with "ENC64" is the legacy form: the scrambled bytes themselves.
//
// Scrambling. N is the scramble key read as a decimal integer, or 13 when it
// is no number or not within 1..255 (the product's key "853" is not, so N is
// 13). A byte b becomes (b + N) mod 256, but a sum of exactly 256 becomes 15,
// so no zero byte is made; unscrambling maps 15 to 256 - N and any other b to
// (b - N) mod 256. The input is a zero-terminated string: a zero byte ends it.
//
// Compressed blob of bytes D:
//   offset 0   14 bytes  "CorvantaStream" (not checked when read)
//   offset 14   4 bytes  length of D, little-endian signed 32-bit
//   offset 18   rest     D as a zlib stream (RFC 1950) at the default level
#pragma once

#include "rtl/Exceptions.h"

#include <string>
#include <string_view>

namespace forall {

// The scramble key: the setting CORVANTA_SCRAMBLE_KEY from the environment,
// else the product's "853". Programs that exchange ENC64 texts must share it.
std::string ScrambleKey();
// The byte shift N the key gives.
int ScrambleShift(std::string_view key);

std::u16string Compr(std::u16string_view text);
// Never fails on ordinary text: a text of neither form comes back
// unscrambled byte by byte. A text scrambled twice is unscrambled twice.
std::u16string DeCompr(std::u16string_view text);

RTL_EXCEPTION_CLASS(EZDecompressionError, rtl::Exception)

std::string CompressData(std::string_view data);
// The original bytes. A blob shorter than its header, a negative length, a
// damaged stream or one that yields fewer bytes than the length field says
// raises EZDecompressionError; output grows only as the stream really
// inflates, so a forged length allocates nothing ahead.
std::string DecompressData(std::string_view blob);

}  // namespace forall
