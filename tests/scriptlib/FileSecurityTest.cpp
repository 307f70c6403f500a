// Check: file security copy: named entries of an access ACL arrive with their
// rights and in order, a folder's default ACL goes along, a source without
// extended entries takes the target's extra ones away, links are refused,
// and an owner that cannot be given leaves owner-only rights.
#include "scriptlib/sync/FileSecurity.h"

#include "rtl/ErrorCodes.h"

#include "MissingTool.h"
#include "TempTree.h"

#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>

#include <string>

using namespace scriptlib;

namespace {

bool SetAcl(const std::string& path, acl_type_t type, const char* text) {
  acl_t acl = acl_from_text(text);
  if (!acl) return false;
  bool ok = acl_set_file(path.c_str(), type, acl) == 0;
  acl_free(acl);
  return ok;
}

std::string AclText(const std::string& path, acl_type_t type) {
  acl_t acl = acl_get_file(path.c_str(), type);
  if (!acl) return "error";
  std::string text;
  if (char* t = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS)) {
    text = t;
    acl_free(t);
  }
  acl_free(acl);
  return text;
}

}  // namespace

TEST(FileSecurity, NamedEntriesTravelWithTheirRightsInOrder) {
  TempTree t;
  t.Write("src.txt", "s");
  t.Write("dst.txt", "d");
  if (!SetAcl(t.Path("src.txt"), ACL_TYPE_ACCESS, "u::rw-,u:1:r--,u:2:rw-,g::r--,g:3:r--,m::rw-,o::---"))
    CV_MISSING_TOOL("this file system keeps no ACLs");
  EXPECT_EQ(CopyFileSecurity(t.W("src.txt"), t.W("dst.txt")), 0u);
  EXPECT_EQ(AclText(t.Path("dst.txt"), ACL_TYPE_ACCESS), AclText(t.Path("src.txt"), ACL_TYPE_ACCESS));
  EXPECT_EQ(AclText(t.Path("dst.txt"), ACL_TYPE_ACCESS), "u::rw-,u:1:r--,u:2:rw-,g::r--,g:3:r--,m::rw-,o::---");

  // Back again from a file with the mode bits alone: the extra entries go.
  t.Write("plain.txt", "p");
  ::chmod(t.Path("plain.txt").c_str(), 0604);
  EXPECT_EQ(CopyFileSecurity(t.W("plain.txt"), t.W("dst.txt")), 0u);
  EXPECT_EQ(AclText(t.Path("dst.txt"), ACL_TYPE_ACCESS), "u::rw-,g::---,o::r--");
}

TEST(FileSecurity, AFolderKeepsItsDefaultEntries) {
  TempTree t;
  t.Dir("src");
  t.Dir("dst");
  if (!SetAcl(t.Path("src"), ACL_TYPE_DEFAULT, "u::rwx,u:7:r-x,g::r-x,m::r-x,o::---"))
    CV_MISSING_TOOL("this file system keeps no ACLs");
  SetAcl(t.Path("dst"), ACL_TYPE_DEFAULT, "u::rwx,u:9:rwx,g::---,m::rwx,o::---");
  EXPECT_EQ(CopyFileSecurity(t.W("src"), t.W("dst")), 0u);
  EXPECT_EQ(AclText(t.Path("dst"), ACL_TYPE_DEFAULT), "u::rwx,u:7:r-x,g::r-x,m::r-x,o::---");
  // None at the source: none at the target.
  t.Dir("bare");
  EXPECT_EQ(CopyFileSecurity(t.W("bare"), t.W("dst")), 0u);
  EXPECT_EQ(AclText(t.Path("dst"), ACL_TYPE_DEFAULT), "");
}

TEST(FileSecurity, LinksAndMissingFilesAreRefused) {
  TempTree t;
  t.Write("real.txt", "r");
  fs::create_symlink(t.Path("real.txt"), t.Path("link.txt"));
  EXPECT_EQ(CopyFileSecurity(t.W("link.txt"), t.W("real.txt")), rtl::ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(CopyFileSecurity(t.W("real.txt"), t.W("link.txt")), rtl::ERROR_CANT_RESOLVE_FILENAME);
  EXPECT_EQ(CopyFileSecurity(t.W("gone.txt"), t.W("real.txt")), rtl::ERROR_FILE_NOT_FOUND);
}

TEST(FileSecurity, AnOwnerThatCannotBeGivenLeavesOwnerOnlyRights) {
  TempTree t;
  t.Write("theirs.txt", "t");
  ::chmod(t.Path("theirs.txt").c_str(), 0664);
  t.Dir("mine");
  ::chown(t.Path("mine").c_str(), kNobody, kNobody);
  RUN_AS_NON_ROOT(result, [&] {
    std::string target = t.Path("mine/copy.txt");
    int fd = ::open(target.c_str(), O_CREAT | O_WRONLY, 0666);
    int src = ::open(t.Path("theirs.txt").c_str(), O_RDONLY);
    if (fd < 0 || src < 0) return 1;
    uint32_t code = CopyFileSecurityFd(src, fd);
    return code == rtl::ERROR_ACCESS_DENIED || code == rtl::ErrnoToWinError(EPERM) ? 0 : 2;
  });
  ASSERT_EQ(result, 0);
  EXPECT_EQ(t.Mode("mine/copy.txt"), 0600u);
}
