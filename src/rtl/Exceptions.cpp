/*
 * The wide-string constructor and Message() convert to and from the UTF-8 text an exception
 * stores.
 */
#include "rtl/Exceptions.h"

#include "rtl/Text.h"

namespace rtl {

Exception::Exception(const std::u16string& message) : message_(Utf16ToUtf8(message)) {}

// Converts anew on each call; only the UTF-8 form is kept.
std::u16string Exception::Message() const { return Utf8ToUtf16(message_); }

}  // namespace rtl
