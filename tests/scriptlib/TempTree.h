// A temporary folder tree for the synchronisation tests: files written by
// relative path, read back, timed to the nanosecond, and removed with
// everything in it (rights restored first) when the test ends. AsNonRoot
// runs a body as an unprivileged user, in a child process when the tests
// run as root, since root reads and writes past any mode bit.
#pragma once

#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

struct TempTree {
  fs::path root;

  TempTree() {
    std::string templ = (fs::temp_directory_path() / "cv_sync_XXXXXX").string();
    root = ::mkdtemp(templ.data());
    ::chmod(root.c_str(), 0755);
  }
  ~TempTree() {
    // Folders made unreadable by a test are opened up again so they go too.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    ::chmod(root.c_str(), 0755);
    fs::remove_all(root, ec);
  }

  std::string Path(const std::string& rel) const { return (root / rel).string(); }
  std::u16string W(const std::string& rel) const { return rtl::Utf8ToUtf16(Path(rel)); }

  void Write(const std::string& rel, const std::string& content) const {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << content;
  }
  void Dir(const std::string& rel) const { fs::create_directories(Path(rel)); }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& rel) const {
    struct stat st{};
    return ::lstat(Path(rel).c_str(), &st) == 0;
  }
  void SetMTime(const std::string& rel, time_t sec, long nsec) const {
    timespec t[2] = {{sec, nsec}, {sec, nsec}};
    ::utimensat(AT_FDCWD, Path(rel).c_str(), t, AT_SYMLINK_NOFOLLOW);
  }
  timespec MTime(const std::string& rel) const {
    struct stat st{};
    ::lstat(Path(rel).c_str(), &st);
    return st.st_mtim;
  }
  mode_t Mode(const std::string& rel) const {
    struct stat st{};
    ::lstat(Path(rel).c_str(), &st);
    return st.st_mode & 07777;
  }
  // Every entry below sub (relative to it, folders with a trailing "/") with
  // its content; a link shows as "-> target".
  std::map<std::string, std::string> Listing(const std::string& sub) const {
    std::map<std::string, std::string> out;
    fs::path base = root / sub;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(base, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::string rel = it->path().lexically_relative(base).string();
      if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
      else if (it->is_directory()) out[rel + "/"] = "";
      else out[rel] = Read(it->path().lexically_relative(root).string());
    }
    return out;
  }
  void ChownAll(uid_t uid) const {
    ::lchown(root.c_str(), uid, uid);
    for (auto& e : fs::recursive_directory_iterator(root)) ::lchown(e.path().c_str(), uid, uid);
  }
};

// Runs body as an unprivileged user and returns its result (a child's exit
// code under root). Skips the test when no such user can be taken on.
inline int AsNonRoot(const std::function<int()>& body, bool* skipped) {
  *skipped = false;
  if (::geteuid() != 0) return body();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(77);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == 77) *skipped = true;
  return WEXITSTATUS(status);
}

#define RUN_AS_NON_ROOT(result, body)                                          \
  bool skipped_ = false;                                                       \
  int result = AsNonRoot(body, &skipped_);                                     \
  if (skipped_) GTEST_SKIP() << "cannot take on an unprivileged user id here"
