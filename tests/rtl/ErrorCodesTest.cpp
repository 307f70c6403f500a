// Check: errno values map to the Windows codes and English texts the system reports, the last error is per thread, and RaiseLastOSError builds the system's message.
#include "rtl/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

using namespace rtl;

struct ErrnoCase {
  int err;
  unsigned code;
  const char* text;
};

// Several errnos share one code: EACCES, EPERM and EISDIR all give ERROR_ACCESS_DENIED, and
// EWOULDBLOCK and ETXTBSY give ERROR_SHARING_VIOLATION. The mapping is many-to-one, so a code
// cannot be turned back into a single errno. The row for 0 shows that "no error" maps to
// ERROR_SUCCESS and has its own text.
TEST(ErrorCodes, ErrnoMapsToTheCodeAndTextTheSystemReports) {
  const ErrnoCase cases[] = {
      {0, ERROR_SUCCESS, "The operation completed successfully."},
      {ENOENT, ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ENOTDIR, ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {EACCES, ERROR_ACCESS_DENIED, "Access is denied."},
      {EPERM, ERROR_ACCESS_DENIED, "Access is denied."},
      {EISDIR, ERROR_ACCESS_DENIED, "Access is denied."},
      {EBADF, ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
      {ENODEV, ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
      {EROFS, ERROR_WRITE_PROTECT, "The media is write protected."},
      {ENOMEDIUM, ERROR_NOT_READY, "The device is not ready."},
      {EWOULDBLOCK, ERROR_SHARING_VIOLATION,
       "The process cannot access the file because it is being used by another process."},
      {ETXTBSY, ERROR_SHARING_VIOLATION,
       "The process cannot access the file because it is being used by another process."},
      {ENOLCK, ERROR_LOCK_VIOLATION,
       "The process cannot access the file because another process has locked a portion of the file."},
      {EEXIST, ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
      {EINVAL, ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
      {EPIPE, ERROR_BROKEN_PIPE, "The pipe has been ended."},
      {ENOSPC, ERROR_DISK_FULL, "There is not enough space on the disk."},
      {EILSEQ, ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
      {ETIMEDOUT, ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
      {ECANCELED, ERROR_CANCELLED, "The operation was canceled by the user."},
      {EXDEV, ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
      {EIO, ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
  };
  for (const auto& c : cases) {
    // The trace prints the errno of the row being checked, so a failure inside the loop names its
    // row.
    SCOPED_TRACE(c.err);
    EXPECT_EQ(ErrnoToWinError(c.err), c.code);
    // The text is looked up from the expected code, not from the mapped one, so a wrong mapping
    // and a wrong text fail as separate checks.
    EXPECT_EQ(SysErrorMessage(c.code), c.text);
  }
}

TEST(ErrorCodes, CodesWithoutAnErrnoStillHaveTheirTexts) {
  const std::pair<unsigned, const char*> cases[] = {
      {ERROR_NO_MORE_FILES, "There are no more files."},
      {ERROR_FILE_EXISTS, "The file exists."},
      {ERROR_HANDLE_DISK_FULL, "The disk is full."},
      {ERROR_DIRECTORY, "The directory name is invalid."},
      {ERROR_NOT_READY, "The device is not ready."},
  };
  // None of these codes appears as a mapping target in the table above, yet each must still have a
  // text. ERROR_NOT_READY is also reached through ENOMEDIUM.
  for (const auto& [code, text] : cases) EXPECT_EQ(SysErrorMessage(code), text) << code;
  // The numbers are fixed: scripts compare against them.
  EXPECT_EQ(ERROR_SHARING_VIOLATION, 32u);
  EXPECT_EQ(ERROR_ALREADY_EXISTS, 183u);
  EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, 206u);
  EXPECT_EQ(ERROR_CANCELLED, 1223u);
  EXPECT_EQ(ERROR_TIMEOUT, 1460u);
}

TEST(ErrorCodes, EveryErrnoLandsOnACodeWithAText) {
  // Whatever errno a call leaves, the message built from it is never blank.
  for (int err = 1; err < 134; ++err) {
    // Every errno from 1 through 133 must map to a nonzero code, so a failed call is never
    // reported as success.
    unsigned code = ErrnoToWinError(err);
    EXPECT_NE(code, ERROR_SUCCESS) << err;
    EXPECT_FALSE(SysErrorMessage(code).empty()) << err << " -> " << code;
  }
}

TEST(ErrorCodes, UnknownCodeHasNoText) {
  // An unknown code gives the empty string. An unknown errno falls back to ERROR_GEN_FAILURE,
  // which does have a text, and that fallback is what keeps the loop above from finding a blank
  // message.
  EXPECT_EQ(SysErrorMessage(12345), "");
  EXPECT_EQ(ErrnoToWinError(100000), ERROR_GEN_FAILURE);
}

TEST(ErrorCodes, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // It starts at a value other than ERROR_SUCCESS, so the check after the join shows that the
  // thread really read its own last error.
  unsigned seenInOther = 99;
  std::thread t([&] {
    seenInOther = GetLastError();
    SetLastError(ERROR_DISK_FULL);
  });
  // The join comes before any read of seenInOther, and the thread's SetLastError(ERROR_DISK_FULL)
  // must not show up in this thread afterwards.
  t.join();
  EXPECT_EQ(seenInOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ErrorCodes, RaiseLastOSErrorBuildsTheSystemMessage) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  try {
    // Given a call name and a path, it throws EOSCallError. The message holds only the code and
    // the system text, and the call and path are kept as separate fields. ClassName still reports
    // "EOSError".
    RaiseLastOSError("open", "/tmp/x.ini");
    FAIL() << "no exception";
  } catch (const EOSCallError& e) {
    EXPECT_STREQ(e.what(), "System Error.  Code: 2.\r\nThe system cannot find the file specified.");
    EXPECT_EQ(e.ErrorCode(), 2u);
    EXPECT_STREQ(e.ClassName(), "EOSError");
    EXPECT_EQ(e.Call(), "open");
    EXPECT_EQ(e.Path(), "/tmp/x.ini");
  }

  // With last error zero there is no system text, so the exception carries the generic message and
  // code 0, and it can still be caught as the base EOSError.
  SetLastError(ERROR_SUCCESS);
  try {
    RaiseLastOSError();
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_STREQ(e.what(), "A call to an OS function failed");
    EXPECT_EQ(e.ErrorCode(), 0u);
  }
}

}  // namespace
