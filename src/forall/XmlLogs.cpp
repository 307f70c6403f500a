// The XML log writers.
#include "forall/XmlLogs.h"

#include "forall/FileRoutines.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "platform/FileLock.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace forall {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>";
constexpr std::string_view kGeneralClosing = "</CorvantaLog>";
constexpr std::string_view kTaskClosing = "</CorvantaTaskLog>";
// How far back from the end the closing tag is looked for when blanks
// follow it.
constexpr int64_t kTailWindow = 4096;
// How far back from a torn end the start of the last entry is looked for;
// past it the file is left as it is and the entry appended.
constexpr int64_t kTornEntryWindow = 16 << 20;
// How long a writer waits for a log another writer holds: writers that meet
// hold it for an entry's time each; one that keeps it longer has hung.
constexpr uint32_t kLockWaitMs = 1000;

struct LogKind {
  std::string header;
  std::string_view closing;
};

// Appends `text` as ISO-8859-1 attribute-value bytes (see the header).
void AppendValue(std::string& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'"': out += "&quot;"; continue;
      case u'&': out += "&amp;"; continue;
      case u'<': out += "&lt;"; continue;
      case u'>': out += "&gt;"; continue;
      case u'\t': out += "&#9;"; continue;
      case u'\n': out += "&#10;"; continue;
      case u'\r': out += "&#13;"; continue;
      default: break;
    }
    if (c < 0x20) {
      out += '?';
    } else if (c < 0x100) {
      out += char(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += "&#" + std::to_string(SurrogatesToCodePoint(c, text[i + 1])) + ";";
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '?';  // a lone surrogate names no character
    } else {
      out += "&#" + std::to_string(unsigned(c)) + ";";
    }
  }
}

// Bytes taken one character each, as the value entries carry UTF-8.
std::u16string BytesAsCharacters(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char b : bytes) out += char16_t(static_cast<unsigned char>(b));
  return out;
}

struct Attr {
  std::string_view name;
  std::u16string value;
};

std::string Entry(std::string_view element, std::initializer_list<Attr> attrs) {
  std::string out = "\r\n<";
  out += element;
  for (const Attr& a : attrs) {
    out += ' ';
    out += a.name;
    out += "=\"";
    AppendValue(out, a.value);
    out += '"';
  }
  out += "/>";
  return out;
}

std::u16string Now() { return LogTimeStamp(rtl::Now()); }

LogKind GeneralLog() { return {std::string(kDeclaration) + "<CorvantaLog>", kGeneralClosing}; }

LogKind TaskLog(const TaskLogSubject& task) {
  std::string header = std::string(kDeclaration) + "<CorvantaTaskLog Task=\"";
  AppendValue(header, task.TaskLogTaskName());
  header += '"';
  if (auto section = task.TaskLogSectionName()) {
    header += " Section=\"";
    AppendValue(header, *section);
    header += '"';
  }
  header += '>';
  return {header, kTaskClosing};
}

// Where the entry goes in an existing file of `size` bytes: the closing tag's
// offset when only blanks follow it, else the end (nothing is overwritten).
int64_t EntryOffset(int fd, int64_t size, std::string_view closing) {
  int64_t from = size > kTailWindow ? size - kTailWindow : 0;
  std::string tail(size_t(size - from), '\0');
  ssize_t got = ::pread(fd, tail.data(), tail.size(), off_t(from));
  if (got != ssize_t(tail.size())) return size;
  size_t end = tail.find_last_not_of(" \t\r\n");
  if (end == std::string::npos || end + 1 < closing.size()) return size;
  size_t tag = end + 1 - closing.size();
  if (std::string_view(tail).substr(tag, closing.size()) != closing) return size;
  return from + int64_t(tag);
}

// The bytes [from, from + length) of the file; empty when they cannot be read.
std::string ReadAt(int fd, int64_t from, int64_t length) {
  std::string bytes(size_t(length), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = rtl::RetryAfterSignal(
        [&] { return ::pread(fd, bytes.data() + done, bytes.size() - done, off_t(from + int64_t(done))); });
    if (n <= 0) return {};
    done += size_t(n);
  }
  return bytes;
}

