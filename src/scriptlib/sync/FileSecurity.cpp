#include "scriptlib/sync/FileSecurity.h"

#include "rtl/FileSystem.h"
#include "rtl/ErrorCodes.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace scriptlib {

namespace {

// An ACL call on a file system that keeps no ACLs: the mode bits are then
// the whole of the file's rights.
bool AclsUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

uint32_t Fail(int err) {
  uint32_t code = rtl::ErrnoToWinError(err);
  rtl::SetLastError(code);
  return code;
}

// The default ACL has no descriptor form; the descriptor's own entry in
// /proc names the same open folder without another look-up by path.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Owner-only rights and no extended entries: what a target keeps when its
// source's rights cannot be carried over as they are.
void Tighten(int targetFd, mode_t sourceMode) {
  mode_t mode = sourceMode & S_IRWXU;
  ::fchmod(targetFd, mode);
  if (acl_t minimal = acl_from_mode(mode)) {
    acl_set_fd(targetFd, minimal);
    acl_free(minimal);
  }
}

constexpr const char* kAccessAclName = "system.posix_acl_access";

int CopyAccessAcl(int sourceFd, int targetFd) {
  // Most files have no extended entries: their mode, already copied, is all
  // of their rights, and the target loses what its folder's default ACL
  // gave it. Two calls instead of reading and writing a whole ACL.
  if (::fgetxattr(sourceFd, kAccessAclName, nullptr, 0) < 0) {
    if (errno == ENODATA) {
      if (::fremovexattr(targetFd, kAccessAclName) == 0 || errno == ENODATA) return 0;
      return AclsUnsupported(errno) ? 0 : errno;
    }
    if (AclsUnsupported(errno)) return 0;
  }
  acl_t acl = acl_get_fd(sourceFd);
  if (!acl) return AclsUnsupported(errno) ? 0 : errno;
  int err = acl_set_fd(targetFd, acl) == 0 ? 0 : errno;
  acl_free(acl);
  return AclsUnsupported(err) ? 0 : err;
}

// A folder's default ACL decides the rights of what is later created in it.
int CopyDefaultAcl(int sourceFd, int targetFd) {
  acl_t acl = acl_get_file(FdPath(sourceFd).c_str(), ACL_TYPE_DEFAULT);
  if (!acl) return AclsUnsupported(errno) ? 0 : errno;
  int err = 0;
  std::string target = FdPath(targetFd);
  if (acl_entries(acl) > 0) {
    if (acl_set_file(target.c_str(), ACL_TYPE_DEFAULT, acl) != 0) err = errno;
  } else if (acl_delete_def_file(target.c_str()) != 0) {
    err = errno;
  }
  acl_free(acl);
  return AclsUnsupported(err) ? 0 : err;
}

}  // namespace

uint32_t CopyFileSecurityFd(int sourceFd, int targetFd) {
  struct stat src{};
  if (::fstat(sourceFd, &src) != 0) return Fail(errno);
  return CopyFileSecurityFd(sourceFd, src, targetFd);
}

uint32_t CopyFileSecurityFd(int sourceFd, const struct stat& src, int targetFd) {
  struct stat dst{};
  if (::fstat(targetFd, &dst) != 0) return Fail(errno);

  // Ownership first: changing it clears the set-id bits the mode then puts back.
  if (dst.st_uid != src.st_uid || dst.st_gid != src.st_gid) {
    if (::fchown(targetFd, src.st_uid, src.st_gid) != 0) ::fchown(targetFd, uid_t(-1), src.st_gid);
    if (::fstat(targetFd, &dst) != 0) return Fail(errno);
  }
  if (dst.st_uid != src.st_uid || dst.st_gid != src.st_gid) {
    // Group and other rights meant for the source's owner and group would
    // now reach other people; set-id bits would run as someone else.
    Tighten(targetFd, src.st_mode);
    return Fail(EPERM);
  }

  int err = ::fchmod(targetFd, src.st_mode & 07777) == 0 ? 0 : errno;
  if (err == 0) err = CopyAccessAcl(sourceFd, targetFd);
  if (err == 0 && S_ISDIR(src.st_mode) && S_ISDIR(dst.st_mode)) err = CopyDefaultAcl(sourceFd, targetFd);
  if (err != 0) {
    Tighten(targetFd, src.st_mode);
    return Fail(err);
  }
  rtl::SetLastError(rtl::ERROR_SUCCESS);
  return 0;
}

uint32_t CopyFileSecurity(std::u16string_view source, std::u16string_view target) {
  std::string src, dst;
  if (!rtl::ToSysPath(source, src) || !rtl::ToSysPath(target, dst)) return rtl::GetLastError();
  int sourceFd = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (sourceFd < 0) {
    if (errno != ELOOP) return Fail(errno);
    rtl::SetLastError(rtl::ERROR_CANT_RESOLVE_FILENAME);
    return rtl::ERROR_CANT_RESOLVE_FILENAME;
  }
  int targetFd = ::open(dst.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (targetFd < 0) {
    int err = errno;
    ::close(sourceFd);
    if (err == ELOOP) {
      rtl::SetLastError(rtl::ERROR_CANT_RESOLVE_FILENAME);
      return rtl::ERROR_CANT_RESOLVE_FILENAME;
    }
    return Fail(err);
  }
  uint32_t result = CopyFileSecurityFd(sourceFd, targetFd);
  ::close(targetFd);
  ::close(sourceFd);
  return result;
}

}  // namespace scriptlib
