// Section file layout (element and attribute names are shared with the
// product's other programs; the tables of attributes are in SectionReaders.cpp
// and SectionWriters.cpp, in write order):
//
//   <Corvanta Version="<task-file version>" SectionName="...">
//     <Task Name=... GUID=... Enabled=... ... RunType=... <run-type and event
//           attributes> AskVars=... RemeberVarsVals=...>
//       <RunByTime> <rsn Cron=... Simple=.../> ... </RunByTime>   rtByTime only
//       <VarFields> <WF .../> ... </VarFields>                   when there are fields
//       <StrVals> <Str0 Vl=.../> ... </StrVals>                  always
//       <Action Name Plugin Num Checked Descr>
//         <Type Name="TInputRec"/> <Field Name Type Var/>...
//         <Type Name="TResultRec"/> <Field Name Type/>...        (no "Success")
//       </Action>
//       <Statement Checked Descr Kind=IF|TEXTLOOP|ELSE|WHILE ...> children </Statement>
//     </Task>
//   </Corvanta>
//
// Files older than the current version hold older forms of a few attributes;
// SectionReaders.cpp reads those too, by the version rules of SectionUpgrade.h.
#include "engine/SectionFiles.h"

#include "engine/SectionUpgrade.h"
#include "engine/SectionXml.h"
#include "forall/BinaryXml.h"
#include "forall/FileRoutines.h"
#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"
#include "forall/Utf8Conv.h"
#include "platform/PollWait.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