// Where the entry goes in a file of `size` bytes that does not end with its
// closing tag: the cut of a torn log of ours, else the end.
int64_t TornEntryOffset(int fd, int64_t size, std::string_view closing) {
  std::string head = ReadAt(fd, 0, std::min<int64_t>(size, kTailWindow));
  int64_t tailAt = size > kTornEntryWindow ? size - kTornEntryWindow : 0;
  std::string tail = ReadAt(fd, tailAt, size - tailAt);
  if (head.empty() || tail.empty()) return size;
  int64_t cut = TornLogCut(head, tail, tailAt, closing);
  return cut < 0 ? size : cut;
}

std::atomic<rtl::Clock*>& WaitClock() {
  static std::atomic<rtl::Clock*> clock{&rtl::SystemClock()};
  return clock;
}

// Appends one entry to the log at `path` (a system path); false when it was
// dropped.
bool Append(const std::string& path, const LogKind& kind, const std::string& entry) {
  if (entry.empty()) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    rtl::UniqueFd file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.Valid() && errno == ENOENT) {
      // Entries may carry what tasks handle: the owner's to read only.
      file.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      // Made by another writer meanwhile: append to it instead.
      if (!file.Valid() && errno == EEXIST) continue;
    }
    if (!file.Valid()) return false;
    const int fd = file.Get();
    // Declared after the descriptor, so it is unlocked before it is closed.
    platform::FileLock lock;
    if (lock.LockOpenFile(fd, true, kLockWaitMs, *WaitClock()) != 0) return false;
    int64_t size = GetFileSize64(fd);
    if (size < 0) return false;
    int64_t at = size == 0 ? 0 : EntryOffset(fd, size, kind.closing);
    if (at == size && size > 0) at = TornEntryOffset(fd, size, kind.closing);
    std::string bytes = (size == 0 ? kind.header : std::string()) + entry + std::string(kind.closing);
    bool ok = rtl::WriteAllAt(fd, bytes, at);
    if (ok && at + int64_t(bytes.size()) < size) ok = ::ftruncate(fd, off_t(at + int64_t(bytes.size()))) == 0;
    if (!ok) {
      // Put a closing tag after the old entries, so a failed entry leaves
      // the log readable.
      if (::ftruncate(fd, off_t(at)) == 0 && at < size) rtl::WriteAllAt(fd, kind.closing, at);
    }
    return ok;
  }
  return false;
}

bool AppendWide(std::u16string_view path, const LogKind& kind, const std::string& entry) {
  std::string sysPath;
  if (!ToSysPath(path, sysPath)) return false;
  return Append(sysPath, kind, entry);
}

std::mutex& HookLock() {
  static std::mutex m;
  return m;
}
TaskLogShowHook& Hook() {
  static TaskLogShowHook hook;
  return hook;
}

void ShowTaskAgain(const TaskLogSubject& task) {
  TaskLogShowHook hook;
  {
    std::lock_guard<std::mutex> lock(HookLock());
    hook = Hook();
  }
  if (hook) hook(task);
}

}  // namespace

