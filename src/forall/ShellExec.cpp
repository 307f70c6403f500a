/*
 * Carries out shell-style execute requests on a POSIX system. Execute strips quotes, expands
 * "%NAME%" from the environment and converts the target to a system path. It then either starts an
 * executable directly, with its parameters split by SplitCommandLine, or hands the target to
 * xdg-open. Every start goes through Spawn, which launches the child in its own session and either
 * moves it into the caller's TStartedProcess or lets it go. Failures pass through one lambda that
 * sets the last error and logs through the writer set by SetShellExecLogWriter, or else to the
 * general log.
 */
#include "forall/ShellExec.h"

#include "forall/FileRoutines.h"
#include "forall/XmlLogs.h"
#include "rtl/ErrorCodes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace forall {

namespace {

// A function-local static, so the writer exists on first use, whichever of the two calls comes
// first.
TLogEntryWriter& LogWriter() {
  static TLogEntryWriter writer;
  return writer;
}

void WriteLog(const WideString& subject, const WideString& description) {
  if (const auto& writer = LogWriter()) {
    writer(subject, description);
    return;
  }
  // With no writer set, the entry goes to the general log with subject and description converted
  // to ANSI.
  WriteLogEntry(kGeneralLogName, rtl::WideToAnsi(subject), rtl::WideToAnsi(description));
}

// "%NAME%" replaced from the environment; an unknown name stays as written,
// and its closing "%" may open the next one, as the system expands.
WideString ExpandEnvironment(std::u16string_view s) {
  WideString r;
  size_t i = 0;
  while (i < s.size()) {
    // A "%" with no later "%" is copied as a plain character, and so is "%%" (close right after
    // it): "100%%" keeps both signs.
    size_t close = s[i] == u'%' ? s.find(u'%', i + 1) : std::u16string_view::npos;
    if (close == std::u16string_view::npos || close == i + 1) {
      r += s[i++];
      continue;
    }
    std::u16string_view name = s.substr(i + 1, close - i - 1);
    std::string sysName;
    const char* value = ToSysPath(name, sysName) ? std::getenv(sysName.c_str()) : nullptr;
    if (value) {
      r += rtl::Utf8ToUtf16(value);
      i = close + 1;
    } else {
      // An unknown name keeps "%NAME" and stops on the closing "%". For example, "%X%PATH%" with X
      // unset gives "%X" and then expands "%PATH%".
      r += s.substr(i, close - i);
      i = close;
    }
  }
  return r;
}

// "scheme:" with a scheme of two or more characters (one would be a drive).
bool LooksLikeUrl(std::u16string_view s) {
  size_t colon = s.find(u':');
  // colon < 2 rejects a leading ":" and a one-letter scheme such as the drive in "C:/x";
  // "mailto:a" passes.
  if (colon == std::u16string_view::npos || colon < 2) return false;
  auto alpha = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (!alpha(s[0])) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!alpha(s[i]) && !(s[i] >= u'0' && s[i] <= u'9') && s[i] != u'+' && s[i] != u'-' && s[i] != u'.') return false;
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st{};
  // S_ISREG keeps directories out, since they also carry the execute bit, which is used for
  // searching them.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts program with args (args[0] is its name) in folder (none: ours),
// in a session of its own so that it outlives us like a program the shell
// started. Returns 0 or the errno of the failure. With keep the caller gets
// the process; otherwise the reaper collects it.
int Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
          bool searchPath, platform::Child* keep = nullptr) {
  platform::ChildSpec spec;
  spec.program = program;
  spec.args = args;
  spec.searchPath = searchPath;
  spec.folder = folder;
  spec.input = platform::ChildInput::Inherit;
  spec.output = platform::ChildOutput::Inherit;
  spec.group = platform::ChildGroup::Session;
  platform::Child child;
  // Start's nonzero result is returned unchanged; the child is moved into keep only after a
  // successful start.
  if (int rc = child.Start(spec)) return rc;
  if (keep) *keep = std::move(child);
  return 0;
}

}  // namespace

void SetShellExecLogWriter(TLogEntryWriter writer) { LogWriter() = std::move(writer); }

