// Base64 as the system uses it everywhere: the standard alphabet
// ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), "=" padding, no line breaks.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// Encodes bytes; the result is plain ASCII.
std::string Base64Encode(std::string_view bytes);

// Decodes to bytes. Every character outside the alphabet ("=", line breaks
// and spaces included) is skipped, so padding is optional and wrapped text
// decodes; a final group of 2 or 3 characters gives 1 or 2 bytes, a single
// leftover character gives nothing. Never fails.
std::string Base64Decode(std::string_view text);

}  // namespace rtl