namespace engine {

using namespace sectionxml;

// ---- context ---------------------------------------------------------------------------------

AnsiString CurrentTaskFileVersion() { return forall::TaskFileVersion; }

bool SectionReadContext::Current() const { return version == CurrentTaskFileVersion(); }

SectionCompiler& SectionCompilerHooks() {
  static SectionCompiler hooks;
  return hooks;
}

WideString SectionFileName(const WideString& folder, const WideString& sectionName) {
  return forall::AddTrailingSlash(folder) + forall::RemoveInvalidFileChars(sectionName) + u".cvsc";
}

// ---- files ---------------------------------------------------------------------------------------

namespace {

bool OpenableReadWrite(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Waits as long as for any file another program holds for an existing file
// to become writable, clearing its read-only bit first.
bool MakeWritable(const WideString& file, rtl::Clock& clock) {
  std::string path;
  if (!forall::ToSysPath(file, path)) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  if (OpenableReadWrite(path)) return true;
  ::chmod(path.c_str(), st.st_mode | S_IWUSR);
  return platform::Retry([&] { return OpenableReadWrite(path) ? 1 : 0; }, platform::kFileRetryTries,
                         platform::kFileRetryDelayMs, clock) == platform::PollOutcome::Ready;
}

WideString BaseName(const WideString& entry) {
  size_t dot = entry.rfind(u'.');
  return dot == WideString::npos ? entry : entry.substr(0, dot);
}

WideString Extension(const WideString& entry) {
  size_t dot = entry.rfind(u'.');
  return dot == WideString::npos ? WideString() : entry.substr(dot);
}

// The document's root when the file loads and is a section file; null
// otherwise, with the reason in `why`.
XmlElement* LoadSectionDocument(forall::XmlDocument& doc, const WideString& path, rtl::Clock& clock, WideString& why) {
  try {
    if (!forall::LoadXmlDocument(doc, path, clock)) {
      why = u"it cannot be read";
      return nullptr;
    }
  } catch (const std::exception& e) {
    why = Wide(e.what());
    return nullptr;
  }
  XmlElement* root = doc.DocumentElement();
  if (!root || root->Name() != u"Corvanta") {
    why = u"it is not a section file";
    return nullptr;
  }
  return root;
}

// Moves a file that is about to be replaced, but was never read into the
// section that replaces it, to a free name beside it ("A.cvsc.kept",
// "A.cvsc.kept1", ...), which no loading lists. False when none was free or
// the rename failed: then nothing may be written over it.
bool KeepCopy(const WideString& file) {
  for (int n = 0; n < 1000; ++n) {
    WideString copy = file + u".kept" + (n ? rtl::IntToStrW(n) : WideString());
    if (Exists(copy)) continue;
    if (!RenameFile(file, copy)) return false;
    forall::WriteGeneralLogEntry(u"Sections", u"The file " + file + u" was kept as " + copy);
    return true;
  }
  return false;
}

}  // namespace

std::vector<WideString> LoadAll(TcvqSectionList& list, const WideString& folder, const SectionFileOptions& options,
                                const WideString& sectionName, const WideString& taskName,
                                const AnsiString& taskHash) {
  rtl::Clock& clock = options.clock ? *options.clock : rtl::SystemClock();
  WideString dir = forall::AddTrailingSlash(folder);
  std::vector<WideString> problems;
  auto report = [&](const WideString& text) {
    problems.push_back(text);
    forall::WriteGeneralLogEntry(u"Sections", text);
  };
  std::unordered_set<WideString> names;
  for (int i = 0; i < list.Count(); ++i) names.insert(list.Section(i)->Name);

  for (const char16_t* ext : {u".cvsc", u".cvsc_"}) {
    rtl::TWideStringList entries;
    forall::BuildFileList(dir + (sectionName.empty() ? WideString(u"*") : sectionName) + ext, forall::faAnyFile,
                          &entries);
    std::vector<WideString> sorted;
    for (int i = 0; i < entries.Count(); ++i) sorted.push_back(entries.Strings(i));
    std::sort(sorted.begin(), sorted.end());
    for (const WideString& entry : sorted) {
      WideString extension = Extension(entry), base = BaseName(entry);
      WideString file = dir + base + u".cvsc", backup = file + u"_";
      if (extension == u".cvsc_" && Exists(file)) continue;
      if (extension != u".cvsc" && extension != u".cvsc_") continue;

      forall::XmlDocument doc;
      WideString why;
      XmlElement* root = LoadSectionDocument(doc, dir + entry, clock, why);
      bool fromBackup = false;
      if (!root && extension == u".cvsc" && Exists(backup)) {
        // A damaged file whose backup is whole: the backup holds the section.
        WideString backupWhy;
        root = LoadSectionDocument(doc, backup, clock, backupWhy);
        fromBackup = root != nullptr;
        report(u"Section file " + entry + u" is damaged (" + why + u"); " +
               (fromBackup ? u"its backup was loaded" : u"its backup is damaged too (" + backupWhy + u")"));
      } else if (!root) {
        report(u"Section file " + entry + u" was not loaded: " + why);
      }
      if (!root) continue;

      SectionReadContext ctx;
      ctx.registry = options.registry;
      ctx.sectionsDir = dir;
      ctx.version = AttrA(*root, u"Version");
      if (ctx.version.empty()) ctx.version = CurrentTaskFileVersion();

      TcvqSection& section = list.AddSection(false);
      section.Name = base;
      section.FileName = base;
      section.LoadedFromBackup = fromBackup;
      try {
        LoadSectionFromXml(section, *root, ctx, taskName, taskHash);
      } catch (const std::exception& e) {
        // Only this section is lost to the loading, and none of it stays.
        list.Remove(&section);
        report(u"Section file " + entry + u" was not loaded: " + Wide(e.what()));
        continue;
      }
      if (section.Name != base && names.count(section.Name)) section.Name = base;
      names.insert(section.Name);
      for (int i = 0; i < section.TaskCount(); ++i) section.Task(i)->SetName(section.Task(i)->Name);
      for (const WideString& error : section.ReadErrors) report(u"Section file " + entry + u", " + error);

      if (options.changeFiles && !fromBackup && Exists(backup)) {
        if (Exists(file))
          DeleteIfExists(backup);
        else
          RenameFile(backup, file);
      }

      if (!ctx.Current()) {
        section.FromNewerVersion = !VersionAtMost(ctx.version, CurrentTaskFileVersion());
        if (!section.Writable() || !options.changeFiles || !taskHash.empty()) continue;
        // A section named otherwise than its file is written under its name,
        // never over another section's file.
        WideString target = SectionFileName(dir, section.Name);
        if (target != file && Exists(target)) continue;
        const auto& compileAll = SectionCompilerHooks().CompileAll;
        if (compileAll && compileAll(section, options.registry, dir)) {
          section.ResetState(csChanged);
          SaveSection(list, dir, section, false, options);
        }
      }
    }
  }
  return problems;
}

bool SaveSection(TcvqSectionList& list, const WideString& folder, TcvqSection& section, bool embedCompiled,
                 const SectionFileOptions& options) {
  rtl::Clock& clock = options.clock ? *options.clock : rtl::SystemClock();
  if (section.Name == u"Tasks" && section.TaskCount() == 0) section.SetState(csDeleted);
  uint8_t state = section.State();
  if ((state == csNew || state == csChanged) && !section.Writable()) return false;

  WideString dir = forall::AddTrailingSlash(folder);
  WideString file = SectionFileName(dir, section.Name);
  WideString old = section.FileName.empty() ? WideString() : SectionFileName(dir, section.FileName);
  if (old == file) old.clear();
  WideString backup = file + u"_";
  // The file a renamed section came from may be another section's by now
  // (one of the list is named so, or was read from it): it is left alone.
  auto othersFile = [&](const WideString& path) {
    for (int i = 0; i < list.Count(); ++i) {
      const TcvqSection* other = list.Section(i);
      if (other == &section) continue;
      if (SectionFileName(dir, other->Name) == path ||
          (!other->FileName.empty() && SectionFileName(dir, other->FileName) == path))
        return true;
    }
    return false;
  };

  bool ok = true;
  auto write = [&]() {
    if (!MakeWritable(file, clock)) return false;
    forall::XmlDocument doc = forall::XmlDocument::Create(u"Corvanta");
    XmlElement& root = *doc.DocumentElement();
    root.SetAttr(u"Version", Wide(CurrentTaskFileVersion()));
    SectionReadContext ctx;
    ctx.registry = options.registry;
    ctx.sectionsDir = dir;
    ctx.version = CurrentTaskFileVersion();
    SaveSectionToXml(section, root, embedCompiled, ctx);
    forall::SaveXmlToFile(doc, file, 0, 0600);  // passwords inside: the owner's alone
    return true;
  };
  switch (state) {
    case csNew:
      // A file of that name that this section was never read from (a
      // damaged one, or another section's) is kept aside, not overwritten.
      ok = (!Exists(file) || KeepCopy(file)) && write();
      break;
    case csChanged:
      if (!old.empty() && Exists(old) && !othersFile(old)) {
        // The renamed section's old bytes become the backup of its new file
        // when that file has none to give.
        if (!Exists(file)) {
          DeleteIfExists(backup);
          RenameFile(old, backup);
        } else {
          DeleteIfExists(old);
        }
        DeleteIfExists(old + u"_");  // the renamed section's backup goes with it
      }
      if (section.LoadedFromBackup) {
        // The section was read from its backup because its file is damaged:
        // the backup stays, the damaged file is kept aside.
        if (Exists(file) && !KeepCopy(file)) {
          ok = false;
          break;
        }
      } else if (Exists(file)) {
        DeleteIfExists(backup);
        if (!RenameFile(file, backup)) {
          ok = false;  // never written over without its backup
          break;
        }
      }
      ok = write();
      if (ok) section.LoadedFromBackup = false;
      break;
    case csDeleted:
      DeleteIfExists(file);
      DeleteIfExists(backup);
      if (!old.empty()) {
        DeleteIfExists(old);
        DeleteIfExists(old + u"_");
      }
      break;
    default: break;
  }
  if (ok) {
    section.ResetState(csUnchanged);
    section.FileName = section.Name;
  }
  return ok;
}

}  // namespace engine
