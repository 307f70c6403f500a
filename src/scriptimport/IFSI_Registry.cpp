// Constructors are wrappers that always make their own class, whatever
// class the script called them through, as the class library's overloads
// do; every method calls the registry object directly.
#include "scriptimport/IFSI_Registry.h"

#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "script/ClassImport.h"
#include "script/ImportTable.h"
#include "scriptlib/functions/SystemFunctions.h"

namespace scriptimport {

// ---- TRegIniFile -----------------------------------------------------------------------------

void TRegIniFile::Open(const std::string& fileName) {
  // The name is stored before the key is opened, so it stays set even when the open fails.
  fileName_ = fileName;
  // As the class library does, a key that cannot be opened leaves the object
  // without an open key; its reads then give their defaults.
  Reg().OpenKey(rtl::AnsiToWide(fileName), true);
}

// Opens the section as its own key and hands ownership to the caller, who releases it when the
// pointer goes out of scope. The path is absolute: "\" plus the current path plus the section. For
// example, with "Software\App" open and section "Opts" it is "\Software\App\Opts". With no key
// open and section "Opts" it is "\Opts". An empty section gives the current key itself.
std::unique_ptr<platform::TRegistry> TRegIniFile::SectionKey(IniText section, bool create) {
  // A second registry object with the same access and root, so opening the section never moves
  // Reg()'s own current key.
  auto key = std::make_unique<platform::TRegistry>(Reg().Access());
  key->SetRootKey(Reg().RootKey());
  rtl::WideString path = u"\\";
  // With no key open the path stays at the root, so sections are looked up directly under the root
  // key.
  if (Reg().CurrentKey() != 0) path += Reg().CurrentPath();
  if (!section.empty()) {
    // The separator is added only after a real path: "\" alone has size 1, so the result is
    // "\Opts" rather than "\\Opts".
    if (path.size() > 1) path += u'\\';
    path += section;
  }
  if (key->OpenKey(path, create)) return key;
  // Only writers ask to create, and they get an exception naming the section. Readers get null and
  // fall back to their defaults.
  if (create)
    throw platform::ERegistryException("Failed to create key " + rtl::Utf16ToUtf8(section));
  return nullptr;
}

rtl::WideString TRegIniFile::ReadString(IniText section, IniText ident, IniText def) {
  auto key = SectionKey(section, false);
  // A missing section or a missing value gives the default; the value's type is not checked before
  // reading.
  if (!key || !key->ValueExists(ident)) return rtl::WideString(def);
  return key->ReadString(ident);
}

void TRegIniFile::WriteString(IniText section, IniText ident, IniText value) {
  SectionKey(section, true)->WriteString(ident, value);
}

int32_t TRegIniFile::ReadInteger(IniText section, IniText ident, int32_t def) {
  auto key = SectionKey(section, false);
  if (!key || !key->ValueExists(ident)) return def;
  // A value stored as text, as WriteInteger below stores it, is parsed with def as the fallback.
  // Any other type is read as a registry integer.
  if (key->GetDataType(ident) == platform::rdString) return rtl::StrToIntDef(key->ReadString(ident), def);
  return key->ReadInteger(ident);
}

void TRegIniFile::WriteInteger(IniText section, IniText ident, int32_t value) {
  // Integers go in as decimal text, for example -5 becomes "-5", which ReadInteger's string branch
  // reads back.
  WriteString(section, ident, rtl::Utf8ToUtf16(std::to_string(value)));
}

bool TRegIniFile::ReadBool(IniText section, IniText ident, bool def) {
  // The default is passed as 1 or 0, so a missing value gives it back. Any nonzero number, such as
  // 2, reads as true.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TRegIniFile::WriteBool(IniText section, IniText ident, bool value) {
  // Stored as the text "1" or "0", which ReadBool reads back through ReadInteger's string branch.
  WriteString(section, ident, value ? u"1" : u"0");
}

void TRegIniFile::ReadSection(IniText section, rtl::TWideStringList& idents) {
  // The list is cleared first, so a missing section leaves it empty rather than holding the
  // caller's old lines.
  idents.Clear();
  if (auto key = SectionKey(section, false)) key->GetValueNames(idents);
}

// Sections are the subkeys of Reg()'s current key, listed directly rather than through SectionKey.
void TRegIniFile::ReadSections(rtl::TWideStringList& sections) { Reg().GetKeyNames(sections); }

void TRegIniFile::ReadSectionValues(IniText section, rtl::TWideStringList& lines) {
  lines.Clear();
  auto key = SectionKey(section, false);
  if (!key) return;
  rtl::TWideStringList names;
  key->GetValueNames(names);
  for (int i = 0; i < names.Count(); ++i) {
    const rtl::WideString& name = names.Strings(i);
    rtl::WideString value;
    platform::TRegDataType type = key->GetDataType(name);
    // Strings and expand-strings are read as text, integers as decimal. Any other type, such as
    // binary, leaves the value empty, so its line reads "name=".
    if (type == platform::rdString || type == platform::rdExpandString) value = key->ReadString(name);
    else if (type == platform::rdInteger) value = rtl::Utf8ToUtf16(std::to_string(key->ReadInteger(name)));
    lines.Add(name + u"=" + value);
  }
}

// Unlike the reads and writes, this goes through Reg() with the section name as given, not through
// SectionKey's absolute path.
void TRegIniFile::EraseSection(IniText section) { Reg().DeleteKey(section); }

void TRegIniFile::DeleteKey(IniText section, IniText ident) {
  // A missing section is skipped, with no error.
  if (auto key = SectionKey(section, false)) key->DeleteValue(ident);
}

// ---- TRegistryIniFile ---------------------------------------------------------------------------

void TRegistryIniFile::OpenWith(const std::string& fileName, uint32_t access) {
  // The base records the name first. regIni_ is replaced only after the new object's Open returns,
  // so an exception there leaves the previous value in place.
  TCustomIniFile::Open(fileName);
  auto ini = std::make_unique<TRegIniFile>(access);
  ini->Open(fileName);
  regIni_ = std::move(ini);
}

TRegIniFile& TRegistryIniFile::Ini() const {
  // Every forwarding method goes through here, so with nothing open each raises EIniFileException
  // instead of dereferencing null.
  if (!regIni_) throw rtl::EIniFileException(std::string("The registry ini file is not open"));
  return *regIni_;
}

// Strings, section lists and deletions are forwarded unchanged to the inner TRegIniFile.
rtl::WideString TRegistryIniFile::ReadString(IniText section, IniText ident, IniText def) {
  return Ini().ReadString(section, ident, def);
}
void TRegistryIniFile::WriteString(IniText section, IniText ident, IniText value) {
  Ini().WriteString(section, ident, value);
}
void TRegistryIniFile::ReadSection(IniText section, rtl::TWideStringList& keys) { Ini().ReadSection(section, keys); }
void TRegistryIniFile::ReadSections(rtl::TWideStringList& sections) { Ini().ReadSections(sections); }
void TRegistryIniFile::ReadSectionValues(IniText section, rtl::TWideStringList& lines) {
  Ini().ReadSectionValues(section, lines);
}
void TRegistryIniFile::EraseSection(IniText section) { Ini().EraseSection(section); }
void TRegistryIniFile::DeleteKey(IniText section, IniText ident) { Ini().DeleteKey(section, ident); }

int32_t TRegistryIniFile::ReadInteger(IniText section, IniText ident, int32_t def) {
  return Ini().ReadInteger(section, ident, def);
}

void TRegistryIniFile::WriteInteger(IniText section, IniText ident, int32_t value) {
  // Unlike TRegIniFile, which always writes text, this keeps the stored type. A value already held
  // as a string stays a string, so "7" is replaced by "8". A new value, or one of any other type,
  // is written as a registry integer.
  auto key = Ini().SectionKey(section, true);
  if (key->ValueExists(ident) && key->GetDataType(ident) == platform::rdString)
    key->WriteString(ident, rtl::Utf8ToUtf16(std::to_string(value)));
  else
    key->WriteInteger(ident, value);
}

// A missing section or value gives def without calling fromText. A binary value is read as a
// float. Any other type is parsed as text by the base class's reader passed in as fromText.
template <class Parse>
double TRegistryIniFile::ReadBinary(IniText section, IniText name, double def, Parse fromText) {
  auto key = Ini().SectionKey(section, false);
  if (!key || !key->ValueExists(name)) return def;
  if (key->GetDataType(name) == platform::rdBinary) return key->ReadFloat(name);
  return fromText(section, name, def);
}

double TRegistryIniFile::ReadDate(IniText section, IniText name, double def) {
  // The qualified TCustomIniFile call bypasses virtual dispatch, so the lambda runs the base
  // reader and does not loop back into this override.
  return ReadBinary(section, name, def, [this](IniText s, IniText n, double d) { return TCustomIniFile::ReadDate(s, n, d); });
}
double TRegistryIniFile::ReadDateTime(IniText section, IniText name, double def) {
  return ReadBinary(section, name, def,
                    [this](IniText s, IniText n, double d) { return TCustomIniFile::ReadDateTime(s, n, d); });
}
double TRegistryIniFile::ReadFloat(IniText section, IniText name, double def) {
  return ReadBinary(section, name, def, [this](IniText s, IniText n, double d) { return TCustomIniFile::ReadFloat(s, n, d); });
}
double TRegistryIniFile::ReadTime(IniText section, IniText name, double def) {
  return ReadBinary(section, name, def, [this](IniText s, IniText n, double d) { return TCustomIniFile::ReadTime(s, n, d); });
}

void TRegistryIniFile::WriteBinary(IniText section, IniText name, double value) {
  // The section is created if needed; SectionKey throws if it cannot be created. The number is
  // then written with the registry's WriteFloat.
  Ini().SectionKey(section, true)->WriteFloat(name, value);
}

// ---- the unit's rows ------------------------------------------------------------------------------

namespace {

using namespace script;
using S = const std::string&;
using classes::TStrings;

// The registry object works in wide text, while script strings here are 8-bit; W converts
// arguments in and A converts results back out.
rtl::WideString W(S s) { return rtl::AnsiToWide(s); }
std::string A(std::u16string_view s) { return rtl::WideToAnsi(s); }

// The records GetDataInfo and GetKeyInfo fill, as the class library lays
// them out. No import declares them, so only a host that declares these
// types ahead of this unit lets scripts reach the two methods.
struct TRegDataInfo {
  platform::TRegDataType RegData = platform::rdUnknown;
  int32_t DataSize = 0;
};
CV_RECORD(TRegDataInfo, RegData, DataSize)

struct TFileTime {
  uint32_t dwLowDateTime = 0;
  uint32_t dwHighDateTime = 0;
};
CV_RECORD(TFileTime, dwLowDateTime, dwHighDateTime)

// Hives keep no write times, so FileTime stays zero.
struct TRegKeyInfo {
  int32_t NumSubKeys = 0;
  int32_t MaxSubKeyLen = 0;
  int32_t NumValues = 0;
  int32_t MaxValueLen = 0;
  int32_t MaxDataLen = 0;
  TFileTime FileTime;
};
CV_RECORD(TRegKeyInfo, NumSubKeys, MaxSubKeyLen, NumValues, MaxValueLen, MaxDataLen, FileTime)

template <class T>
platform::TRegistry& R(T* self) {
  return self->Reg();
}

std::vector<ImportRow> RegistryRows() {
  using T = TRegistry;
  return {
      Ctor("Constructor Create;", [] { return new TRegistry; }),
      Ctor("Constructor CreateA( AAccess : LongWord);", [](uint32_t access) { return new TRegistry(access); }),
      Direct("Procedure CloseKey", [](T* self) { R(self).CloseKey(); }),
      Direct("Function CreateKey( const Key : string) : Boolean", [](T* self, S key) { return R(self).CreateKey(W(key)); }),
      Direct("Function DeleteKey( const Key : string) : Boolean", [](T* self, S key) { return R(self).DeleteKey(W(key)); }),
      Direct("Function DeleteValue( const Name : string) : Boolean",
             [](T* self, S name) { return R(self).DeleteValue(W(name)); }),
      Direct("Function GetDataInfo( const ValueName : string; var Value : TRegDataInfo) : Boolean",
             [](T* self, S name, TRegDataInfo& info) {
               // The size comes back in an int and is copied into the record's 32-bit field. The
               // record is updated whether or not the call succeeded.
               int size = 0;
               bool ok = R(self).GetDataInfo(W(name), info.RegData, size);
               info.DataSize = size;
               return ok;
             }),
      Direct("Function GetDataSize( const ValueName : string) : Integer",
             [](T* self, S name) { return int32_t(R(self).GetDataSize(W(name))); }),
      Direct("Function GetDataType( const ValueName : string) : TRegDataType",
             [](T* self, S name) { return R(self).GetDataType(W(name)); }),
      Direct("Function GetKeyInfo( var Value : TRegKeyInfo) : Boolean",
             [](T* self, TRegKeyInfo& info) {
               platform::TRegistry::KeyInfo k;
               bool ok = R(self).GetKeyInfo(k);
               // The counts are copied from the registry's KeyInfo whether or not the call
               // succeeded.
               info = {k.NumSubKeys, k.MaxSubKeyLen, k.NumValues, k.MaxValueLen, k.MaxDataLen, {}};
               return ok;
             }),
      Direct("Procedure GetKeyNames( Strings : TStrings)",
             [](T* self, TStrings* list) { ToList(list, [&](rtl::TWideStringList& l) { R(self).GetKeyNames(l); }); }),
      Direct("Procedure GetValueNames( Strings : TStrings)",
             [](T* self, TStrings* list) { ToList(list, [&](rtl::TWideStringList& l) { R(self).GetValueNames(l); }); }),
      Direct("Function HasSubKeys : Boolean", [](T* self) { return R(self).HasSubKeys(); }),
      Direct("Function KeyExists( const Key : string) : Boolean", [](T* self, S key) { return R(self).KeyExists(W(key)); }),
      Direct("Function LoadKey( const Key, FileName : string) : Boolean",
             [](T* self, S key, S file) { return R(self).LoadKey(W(key), W(file)); }),
      Direct("Procedure MoveKey( const OldName, NewName : string; Delete : Boolean)",
             [](T* self, S oldName, S newName, bool del) { R(self).MoveKey(W(oldName), W(newName), del); }),
      Direct("Function OpenKey( const Key : string; CanCreate : Boolean) : Boolean",
             [](T* self, S key, bool canCreate) { return R(self).OpenKey(W(key), canCreate); }),
      Direct("Function OpenKeyReadOnly( const Key : String) : Boolean",
             [](T* self, S key) { return R(self).OpenKeyReadOnly(W(key)); }),
      Direct("Function ReadCurrency( const Name : string) : Currency",
             [](T* self, S name) { return CurrencyValue{R(self).ReadCurrency(W(name))}; }),
      Direct("Function ReadBool( const Name : string) : Boolean", [](T* self, S name) { return R(self).ReadBool(W(name)); }),
      Direct("Function ReadDate( const Name : string) : TDateTime",
             [](T* self, S name) { return R(self).ReadFloat(W(name)); }),
      Direct("Function ReadDateTime( const Name : string) : TDateTime",
             [](T* self, S name) { return R(self).ReadFloat(W(name)); }),
      Direct("Function ReadFloat( const Name : string) : Double", [](T* self, S name) { return R(self).ReadFloat(W(name)); }),
      Direct("Function ReadInteger( const Name : string) : Integer",
             [](T* self, S name) { return R(self).ReadInteger(W(name)); }),
      Direct("Function ReadString( const Name : string) : string",
             [](T* self, S name) { return A(R(self).ReadString(W(name))); }),
      Direct("Function ReadTime( const Name : string) : TDateTime",
             [](T* self, S name) { return R(self).ReadFloat(W(name)); }),
      Direct("Function RegistryConnect( const UNCName : string) : Boolean",
             [](T* self, S name) { return R(self).RegistryConnect(W(name)); }),
      Direct("Procedure RenameValue( const OldName, NewName : string)",
             [](T* self, S oldName, S newName) { R(self).RenameValue(W(oldName), W(newName)); }),
      Direct("Function ReplaceKey( const Key, FileName, BackUpFileName : string) : Boolean",
             [](T* self, S key, S file, S backup) { return R(self).ReplaceKey(W(key), W(file), W(backup)); }),
      Direct("Function RestoreKey( const Key, FileName : string) : Boolean",
             [](T* self, S key, S file) { return R(self).RestoreKey(W(key), W(file)); }),
      Direct("Function SaveKey( const Key, FileName : string) : Boolean",
             [](T* self, S key, S file) { return R(self).SaveKey(W(key), W(file)); }),
      Direct("Function UnLoadKey( const Key : string) : Boolean", [](T* self, S key) { return R(self).UnLoadKey(W(key)); }),
      Direct("Function ValueExists( const Name : string) : Boolean",
             [](T* self, S name) { return R(self).ValueExists(W(name)); }),
      Direct("Procedure WriteCurrency( const Name : string; Value : Currency)",
             [](T* self, S name, CurrencyValue v) { R(self).WriteCurrency(W(name), v.scaled); }),
      Direct("Procedure WriteBool( const Name : string; Value : Boolean)",
             [](T* self, S name, bool v) { R(self).WriteBool(W(name), v); }),
      Direct("Procedure WriteDate( const Name : string; Value : TDateTime)",
             [](T* self, S name, double v) { R(self).WriteFloat(W(name), v); }),
      Direct("Procedure WriteDateTime( const Name : string; Value : TDateTime)",
             [](T* self, S name, double v) { R(self).WriteFloat(W(name), v); }),
      Direct("Procedure WriteFloat( const Name : string; Value : Double)",
             [](T* self, S name, double v) { R(self).WriteFloat(W(name), v); }),
      Direct("Procedure WriteInteger( const Name : string; Value : Integer)",
             [](T* self, S name, int32_t v) { R(self).WriteInteger(W(name), v); }),
      Direct("Procedure WriteString( const Name, Value : string)",
             [](T* self, S name, S v) { R(self).WriteString(W(name), W(v)); }),
      Direct("Procedure WriteExpandString( const Name, Value : string)",
             [](T* self, S name, S v) { R(self).WriteExpandString(W(name), W(v)); }),
      Direct("Procedure WriteTime( const Name : string; Value : TDateTime)",
             [](T* self, S name, double v) { R(self).WriteFloat(W(name), v); }),
      Property("CurrentKey", "Longword", 1, [](T* self) { return uint32_t(R(self).CurrentKey()); }, nullptr),
      Property("CurrentPath", "string", 1, [](T* self) { return A(R(self).CurrentPath()); }, nullptr),
      Property("LazyWrite", "Boolean", 0, [](T* self) { return self->LazyWrite; },
               [](T* self, bool v) { self->LazyWrite = v; }),
      Property("RootKey", "Longword", 0, [](T* self) { return uint32_t(R(self).RootKey()); },
               [](T* self, uint32_t root) { R(self).SetRootKey(root); }),
      Property("Access", "LongWord", 0, [](T* self) { return R(self).Access(); },
               [](T* self, uint32_t access) { R(self).SetAccess(access); }),
  };
}

// The unique_ptr owns the new object while Open runs, so if Open throws the object is deleted;
// only after success is ownership released to the script.
template <class Make>
TRegIniFile* NewRegIniFile(Make make, S fileName) {
  std::unique_ptr<TRegIniFile> ini(make());
  ini->Open(fileName);
  return ini.release();
}

std::vector<ImportRow> RegIniFileRows() {
  using T = TRegIniFile;
  return {
      Ctor("Constructor Create( const FileName : string);",
           [](S f) { return NewRegIniFile([] { return new TRegIniFile; }, f); }),
      Ctor("Constructor CreateA( const FileName : string; AAccess : LongWord);",
           [](S f, uint32_t access) { return NewRegIniFile([access] { return new TRegIniFile(access); }, f); }),
      Direct("Function ReadString( const Section, Ident, Default : string) : string",
             [](T* self, S section, S ident, S def) { return A(self->ReadString(W(section), W(ident), W(def))); }),
      Direct("Function ReadInteger( const Section, Ident : string; Default : Longint) : Longint",
             [](T* self, S section, S ident, int32_t def) { return self->ReadInteger(W(section), W(ident), def); }),
      Direct("Procedure WriteInteger( const Section, Ident : string; Value : Longint)",
             [](T* self, S section, S ident, int32_t v) { self->WriteInteger(W(section), W(ident), v); }),
      Direct("Procedure WriteString( const Section, Ident, Value : String)",
             [](T* self, S section, S ident, S v) { self->WriteString(W(section), W(ident), W(v)); }),
      Direct("Function ReadBool( const Section, Ident : string; Default : Boolean) : Boolean",
             [](T* self, S section, S ident, bool def) { return self->ReadBool(W(section), W(ident), def); }),
      Direct("Procedure WriteBool( const Section, Ident : string; Value : Boolean)",
             [](T* self, S section, S ident, bool v) { self->WriteBool(W(section), W(ident), v); }),
      Direct("Procedure ReadSection( const Section : string; Strings : TStrings)",
             [](T* self, S section, TStrings* list) {
               // As in the other list methods, a nil list fails before the section is read.
               ToList(list, [&](rtl::TWideStringList& l) { self->ReadSection(W(section), l); });
             }),
      Direct("Procedure ReadSections( Strings : TStrings)",
             [](T* self, TStrings* list) { ToList(list, [&](rtl::TWideStringList& l) { self->ReadSections(l); }); }),
      Direct("Procedure ReadSectionValues( const Section : string; Strings : TStrings)",
             [](T* self, S section, TStrings* list) {
               ToList(list, [&](rtl::TWideStringList& l) { self->ReadSectionValues(W(section), l); });
             }),
      Direct("Procedure EraseSection( const Section : string)", [](T* self, S section) { self->EraseSection(W(section)); }),
      Direct("Procedure DeleteKey( const Section, Ident : String)",
             [](T* self, S section, S ident) { self->DeleteKey(W(section), W(ident)); }),
      Property("FileName", "string", 1, [](T* self) { return self->FileName(); }, nullptr),
  };
}

// Same ownership pattern as NewRegIniFile: the object is released to the script only after
// OpenWith returns.
TRegistryIniFile* NewRegistryIniFile(S fileName, uint32_t access) {
  auto ini = std::make_unique<TRegistryIniFile>();
  ini->OpenWith(fileName, access);
  return ini.release();
}

std::vector<ImportRow> RegistryIniFileRows() {
  using T = TRegistryIniFile;
  return {
      Ctor("Constructor Create( const FileName : string);",
           [](S f) { return NewRegistryIniFile(f, platform::KEY_ALL_ACCESS); }),
      Ctor("Constructor CreateA( const FileName : string; AAccess : LongWord);",
           [](S f, uint32_t access) { return NewRegistryIniFile(f, access); }),
      Property("RegIniFile", "TRegIniFile", 1, [](T* self) { return self->RegIniFile(); }, nullptr),
  };
}

const ImportUnit& Unit() {
  // Each class is listed after its parent, so TRegistry is ready before TRegIniFile names it as
  // its parent.
  static const ImportUnit unit = {{
      {"ERegistryException", "TOBJECT", &ERegistryException::StaticClassInfo, {}},
      {"TRegistry", "TObject", &TRegistry::StaticClassInfo, &RegistryRows},
      {"TRegIniFile", "TRegistry", &TRegIniFile::StaticClassInfo, &RegIniFileRows},
      // Its parent comes from the ini-file unit, registered before this one.
      {"TRegistryIniFile", "TCustomIniFile", &TRegistryIniFile::StaticClassInfo, &RegistryIniFileRows},
  }};
  return unit;
}

}  // namespace

void DeclareImport_Registry(Engine& engine) { DeclareImportUnit(engine, Unit()); }

void BindImport_Registry(TPSRuntimeClassImporter& importer) {
  BindImportUnit(importer, Unit());
  // The function library reads a script's registry object, whose class is
  // this unit's.
  scriptlib::SetScriptRegistryRoot([](classes::TObject* reg, platform::HKEY& root) {
    // dynamic_cast yields null for a nil object or for any class not derived from TRegistry. In
    // that case root is left untouched and the callback returns false.
    auto* registry = dynamic_cast<TRegistry*>(reg);
    if (registry) root = registry->Reg().RootKey();
    return registry != nullptr;
  });
}

namespace registry_unit {

// The registry unit's copy of the ini-file rows, declared and bound under the same names as the
// ini-file unit's functions but in their own namespace.
void DeclareImport_IniFiles(Engine& engine) { DeclareImportUnit(engine, IniFilesRows(IniFilesCopy::RegistryUnit)); }

void BindImport_IniFiles(TPSRuntimeClassImporter& importer) {
  BindImportUnit(importer, IniFilesRows(IniFilesCopy::RegistryUnit));
}

}  // namespace registry_unit

}  // namespace scriptimport

// Class info for the four classes whose StaticClassInfo the unit table refers to.
CV_CLASS_INFO(scriptimport::ERegistryException)
CV_CLASS_INFO(scriptimport::TRegistry)
CV_CLASS_INFO(scriptimport::TRegIniFile)
CV_CLASS_INFO(scriptimport::TRegistryIniFile)