std::vector<WideString> SplitCommandLine(std::u16string_view line) {
  std::vector<WideString> args;
  WideString current;
  bool inArgument = false, quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    char16_t c = line[i];
    if ((c == u' ' || c == u'\t') && !quoted) {
      if (inArgument) args.push_back(std::move(current));
      // current is cleared after the move because a moved-from string is valid but in an
      // unspecified state.
      current.clear();
      inArgument = false;
      ++i;
      continue;
    }
    // This is set before the character is examined, so a bare pair of quotes still yields one
    // empty argument.
    inArgument = true;
    if (c == u'\\') {
      size_t run = 0;
      while (i + run < line.size() && line[i + run] == u'\\') ++run;
      i += run;
      if (i < line.size() && line[i] == u'"') {
        // With four backslashes and a quote, two backslashes are kept and the quote is left for
        // the quote branch. With three, one backslash and a literal quote are taken here.
        current.append(run / 2, u'\\');
        if (run % 2 == 1) {
          current += u'"';
          ++i;
        }
      } else {
        current.append(run, u'\\');
      }
    } else if (c == u'"') {
      // Inside quotes a doubled quote is one literal quote and quoting goes on; elsewhere a quote
      // only toggles quoting.
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        current += u'"';
        i += 2;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      current += c;
      ++i;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

namespace {

// ShellExecExW's work; with started the process is handed over (see
// ShellExecStart), and a program starts in startDir when one is given.
bool Execute(std::u16string_view file, std::u16string_view parameters, std::u16string_view verb,
             std::u16string_view startDir, TStartedProcess* started) {
  if (file.empty()) return false;
  std::u16string_view bare = file;
  // Only one quote at each end is removed: "\"a b\"" becomes "a b".
  if (!bare.empty() && bare.front() == u'"') bare.remove_prefix(1);
  if (!bare.empty() && bare.back() == u'"') bare.remove_suffix(1);
  size_t slash = bare.find_last_of(u'/');
  // folder keeps its trailing "/" and is empty when there is no "/"; fileName is used only in the
  // log text.
  std::u16string_view folder = slash == std::u16string_view::npos ? std::u16string_view() : bare.substr(0, slash + 1);
  std::u16string_view fileName = bare.substr(folder.size());

  // The lambda returns false, so each failure can end with "return fail(code)".
  auto fail = [&](unsigned code) {
    rtl::SetLastError(code);
    WriteLog(u"ShellExecExW error", rtl::Utf8ToUtf16(rtl::SysErrorMessage(code)) + u" " + WideString(file) +
                                        u" params " + WideString(parameters) + u" filename=" + WideString(fileName) +
                                        u" dir=" + WideString(folder));
    return false;
  };

  const WideString lowerVerb = rtl::AsciiLowerCase(verb);
  const bool open = lowerVerb.empty() || lowerVerb == u"open";
  const WideString target = ExpandEnvironment(bare);
  // Without startDir the file's own folder becomes the working folder; either one is expanded
  // before conversion.
  std::string sysTarget, sysFolder;
  if (target.empty() || !ToSysPath(target, sysTarget) ||
      !ToSysPath(ExpandEnvironment(startDir.empty() ? folder : startDir), sysFolder))
    return fail(rtl::ERROR_INVALID_NAME);
  platform::Child* keep = started ? &started->child : nullptr;

  std::string path = sysTarget;
  // A name without "/" is looked up in PATH; when it is not found there, it stays relative to the
  // current folder.
  if (sysTarget.find('/') == std::string::npos) {
    std::string found = platform::ProgramInPath(sysTarget);
    if (!found.empty()) path = found;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing target fails unless it has the form "scheme:". Even then, only the open verb hands
    // it on to xdg-open, which is itself found through PATH.
    if (!LooksLikeUrl(target)) return fail(rtl::ErrnoToWinError(errno));
    if (!open) return fail(rtl::ERROR_NOT_SUPPORTED);
    if (started) started->viaOpener = true;
    // The expanded text (sysTarget) is passed rather than path, and no working folder is given.
    int rc = Spawn("xdg-open", {"xdg-open", sysTarget}, {}, true, keep);
    return rc == 0 ? true : fail(rtl::ErrnoToWinError(rc));
  }

  if (IsExecutableFile(path)) {
    if (!open) return fail(rtl::ERROR_NOT_SUPPORTED);
    // A NUL would silently cut an argument short.
    if (parameters.find(u'\0') != std::u16string_view::npos) return fail(rtl::ERROR_INVALID_PARAMETER);
    // args[0] is the resolved path. No shell takes part, so the parameters are only split and
    // never expanded.
    std::vector<std::string> args{path};
    for (const auto& a : SplitCommandLine(parameters)) args.push_back(rtl::Utf16ToUtf8(a));
    int rc = Spawn(path, args, sysFolder, false, keep);
    return rc == 0 ? true : fail(rtl::ErrnoToWinError(rc));
  }

  // This point is reached only for existing non-executable files and folders. "explore" is allowed
  // only for a folder, and every other verb except open fails.
  if (!open && !(lowerVerb == u"explore" && S_ISDIR(st.st_mode))) return fail(rtl::ERROR_NOT_SUPPORTED);
  if (started) started->viaOpener = true;
  int rc = Spawn("xdg-open", {"xdg-open", path}, sysFolder, true, keep);
  return rc == 0 ? true : fail(rtl::ErrnoToWinError(rc));
}

}  // namespace

bool ShellExecExW(std::u16string_view file, std::u16string_view parameters, std::u16string_view verb, int showCmd) {
  return Execute(file, parameters, verb, {}, nullptr);
}

bool ShellExecStart(std::u16string_view file, std::u16string_view parameters, std::u16string_view startDir,
                    TStartedProcess& started) {
  // Reset first so that a failed start leaves no child and viaOpener false.
  started = {};
  return Execute(file, parameters, u"open", startDir, &started);
}

}  // namespace forall
