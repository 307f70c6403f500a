// The class library's ini-file classes for scripts: TCustomIniFile, whose
// typed reads and writes are built on the text of a value; TIniFile, which
// works on the file itself (each write is saved at once, each read sees what
// is on disk now); and TMemIniFile, which holds the file in memory until
// UpdateFile. The file rules are those of rtl::IniFile.
#pragma once

#include "classes/ClassesUnit.h"
#include "rtl/IniFile.h"
#include "rtl/StringList.h"
#include "script/Engine.h"
#include "script/ImportTable.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace scriptimport {

using IniText = std::u16string_view;

class TCustomIniFile : public classes::TObject {
  CV_ABSTRACT_CLASS(TCustomIniFile, classes::TObject)
 public:
  // Every constructor of the family ends here, with the file the object
  // serves (8-bit text, as scripts pass it).
  virtual void Open(const std::string& fileName) { fileName_ = fileName; }
  const std::string& FileName() const { return fileName_; }

  virtual rtl::WideString ReadString(IniText section, IniText ident, IniText def) = 0;
  virtual void WriteString(IniText section, IniText ident, IniText value) = 0;
  // Each replaces the list's content.
  virtual void ReadSection(IniText section, rtl::TWideStringList& keys) = 0;
  virtual void ReadSections(rtl::TWideStringList& sections) = 0;
  virtual void ReadSectionValues(IniText section, rtl::TWideStringList& lines) = 0;
  virtual void EraseSection(IniText section) = 0;
  virtual void DeleteKey(IniText section, IniText ident) = 0;
  virtual void UpdateFile() = 0;

  // A section counts when it holds a key.
  bool SectionExists(IniText section);
  bool ValueExists(IniText section, IniText ident);

  // Stored as text: integers in decimal ("$" or "0x" hexadecimal read too),
  // Booleans as "1" and "0", numbers and dates in the shared format
  // settings. A text that does not read as the type gives the default.
  virtual int32_t ReadInteger(IniText section, IniText ident, int32_t def);
  virtual void WriteInteger(IniText section, IniText ident, int32_t value);
  virtual bool ReadBool(IniText section, IniText ident, bool def);
  virtual void WriteBool(IniText section, IniText ident, bool value);
  virtual double ReadDate(IniText section, IniText name, double def);
  virtual double ReadDateTime(IniText section, IniText name, double def);
  virtual double ReadFloat(IniText section, IniText name, double def);
  virtual double ReadTime(IniText section, IniText name, double def);
  virtual void WriteDate(IniText section, IniText name, double value);
  virtual void WriteDateTime(IniText section, IniText name, double value);
  virtual void WriteFloat(IniText section, IniText name, double value);
  virtual void WriteTime(IniText section, IniText name, double value);

 private:
  std::string fileName_;
};

// The file itself. Writing a file that cannot be written raises
// EIniFileException "Unable to write to <file>" and keeps nothing of the
// change; a file that exists but cannot be read raises EFOpenError. The
// file is parsed again only when it changed on disk. Each write holds the
// lock of "<file>.lock" beside it (platform/FileLock.h) from reading the
// file to replacing it, so writers in other processes lose nothing.
class TIniFile : public TCustomIniFile {
  CV_CLASS(TIniFile, TCustomIniFile)
 public:
  rtl::WideString ReadString(IniText section, IniText ident, IniText def) override;
  void WriteString(IniText section, IniText ident, IniText value) override;
  void ReadSection(IniText section, rtl::TWideStringList& keys) override;
  void ReadSections(rtl::TWideStringList& sections) override;
  void ReadSectionValues(IniText section, rtl::TWideStringList& lines) override;
  void EraseSection(IniText section) override;
  void DeleteKey(IniText section, IniText ident) override;
  // Every write is on disk already.
  void UpdateFile() override {}

 private:
  struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const Stamp& o) const;
  };
  Stamp StampNow() const;
  const rtl::IniFile& Current();
  template <class Change>
  void Write(Change change);

  rtl::IniFile ini_;
  bool loaded_ = false;
  Stamp stamp_;
};

// The file in memory: loaded when created (a missing file is empty), saved
// whole by UpdateFile (atomically; a file that cannot be written raises
// EFCreateError and the memory keeps the changes).
class TMemIniFile : public TCustomIniFile {
  CV_CLASS(TMemIniFile, TCustomIniFile)
 public:
  void Open(const std::string& fileName) override;

  void Clear();
  // The content as it would be written, one line an item.
  void GetStrings(classes::TStrings& list);
  // Another file to save to; with reload, its content replaces the memory's.
  void Rename(const std::string& fileName, bool reload);
  void SetStrings(classes::TStrings& list);

  rtl::WideString ReadString(IniText section, IniText ident, IniText def) override;
  void WriteString(IniText section, IniText ident, IniText value) override;
  void ReadSection(IniText section, rtl::TWideStringList& keys) override;
  void ReadSections(rtl::TWideStringList& sections) override;
  void ReadSectionValues(IniText section, rtl::TWideStringList& lines) override;
  void EraseSection(IniText section) override;
  void DeleteKey(IniText section, IniText ident) override;
  void UpdateFile() override;

 private:
  void Load();
  rtl::IniFile ini_;
};

// ---- script glue shared with the registry unit's copy of these classes -------------

// A script list argument; nil fails the call as the engine's nil-object error.
classes::TStrings& ListArgument(classes::TStrings* list);
// Replaces a script list's lines with wide lines, in one update.
void ReplaceLines(classes::TStrings& to, const rtl::TWideStringList& lines);
// Fills a script's list argument from lines made natively by `fill`; a nil
// list fails the call before anything is read.
template <class Fill>
void ToList(classes::TStrings* list, Fill fill) {
  classes::TStrings& to = ListArgument(list);
  rtl::TWideStringList lines;
  fill(lines);
  ReplaceLines(to, lines);
}

// The three classes' rows. The registry unit carries its own copy, whose
// TMemIniFile has only Create, Clear, GetStrings, Rename and SetStrings.
enum class IniFilesCopy { IniFilesUnit, RegistryUnit };
const script::ImportUnit& IniFilesRows(IniFilesCopy copy);

void DeclareImport_IniFiles(script::Engine& engine);
void BindImport_IniFiles(script::TPSRuntimeClassImporter& importer);

class TPSCE_IniFiles : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_IniFiles(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_IniFiles);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport
