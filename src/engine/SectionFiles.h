// Section files: one binary-XML file per section in the sections folder
// (name + ".cvsc", its backup ".cvsc_"), loaded into the task model and
// saved from it. The element and attribute names and value forms are shared
// with the product's other programs and are fixed; the layout is written
// down in SectionFiles.cpp beside the code that reads and writes it.
#pragma once

#include "engine/TaskModel.h"
#include "forall/XmlDocument.h"
#include "rtl/Clock.h"

#include <functional>

namespace engine {

// What a reader needs besides the element: the action types (statements are
// read only with them), the file's version, and the sections folder (for the
// compiled-code cache).
struct SectionReadContext {
  const TActionRegistry* registry = nullptr;
  AnsiString version;  // the file's; never empty (an absent one is the current)
  WideString sectionsDir;
  bool Current() const;
};

// Options of LoadAll and SaveSection.
struct SectionFileOptions {
  const TActionRegistry* registry = nullptr;
  // Let the loading change the folder: save an old section back in the
  // current version (compiled first) and tidy backups (a twin is deleted, a
  // lone one takes the file's name). The product does; the sections tool
  // only on request, so that reading a folder changes nothing in it.
  bool changeFiles = true;
  // Waits of the loader and of the writable check.
  rtl::Clock* clock = nullptr;
};

// The current task-file version as written into files.
AnsiString CurrentTaskFileVersion();

WideString SectionFileName(const WideString& folder, const WideString& sectionName);

// Loads the section files of a folder (sorted by name), then the backups
// that have no file of their own. A non-empty sectionName restricts the files
// to that section's; a non-empty taskHash restricts the tasks ("0": by exact
// taskName). A section file that cannot be read whole is reported and
// loads nothing (a damaged file with a whole backup loads from the backup);
// the other sections still load. Returns what was reported, one text per
// problem naming its file; each also goes to the general log.
std::vector<WideString> LoadAll(TcvqSectionList& list, const WideString& folder, const SectionFileOptions& options,
             const WideString& sectionName = {}, const WideString& taskName = {}, const AnsiString& taskHash = {});

// Writes, backs up, renames or deletes the section's file by its change
// state. False when the file could not be written; the section then keeps its
// change state. A section that is not Writable() (statements not read or not
// all read, or from a newer version's file) is never written over its file
// (false). A file that the section was not read from is kept aside
// (".kept") rather than overwritten; after loading from the backup, the
// backup stays.
bool SaveSection(TcvqSectionList& list, const WideString& folder, TcvqSection& section, bool embedCompiled,
                 const SectionFileOptions& options);

// A password as section files and generated scripts hold it ("ENC64").
WideString PasswordToFile(const WideString& plain);
WideString PasswordFromFile(const WideString& stored);

// ---- element readers and writers ---------------------------------------------
void LoadSectionFromXml(TcvqSection& section, const forall::XmlElement& root, const SectionReadContext& ctx,
                        const WideString& taskName, const AnsiString& taskHash);
void SaveSectionToXml(TcvqSection& section, forall::XmlElement& root, bool embedCompiled,
                      const SectionReadContext& ctx);
void LoadTaskFromXml(TcvqTask& task, const forall::XmlElement& element, const SectionReadContext& ctx);
void SaveTaskToXml(TcvqTask& task, forall::XmlElement& element, bool embedCompiled, const WideString& sectionsDir);
void LoadStatementChildrenFromXml(TcvqStatement& statement, const forall::XmlElement& element,
                                  const SectionReadContext& ctx);
void LoadStatementFromXml(TcvqStatement& statement, const forall::XmlElement& element, const SectionReadContext& ctx);
void SaveStatementChildrenToXml(const TcvqStatement& statement, forall::XmlElement& element);
void LoadActionFromXml(TcvqStatement& statement, const forall::XmlElement& element, const SectionReadContext& ctx);
void LoadRunByTimeFromXml(TRunByTime& schedule, const forall::XmlElement& element);
void SaveRunByTimeToXml(const TRunByTime& schedule, forall::XmlElement& element);

// How section files reach the task compiler (TaskCompiler.h installs it):
// compiling a whole section before an old file is written back, and one new
// or changed task (header built, cache written) while a section is saved.
// Without them an old section is never written back and saved tasks keep
// the compiled code they have.
struct SectionCompiler {
  std::function<bool(TcvqSection&, const TActionRegistry*, const WideString& sectionsDir)> CompileAll;
  std::function<bool(TcvqTask&, const TActionRegistry*, const WideString& sectionsDir)> CompileTask;
  // The compiled-code cache of a task (read on load, written on save when
  // not embedding); an empty hook keeps no cache.
  std::function<bool(TcvqTask&, const WideString& sectionsDir)> LoadBinCache;
  std::function<void(TcvqTask&, const WideString& sectionsDir)> SaveBinCache;
};
SectionCompiler& SectionCompilerHooks();

}  // namespace engine
