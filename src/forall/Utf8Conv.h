// The system's own UTF-8 converters and the fold hash of 8-bit strings.
//
// Unlike rtl's general converters these follow the product's rules exactly
// (6-byte UTF-8 forms are read and written), because the product's other
// programs exchange text made by them. Two faults of the original rules are
// mended: a lone surrogate becomes U+FFFD instead of vanishing, and a decoded
// value above U+10FFFF (which no surrogate pair can carry) becomes U+FFFD
// instead of an invalid pair. Neither converter reads past the end of its input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace forall {

std::string WideToUtf8(std::u16string_view s);
std::u16string Utf8ToWide(std::string_view s);
// (high - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000.
uint32_t SurrogatesToCodePoint(char16_t high, char16_t low);

// h := h * 2 + byte for every byte, in 32-bit arithmetic with wrap-around.
// Task hashes, messaging-name suffixes and form hashes are made with it.
int32_t StringHash(std::string_view s);

}  // namespace forall