AnsiString XmlEscape(std::string_view text) {
  AnsiString out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

WideString LogTimeStamp(rtl::TDateTime time) {
  uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  rtl::DecodeDate(time, y, mo, d);
  rtl::DecodeTime(time, h, mi, s, ms);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2dT%.2d-%.2d-%.2d", y, mo, d, h, mi, s);
  return rtl::Utf8ToUtf16(buf);
}

std::function<void(const WideString&, const WideString&)> GeneralLogFileWriter() {
  return [](const WideString& subject, const WideString& description) {
    WriteLogEntry(kGeneralLogName, rtl::WideToAnsi(subject), rtl::WideToAnsi(description));
  };
}

std::string_view GeneralLogClosing() { return kGeneralClosing; }
std::string_view TaskLogClosing() { return kTaskClosing; }

int64_t TornLogCut(std::string_view head, std::string_view tail, int64_t tailAt, std::string_view closing) {
  // A log of ours: the declaration, then the root named by the closing tag.
  const std::string_view root = closing.substr(2, closing.size() - 3);
  const std::string start = std::string(kDeclaration) + "<" + std::string(root);
  if (head.substr(0, start.size()) != start || head.size() == start.size()) return -1;
  if (head[start.size()] != '>' && head[start.size()] != ' ') return -1;
  // Values hold no '>' (it is written "&gt;"), so the start tag ends at the
  // first one.
  size_t headerEnd = head.find('>', start.size());
  if (headerEnd == std::string_view::npos) return -1;
  const int64_t header = int64_t(headerEnd) + 1;
  // Every entry starts with a line break, which values never hold as such.
  size_t p = tail.rfind("\r\n<");
  if (p == std::string_view::npos || tailAt + int64_t(p) < header) return tailAt <= header ? header : -1;
  std::string_view entry = tail.substr(p);
  size_t keep = p;
  if (entry.substr(3, 1) == "/") {
    // A group's end tag on a line of its own.
    if (size_t e = entry.find('>'); e != std::string_view::npos) keep = p + e + 1;
  } else {
    size_t nameEnd = entry.find_first_of(" />", 3);
    std::string_view name = entry.substr(3, nameEnd == std::string_view::npos ? std::string_view::npos : nameEnd - 3);
    const std::string endTag = "</" + std::string(name) + ">";
    if (size_t e = entry.find(endTag); e != std::string_view::npos) {
      keep = p + e + endTag.size();
    } else if (name != "LNd") {
      // Entries are empty elements; a group ("LNd") holds children and is
      // whole only with its end tag.
      if (size_t e = entry.find("/>"); e != std::string_view::npos && entry.find('<', 3) > e) keep = p + e + 2;
    }
  }
  // A group whose children stand on lines of their own may still be open
  // at the cut: it goes whole, from the line it starts on, so the log
  // closes. Values hold no '<', so every one starts a tag.
  size_t openAt = std::string_view::npos;
  int depth = 0;
  for (size_t i = tail.find('<'); i < keep; i = tail.find('<', i + 1)) {
    std::string_view tag = tail.substr(i, std::min(tail.find('>', i), keep) - i);
    const bool opens = tag.substr(0, 4) == "<LNd" && (tag.size() == 4 || tag[4] == ' ') && tag.back() != '/';
    if (opens && depth++ == 0) openAt = i;
    // An end whose start lies before the window closes nothing seen here.
    if (tag == "</LNd" && depth > 0 && --depth == 0) openAt = std::string_view::npos;
  }
  if (openAt != std::string_view::npos) {
    keep = openAt >= 2 && tail.substr(openAt - 2, 2) == "\r\n" ? openAt - 2 : openAt;
    if (tailAt + int64_t(keep) < header) return header;
  }
  return tailAt + int64_t(keep);
}

int64_t GetFileSize64(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

void WriteLogEntry(std::u16string_view fileName, std::string_view subject, std::string_view description) {
  try {
    std::string entry = Entry("LogNode", {{"DtTm", Now()}, {"Sbj", rtl::AnsiToWide(subject)},
                                          {"Des", rtl::AnsiToWide(description)}});
    AppendWide(GetOwnDir() + WideString(fileName), GeneralLog(), entry);
  } catch (...) {
    // Logging never disturbs the caller (no data folder, no memory).
  }
}

void WriteLogEntryToFile(std::u16string_view path, std::string_view description) {
  try {
    AppendWide(path, GeneralLog(), Entry("LogNode", {{"DtTm", Now()}, {"Des", rtl::AnsiToWide(description)}}));
  } catch (...) {
  }
}

void WriteTaskLog(std::string_view description, const TaskLogSubject* task) {
  if (!task || task->DoNotLog()) return;
  try {
    std::string entry = Entry("LogNode", {{"DtTm", Now()}, {"Des", rtl::AnsiToWide(description)}});
    if (!AppendWide(task->TaskLogFileName(), TaskLog(*task), entry)) return;
  } catch (...) {
    return;
  }
  ShowTaskAgain(*task);
}

void WriteTaskLogValue(std::u16string_view value, std::u16string_view description, const TaskLogSubject* task) {
  if (!task || task->DoNotLog()) return;
  try {
    std::string entry = Entry("LogNd", {{"DtTm", Now()},
                                        {"Vl", BytesAsCharacters(WideToUtf8(value))},
                                        {"Des", BytesAsCharacters(WideToUtf8(description))},
                                        {"utf8", u"1"}});
    if (!AppendWide(task->TaskLogFileName(), TaskLog(*task), entry)) return;
  } catch (...) {
    return;
  }
  ShowTaskAgain(*task);
}

void SetLogWaitClock(rtl::Clock& clock) { WaitClock() = &clock; }

void SetTaskLogShowHook(TaskLogShowHook hook) {
  std::lock_guard<std::mutex> lock(HookLock());
  Hook() = std::move(hook);
}

}  // namespace forall
