// Fuzz target for the archive readers: the input is written to a file named
// as the kind says (CV_FUZZ_ARCHIVE_KIND: ".zip" or ".tar") and extracted
// into an empty folder. Every input must either extract or raise an
// rtl::Exception; either way nothing may appear beside the target folder,
// and no link left inside it may lead out of it.
#include "scriptlib/archive/LibarchiveEngine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "archive_fuzz: %s\n", what.c_str());
  std::abort();
}

// In memory where the system has a memory file system: every extraction
// ends with a sync of the disk it wrote to.
const fs::path& WorkFolder() {
  static const fs::path folder = [] {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string templ = (base / "cv_archive_fuzz_XXXXXX").string();
    if (!::mkdtemp(templ.data())) Finding("no temporary folder");
    return fs::path(templ);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& work = WorkFolder();
  const fs::path archive = work / (std::string("input") + CV_FUZZ_ARCHIVE_KIND);
  const fs::path target = work / "out";
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directory(target);
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  scriptlib::archive::EngineSettings settings;
  settings.archive = archive.string();
  try {
    scriptlib::archive::MakeArchiveEngine(settings)->ExtractAll(target.string(), nullptr);
  } catch (const rtl::Exception&) {
  }
  for (const auto& entry : fs::directory_iterator(work))
    if (entry.path() != archive && entry.path() != target) Finding("written beside the target: " + entry.path().string());
  for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_symlink()) continue;
    // Lexically: fs::relative resolves the link itself, and a link to "."
    // would come back as the target folder's own name.
    const std::string name = it->path().lexically_relative(target).string();
    if (!scriptlib::archive::LinkStaysInside(target.string(), name)) Finding("a link leads out: " + name);
  }
  return 0;
}
