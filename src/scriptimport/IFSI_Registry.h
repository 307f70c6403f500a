// The class library's registry classes for scripts, over the product's
// registry (platform/Registry.h): TRegistry, TRegIniFile (a key used the way
// an ini file is, subkeys as sections) and TRegistryIniFile (the ini-file
// interface over a TRegIniFile). The unit also carries its own declaration
// and binding of the ini-file classes.
#pragma once

#include "scriptimport/IFSI_IniFiles.h"

#include "platform/Registry.h"

#include <memory>

namespace scriptimport {

// Known to scripts by name only.
class ERegistryException : public classes::TObject {
  CV_CLASS(ERegistryException, classes::TObject)
};

class TRegistry : public classes::TObject {
  CV_CLASS(TRegistry, classes::TObject)
 public:
  TRegistry() = default;
  explicit TRegistry(uint32_t access) : reg_(access) {}

  platform::TRegistry& Reg() { return reg_; }
  // Kept for scripts that set it: every write reaches the hive file at once.
  bool LazyWrite = true;

 private:
  platform::TRegistry reg_;
};

class TRegIniFile : public TRegistry {
  CV_CLASS(TRegIniFile, TRegistry)
 public:
  TRegIniFile() = default;
  explicit TRegIniFile(uint32_t access) : TRegistry(access) {}

  // Opens (making it when missing) the key the name gives, below the root.
  void Open(const std::string& fileName);
  const std::string& FileName() const { return fileName_; }

  // Sections are subkeys of the open key, idents their values. Reads of a
  // missing section or value give the default; a write makes the section.
  rtl::WideString ReadString(IniText section, IniText ident, IniText def);
  void WriteString(IniText section, IniText ident, IniText value);
  // A text value is read as a number too; integers and Booleans are
  // written as text.
  int32_t ReadInteger(IniText section, IniText ident, int32_t def);
  void WriteInteger(IniText section, IniText ident, int32_t value);
  bool ReadBool(IniText section, IniText ident, bool def);
  void WriteBool(IniText section, IniText ident, bool value);
  void ReadSection(IniText section, rtl::TWideStringList& idents);
  void ReadSections(rtl::TWideStringList& sections);
  void ReadSectionValues(IniText section, rtl::TWideStringList& lines);
  void EraseSection(IniText section);
  void DeleteKey(IniText section, IniText ident);

  // The section's key opened with this object's access, or null when it is
  // missing (create: made first; a key that cannot be made raises
  // ERegistryException "Failed to create key <section>").
  std::unique_ptr<platform::TRegistry> SectionKey(IniText section, bool create);

 private:
  std::string fileName_;
};

class TRegistryIniFile : public TCustomIniFile {
  CV_CLASS(TRegistryIniFile, TCustomIniFile)
 public:
  TRegistryIniFile() = default;

  void Open(const std::string& fileName) override { OpenWith(fileName, platform::KEY_ALL_ACCESS); }
  void OpenWith(const std::string& fileName, uint32_t access);
  TRegIniFile* RegIniFile() const { return regIni_.get(); }

  rtl::WideString ReadString(IniText section, IniText ident, IniText def) override;
  void WriteString(IniText section, IniText ident, IniText value) override;
  void ReadSection(IniText section, rtl::TWideStringList& keys) override;
  void ReadSections(rtl::TWideStringList& sections) override;
  void ReadSectionValues(IniText section, rtl::TWideStringList& lines) override;
  void EraseSection(IniText section) override;
  void DeleteKey(IniText section, IniText ident) override;
  // Every write is in the registry already.
  void UpdateFile() override {}

  // Integers keep the type the value has (a text stays text); numbers and
  // dates are written as eight binary bytes and read from those or from text.
  int32_t ReadInteger(IniText section, IniText ident, int32_t def) override;
  void WriteInteger(IniText section, IniText ident, int32_t value) override;
  double ReadDate(IniText section, IniText name, double def) override;
  double ReadDateTime(IniText section, IniText name, double def) override;
  double ReadFloat(IniText section, IniText name, double def) override;
  double ReadTime(IniText section, IniText name, double def) override;
  void WriteDate(IniText section, IniText name, double value) override { WriteBinary(section, name, value); }
  void WriteDateTime(IniText section, IniText name, double value) override { WriteBinary(section, name, value); }
  void WriteFloat(IniText section, IniText name, double value) override { WriteBinary(section, name, value); }
  void WriteTime(IniText section, IniText name, double value) override { WriteBinary(section, name, value); }

 private:
  TRegIniFile& Ini() const;
  // The eight binary bytes of the value when it holds them; else the text
  // parsed as the base class does it.
  template <class Parse>
  double ReadBinary(IniText section, IniText name, double def, Parse fromText);
  void WriteBinary(IniText section, IniText name, double value);

  std::unique_ptr<TRegIniFile> regIni_;
};

void DeclareImport_Registry(script::Engine& engine);
void BindImport_Registry(script::TPSRuntimeClassImporter& importer);

// The registry unit's own copy of the ini-file classes' import.
namespace registry_unit {
void DeclareImport_IniFiles(script::Engine& engine);
void BindImport_IniFiles(script::TPSRuntimeClassImporter& importer);
}  // namespace registry_unit

class TPSCE_Registry : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override {
    DeclareImport_Registry(engine);
    registry_unit::DeclareImport_IniFiles(engine);
  }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_Registry);
    importer.Defer(&registry_unit::BindImport_IniFiles);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport
