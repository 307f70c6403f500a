#include "rtl/ErrorCodes.h"

#include <array>
#include <cerrno>

namespace rtl {

namespace {

// One row per Windows code the system reports: its English text and the
// errno values that mean it on Linux (0 ends the list). An errno appears in
// at most one row; a code may have no errno at all (the system reports it
// itself, e.g. ERROR_NO_MORE_FILES at the end of a listing).
//
// Choices where Linux and Windows do not line up one to one:
// - EEXIST is ERROR_ALREADY_EXISTS, the code of folder creation and rename;
//   ERROR_FILE_EXISTS belongs to creating a new file and is set by its caller.
// - ENOTDIR (a path component is a file) is ERROR_PATH_NOT_FOUND, as Windows
//   reports for such a path; EISDIR (a folder opened as a file) is
//   ERROR_ACCESS_DENIED, as Windows reports it.
// - EWOULDBLOCK/EAGAIN comes from our share-mode locks (flock LOCK_NB), so it
//   is ERROR_SHARING_VIOLATION.
struct WinErrorRow {
  unsigned code;
  const char* text;
  std::array<int, 4> errnos;
};

constexpr WinErrorRow kWinErrors[] = {
    {ERROR_SUCCESS, "The operation completed successfully.", {}},
    {ERROR_INVALID_FUNCTION, "Incorrect function.", {ENOTTY}},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.", {ENOENT}},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.", {ENOTDIR}},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file.", {EMFILE, ENFILE}},
    {ERROR_ACCESS_DENIED, "Access is denied.", {EACCES, EPERM, EISDIR}},
    {ERROR_INVALID_HANDLE, "The handle is invalid.", {EBADF}},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command.", {ENOMEM}},
    {ERROR_INVALID_DATA, "The data is invalid.", {}},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified.", {ENODEV}},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive.", {EXDEV}},
    {ERROR_NO_MORE_FILES, "There are no more files.", {}},
    {ERROR_WRITE_PROTECT, "The media is write protected.", {EROFS}},
    {ERROR_NOT_READY, "The device is not ready.", {ENOMEDIUM, ENXIO}},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.", {EIO}},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process.",
     {EWOULDBLOCK, ETXTBSY}},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file.",
     {EDEADLK, ENOLCK}},
    {ERROR_HANDLE_EOF, "Reached the end of the file.", {}},
    {ERROR_HANDLE_DISK_FULL, "The disk is full.", {}},
    {ERROR_NOT_SUPPORTED, "The request is not supported.", {EOPNOTSUPP}},
    {ERROR_BAD_NETPATH, "The network path was not found.", {}},
    {ERROR_FILE_EXISTS, "The file exists.", {}},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.", {EINVAL}},
    {ERROR_BROKEN_PIPE, "The pipe has been ended.", {EPIPE}},
    {ERROR_DISK_FULL, "There is not enough space on the disk.", {ENOSPC, EDQUOT}},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system.", {ENOSYS}},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.", {ERANGE}},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect.", {EILSEQ}},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty.", {ENOTEMPTY}},
    {ERROR_BUSY, "The requested resource is in use.", {EBUSY}},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.", {EEXIST}},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long.", {ENAMETOOLONG}},
    {ERROR_FILE_TOO_LARGE, "The file size exceeds the limit allowed and cannot be saved.", {EFBIG}},
    {ERROR_WAIT_TIMEOUT, "The wait operation timed out.", {}},
    {ERROR_DIRECTORY, "The directory name is invalid.", {}},
    {ERROR_OPERATION_ABORTED,
     "The I/O operation has been aborted because of either a thread exit or an application request.", {EINTR}},
    {ERROR_MORE_DATA, "More data is available.", {}},
    {ERROR_NOACCESS, "Invalid access to memory location.", {EFAULT}},
    {ERROR_BADDB, "The configuration registry database is corrupt.", {}},
    {ERROR_BADKEY, "The configuration registry key is invalid.", {}},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion.", {}},
    {ERROR_CANCELLED, "The operation was canceled by the user.", {ECANCELED}},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client.", {}},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired.", {ETIMEDOUT}},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system.", {ELOOP}},
};

thread_local unsigned tLastError = ERROR_SUCCESS;

}  // namespace

unsigned ErrnoToWinError(int err) {
  if (err == 0) return ERROR_SUCCESS;
  for (const auto& row : kWinErrors)
    for (int e : row.errnos) {
      if (e == 0) break;
      if (e == err) return row.code;
    }
  return ERROR_GEN_FAILURE;
}

std::string SysErrorMessage(unsigned code) {
  for (const auto& row : kWinErrors)
    if (row.code == code) return row.text;
  return {};
}

unsigned GetLastError() { return tLastError; }

void SetLastError(unsigned code) { tLastError = code; }

void RaiseLastOSError(std::string_view call, std::string_view path) {
  unsigned code = GetLastError();
  std::string message = code != ERROR_SUCCESS
                            ? "System Error.  Code: " + std::to_string(code) + ".\r\n" + SysErrorMessage(code)
                            : std::string("A call to an OS function failed");
  throw EOSCallError(std::move(message), code, std::string(call), std::string(path));
}

}  // namespace rtl
