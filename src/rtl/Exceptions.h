// The exception family of the run-time library. Shared routines throw these
// with the system's English texts; boundaries (script functions, Qt slots,
// main()) catch them once and translate.
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  // The message is UTF-8; Message() gives it as a wide string.
  explicit Exception(std::string messageUtf8) : message_(std::move(messageUtf8)) {}
  explicit Exception(const std::u16string& message);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& MessageUtf8() const { return message_; }
  std::u16string Message() const;
  // The Delphi class name ("Exception", "EConvertError", ...), used where a
  // script sees the exception.
  virtual const char* ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

// Declares an exception class with its Delphi class name. Base may be
// qualified by its namespace.
#define RTL_EXCEPTION_CLASS(Name, Base)                                          \
  class Name : public Base {                                                     \
   public:                                                                       \
    explicit Name(std::string messageUtf8) : Base(std::move(messageUtf8)) {}     \
    explicit Name(const std::u16string& message) : Base(message) {}              \
    const char* ClassName() const override { return #Name; }                     \
  };

RTL_EXCEPTION_CLASS(EConvertError, Exception)
RTL_EXCEPTION_CLASS(EStreamError, Exception)
RTL_EXCEPTION_CLASS(EReadError, EStreamError)
RTL_EXCEPTION_CLASS(EWriteError, EStreamError)
RTL_EXCEPTION_CLASS(EFOpenError, EStreamError)
RTL_EXCEPTION_CLASS(EFCreateError, EStreamError)
RTL_EXCEPTION_CLASS(EInOutError, Exception)
RTL_EXCEPTION_CLASS(EListError, Exception)
RTL_EXCEPTION_CLASS(EStringListError, Exception)
RTL_EXCEPTION_CLASS(EVariantError, Exception)
RTL_EXCEPTION_CLASS(EIniFileException, Exception)
RTL_EXCEPTION_CLASS(EAbort, Exception)

// An operating-system error: keeps the Windows error code the system reports
// (see ErrorCodes.h) next to its text.
class EOSError : public Exception {
 public:
  EOSError(std::string messageUtf8, unsigned errorCode) : Exception(std::move(messageUtf8)), errorCode_(errorCode) {}
  const char* ClassName() const override { return "EOSError"; }
  unsigned ErrorCode() const { return errorCode_; }

 private:
  unsigned errorCode_;
};

}  // namespace rtl
