// Points XDG_RUNTIME_DIR at a fresh private folder for one scope, so the
// named objects and messengers of a test never meet those of other tests
// running on the machine at the same time, and removes it afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class ScopedRuntimeDir {
 public:
  ScopedRuntimeDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "cv_rt_XXXXXX").string();
    if (::mkdtemp(templ.data())) dir_ = templ;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~ScopedRuntimeDir() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
  ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

  const std::string& Path() const { return dir_; }
  // The named-objects folder inside it.
  std::string Objects() const { return dir_ + "/corvanta"; }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};
