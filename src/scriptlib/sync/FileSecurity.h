// File security copy: gives a copied file or a newly created folder the
// access rights and ownership of its source.
//
// Where the system keeps a discretionary access list, an owner and a primary
// group per file, this one keeps the POSIX access ACL (the mode bits being
// its minimal form), a default ACL on folders, and the owning user and
// group. All of them travel by number, not by name: a name can map to
// another account on the same machine only by accident.
//
// The rule every routine here keeps: the target never ends with looser
// rights than its source. When the owning user or group cannot be copied
// (only a privileged process may give a file away), the source's rights
// would fall to other people, so the target keeps its owner's rights alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace scriptlib {

// Both descriptors are open files or folders; the target's rights are
// replaced. 0 on success, else the Windows code of the first failure (also
// set as the thread's last error). A failure leaves the target no looser
// than owner-only.
uint32_t CopyFileSecurityFd(int sourceFd, int targetFd);
// The same with the source's status already at hand.
uint32_t CopyFileSecurityFd(int sourceFd, const struct stat& source, int targetFd);

// The same by path. Symbolic links are not followed: a link as source or
// target fails with ERROR_CANT_RESOLVE_FILENAME.
uint32_t CopyFileSecurity(std::u16string_view source, std::u16string_view target);

}  // namespace scriptlib
