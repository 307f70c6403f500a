// Operating-system errors as the system reports them: Windows error codes
// with their English texts. Linux calls fail with an errno; the one table in
// ErrorCodes.cpp turns it into the code scripts and messages expect, and the
// per-thread "last error" carries it from the failing call to whoever reports
// it (GetLastError, RaiseLastOSError, SysErrorMessage).
#pragma once

#include "rtl/Exceptions.h"

#include <string>
#include <string_view>

namespace rtl {

// ---- the codes the system reports (their numbers are fixed) -----------------
constexpr unsigned ERROR_SUCCESS = 0;
constexpr unsigned ERROR_INVALID_FUNCTION = 1;
constexpr unsigned ERROR_FILE_NOT_FOUND = 2;
constexpr unsigned ERROR_PATH_NOT_FOUND = 3;
constexpr unsigned ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr unsigned ERROR_ACCESS_DENIED = 5;
constexpr unsigned ERROR_INVALID_HANDLE = 6;
constexpr unsigned ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr unsigned ERROR_INVALID_DATA = 13;
constexpr unsigned ERROR_INVALID_DRIVE = 15;
constexpr unsigned ERROR_NOT_SAME_DEVICE = 17;
constexpr unsigned ERROR_NO_MORE_FILES = 18;
constexpr unsigned ERROR_WRITE_PROTECT = 19;
constexpr unsigned ERROR_NOT_READY = 21;
constexpr unsigned ERROR_GEN_FAILURE = 31;
constexpr unsigned ERROR_SHARING_VIOLATION = 32;
constexpr unsigned ERROR_LOCK_VIOLATION = 33;
constexpr unsigned ERROR_HANDLE_EOF = 38;
constexpr unsigned ERROR_HANDLE_DISK_FULL = 39;
constexpr unsigned ERROR_NOT_SUPPORTED = 50;
constexpr unsigned ERROR_BAD_NETPATH = 53;
constexpr unsigned ERROR_FILE_EXISTS = 80;
constexpr unsigned ERROR_INVALID_PARAMETER = 87;
constexpr unsigned ERROR_BROKEN_PIPE = 109;
constexpr unsigned ERROR_DISK_FULL = 112;
constexpr unsigned ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr unsigned ERROR_INSUFFICIENT_BUFFER = 122;
constexpr unsigned ERROR_INVALID_NAME = 123;
constexpr unsigned ERROR_DIR_NOT_EMPTY = 145;
constexpr unsigned ERROR_BUSY = 170;
constexpr unsigned ERROR_ALREADY_EXISTS = 183;
constexpr unsigned ERROR_FILENAME_EXCED_RANGE = 206;
constexpr unsigned ERROR_FILE_TOO_LARGE = 223;
constexpr unsigned ERROR_WAIT_TIMEOUT = 258;
constexpr unsigned ERROR_DIRECTORY = 267;
constexpr unsigned ERROR_OPERATION_ABORTED = 995;
constexpr unsigned ERROR_MORE_DATA = 234;
constexpr unsigned ERROR_NOACCESS = 998;
constexpr unsigned ERROR_BADDB = 1009;
constexpr unsigned ERROR_BADKEY = 1010;
constexpr unsigned ERROR_KEY_DELETED = 1018;
constexpr unsigned ERROR_CANCELLED = 1223;
constexpr unsigned ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr unsigned ERROR_TIMEOUT = 1460;
constexpr unsigned ERROR_CANT_RESOLVE_FILENAME = 1921;

// The Windows code for an errno value; 0 gives ERROR_SUCCESS, an errno the
// table does not know gives ERROR_GEN_FAILURE.
unsigned ErrnoToWinError(int err);

// The system's English text for a code (UTF-8), with its closing period;
// the empty text for a code the table does not know, as the system gives.
std::string SysErrorMessage(unsigned code);

// The calling thread's last error (a Windows code).
unsigned GetLastError();
void SetLastError(unsigned code);

// EOSError as RaiseLastOSError throws it. The message is the system's own;
// the failing call and path ride along for the log and change nothing a
// script sees (ClassName stays "EOSError").
class EOSCallError : public EOSError {
 public:
  EOSCallError(std::string messageUtf8, unsigned errorCode, std::string call, std::string path)
      : EOSError(std::move(messageUtf8), errorCode), call_(std::move(call)), path_(std::move(path)) {}
  const std::string& Call() const { return call_; }
  const std::string& Path() const { return path_; }

 private:
  std::string call_;
  std::string path_;
};

// Throws EOSCallError for the calling thread's last error:
// "System Error.  Code: %d.\r\n%s", or "A call to an OS function failed"
// when the last error is 0.
[[noreturn]] void RaiseLastOSError(std::string_view call = {}, std::string_view path = {});

}  // namespace rtl
