/*
 * Builds ProcessEntry records from /proc: ReadProcess names a process by its executable link, else
 * its first argument, else the kernel's short name, and ListProcesses runs it over every numeric
 * /proc entry; ProcessExists and SharesRuntimeFolder read a single process's stat and environ
 * files.
 */
#include "platform/ProcessList.h"

#include "rtl/FolderListing.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {

namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadFirstLine(const std::string& path, char end) {
  std::ifstream in(path, std::ios::binary);
  std::string s;
  std::getline(in, s, end);
  return s;
}

std::string ExePath(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[4096];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  // readlink adds no NUL and cuts at the buffer size, so a result that fills the buffer may be cut
  // and counts as unreadable.
  if (n <= 0 || size_t(n) >= sizeof buf) return {};
  std::string path(buf, size_t(n));
  // A replaced executable is shown with this suffix; the name is still its own.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

}  // namespace

bool ReadProcess(pid_t pid, ProcessEntry& p) {
  p = ProcessEntry{};
  p.pid = pid;
  p.exePath = ExePath(pid);
  if (!p.exePath.empty()) {
    p.name = BaseName(p.exePath);
  } else {
    // cmdline separates arguments with NULs, so the text up to the first NUL is the first
    // argument.
    std::string arg0 = ReadFirstLine("/proc/" + std::to_string(pid) + "/cmdline", '\0');
    p.name = arg0.empty() ? ReadFirstLine("/proc/" + std::to_string(pid) + "/comm", '\n') : BaseName(arg0);
  }
  return !p.name.empty();  // empty: gone meanwhile, or never there
}

bool ListProcesses(std::vector<ProcessEntry>& out) {
  out.clear();
  std::vector<rtl::FolderEntry> entries;
  if (rtl::ListFolder("/proc", entries) != 0) return false;
  for (const rtl::FolderEntry& e : entries) {
    char* end = nullptr;
    long pid = std::strtol(e.sysName.c_str(), &end, 10);
    // Entries such as "self" stop the parse on a letter and are skipped, as is 0.
    if (*end != '\0' || pid <= 0) continue;
    ProcessEntry p;
    if (ReadProcess(pid_t(pid), p)) out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return true;
}

bool ProcessExists(pid_t pid) {
  if (pid <= 0) return false;
  std::string stat = ReadFirstLine("/proc/" + std::to_string(pid) + "/stat", '\n');
  if (stat.empty()) return false;
  size_t close = stat.rfind(')');
  // The state letter follows ") " after the command name; rfind copes with a name that itself
  // holds ')', as in "42 (a) b) S 1".
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool SharesRuntimeFolder(pid_t pid) {
  static const std::string kKey = "XDG_RUNTIME_DIR=";
  const char* own = std::getenv("XDG_RUNTIME_DIR");
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return false;
  std::string entry;
  while (std::getline(in, entry, '\0')) {
    // The first XDG_RUNTIME_DIR entry decides; set there but unset here counts as different.
    if (entry.compare(0, kKey.size(), kKey) == 0) return own && entry.substr(kKey.size()) == own;
  }
  return own == nullptr;
}

}  // namespace platform
