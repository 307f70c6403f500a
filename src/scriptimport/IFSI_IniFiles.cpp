// Script strings are 8-bit text in the process's code page; the ini classes
// work on wide text, so every name and value is converted at the boundary.
#include "scriptimport/IFSI_IniFiles.h"

#include "platform/FileLock.h"

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"
#include "script/ClassImport.h"

#include <cerrno>
#include <memory>

namespace scriptimport {

// ---- TCustomIniFile -----------------------------------------------------------------------

bool TCustomIniFile::SectionExists(IniText section) {
  // Lists the section's key names and tests the count. A section header with no keys under it
  // therefore reports false, exactly like an absent section.
  rtl::TWideStringList keys;
  ReadSection(section, keys);
  return keys.Count() > 0;
}

// Looks for the exact name in the section's key list, so a key that is present with an empty value
// still reports true.
bool TCustomIniFile::ValueExists(IniText section, IniText ident) {
  rtl::TWideStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(rtl::WideString(ident)) >= 0;
}

// An absent key reads as the empty default, and StrToIntDef then returns def.
int32_t TCustomIniFile::ReadInteger(IniText section, IniText ident, int32_t def) {
  rtl::WideString text = ReadString(section, ident, u"");
  // Text such as "0x1F" is rewritten to "$1F" so StrToIntDef reads it in its dollar hex form. The
  // length test leaves a bare "0x" unchanged, so it fails to parse and yields def.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text = u"$" + text.substr(2);
  return rtl::StrToIntDef(text, def);
}

void TCustomIniFile::WriteInteger(IniText section, IniText ident, int32_t value) {
  // Stored as decimal text; for example, -5 becomes "-5".
  WriteString(section, ident, rtl::Utf8ToUtf16(std::to_string(value)));
}

bool TCustomIniFile::ReadBool(IniText section, IniText ident, bool def) {
  // Any stored integer other than 0 reads as true, so "2" is true. Text that does not parse falls
  // back to def, which is passed in as 1 or 0.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(IniText section, IniText ident, bool value) {
  // Writes "1" or "0", which ReadBool reads back through ReadInteger.
  WriteString(section, ident, value ? u"1" : u"0");
}

namespace {

// A stored text read as a type: the default when it is empty or does not
// read, as the class library ignores conversion errors here.
template <class Try>
double ReadTyped(TCustomIniFile& ini, IniText section, IniText name, double def, Try tryRead) {
  // Returning def on failure, rather than value, keeps any partial result the parser may have
  // written from leaking out. For example, an absent key gives the empty string, which gives def.
  rtl::WideString text = ini.ReadString(section, name, u"");
  double value = def;
  if (text.empty() || !tryRead(std::u16string_view(text), value)) return def;
  return value;
}

}  // namespace

// Each typed reader differs from the others only in the rtl parser it passes to ReadTyped.
double TCustomIniFile::ReadDate(IniText section, IniText name, double def) {
  return ReadTyped(*this, section, name, def, [](std::u16string_view t, double& v) { return rtl::TryStrToDate(t, v); });
}
double TCustomIniFile::ReadDateTime(IniText section, IniText name, double def) {
  return ReadTyped(*this, section, name, def,
                   [](std::u16string_view t, double& v) { return rtl::TryStrToDateTime(t, v); });
}
double TCustomIniFile::ReadFloat(IniText section, IniText name, double def) {
  return ReadTyped(*this, section, name, def, [](std::u16string_view t, double& v) { return rtl::TryStrToFloat(t, v); });
}
double TCustomIniFile::ReadTime(IniText section, IniText name, double def) {
  return ReadTyped(*this, section, name, def, [](std::u16string_view t, double& v) { return rtl::TryStrToTime(t, v); });
}
// The typed writers format with rtl and store the text through WriteString. That puts them under
// the same disk or memory rules as any plain string write.
void TCustomIniFile::WriteDate(IniText section, IniText name, double value) {
  WriteString(section, name, rtl::DateToStrW(value));
}
void TCustomIniFile::WriteDateTime(IniText section, IniText name, double value) {
  WriteString(section, name, rtl::DateTimeToStrW(value));
}
void TCustomIniFile::WriteFloat(IniText section, IniText name, double value) {
  WriteString(section, name, rtl::FloatToStrW(value));
}
void TCustomIniFile::WriteTime(IniText section, IniText name, double value) {
  WriteString(section, name, rtl::TimeToStrW(value));
}

// ---- TIniFile -------------------------------------------------------------------------------

bool TIniFile::Stamp::operator==(const Stamp& o) const {
  // Two stamps match only when existence, device, inode, size and both timestamps agree to the
  // nanosecond. Replacing the file or editing it in place therefore counts as a change.
  return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

// When stat fails, for example because the file is missing, the stamp comes back without exists
// set. A missing file then never matches a stamp taken while the file existed.
TIniFile::Stamp TIniFile::StampNow() const {
  Stamp s;
  struct stat st {};
  if (::stat(FileName().c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

// Reloads the whole file on the first use and whenever the stamp differs, so a change made by
// another writer shows up on the next read. That costs one stat per call.
const rtl::IniFile& TIniFile::Current() {
  Stamp now = StampNow();
  if (!loaded_ || !(now == stamp_)) {
    // Loading into a local copy first means a load that throws leaves ini_, stamp_ and loaded_ as
    // they were.
    rtl::IniFile fresh;
    fresh.LoadFromFile(FileName());
    ini_ = std::move(fresh);
    stamp_ = now;
    loaded_ = true;
  }
  return ini_;
}

// The change is made to the file as it is now, under the exclusive lock of
// "<file>.lock" (FileLock.h) held until the new file is in place: another
// process writing between our read and our rename would lose its change.
template <class Change>
void TIniFile::Write(Change change) {
  // Lock returns a nonzero code on failure. That becomes an EIniFileException carrying the lock's
  // error text, and nothing is read or written.
  platform::FileLock lock;
  const std::string lockPath = platform::FileLock::LockPathFor(FileName());
  if (int err = lock.Lock(lockPath, true))
    throw rtl::EIniFileException("Unable to write to " + FileName() + ". " + platform::FileLock::ErrorText(lockPath, err));
  // Refreshes from disk only after the lock is held, so the change is applied to the latest
  // contents.
  Current();
  change(ini_);
  // When the change leaves the contents unmodified, nothing is saved and the stamp is kept;
  // deleting an absent key is one such case.
  if (!ini_.Modified()) return;
  try {
    ini_.SaveToFile(FileName());
  } catch (const rtl::EStreamError&) {
    // What was not written must not be read back as if it had been.
    loaded_ = false;
    throw rtl::EIniFileException("Unable to write to " + FileName());
  }
  // Restamping after our own save keeps the next read from reloading what it just wrote. The lock
  // is released only when lock goes out of scope, after this line.
  stamp_ = StampNow();
}

// Every TIniFile read goes through Current(), so it sees the file as it is on disk at that moment.
rtl::WideString TIniFile::ReadString(IniText section, IniText ident, IniText def) {
  return Current().ReadString(section, ident, def);
}
// Each write is one full cycle of lock, refresh, change and save for a single value. Writing n
// values costs n saves of the whole file.
void TIniFile::WriteString(IniText section, IniText ident, IniText value) {
  Write([&](rtl::IniFile& ini) { ini.WriteString(section, ident, value); });
}
// The three list readers fill the caller's list from the refreshed contents, and none of them
// writes to disk.
void TIniFile::ReadSection(IniText section, rtl::TWideStringList& keys) { Current().ReadSection(section, keys); }
void TIniFile::ReadSections(rtl::TWideStringList& sections) { Current().ReadSections(sections); }
void TIniFile::ReadSectionValues(IniText section, rtl::TWideStringList& lines) {
  Current().ReadSectionValues(section, lines);
}
// Erasing a section uses the same locked cycle as writing a value, and saves only when something
// was actually removed.
void TIniFile::EraseSection(IniText section) {
  Write([&](rtl::IniFile& ini) { ini.EraseSection(section); });
}
void TIniFile::DeleteKey(IniText section, IniText ident) {
  Write([&](rtl::IniFile& ini) { ini.DeleteKey(section, ident); });
}

// ---- TMemIniFile ------------------------------------------------------------------------------

void TMemIniFile::Open(const std::string& fileName) {
  // The base class records the file name, and the whole file is then loaded into memory. After
  // that, reads and writes touch only ini_ until UpdateFile.
  TCustomIniFile::Open(fileName);
  Load();
}

// Loading into a fresh object and moving it in keeps the previous contents if LoadFromFile throws.
void TMemIniFile::Load() {
  rtl::IniFile fresh;
  fresh.LoadFromFile(FileName());
  ini_ = std::move(fresh);
}

// Drops every section but keeps the current encoding, so a later UpdateFile saves in the same
// encoding. The file on disk is untouched until UpdateFile.
void TMemIniFile::Clear() {
  rtl::IniFile empty;
  empty.SetEncoding(ini_.Encoding());
  ini_ = std::move(empty);
}

// Hands the whole in-memory text to the list, converted from wide to 8-bit text.
void TMemIniFile::GetStrings(classes::TStrings& list) { list.SetText(rtl::WideToAnsi(ini_.GetText())); }

// Parses the list's text as the new contents, replacing everything held before while keeping the
// current encoding.
void TMemIniFile::SetStrings(classes::TStrings& list) {
  rtl::IniFile fresh;
  fresh.SetEncoding(ini_.Encoding());
  fresh.LoadFromText(rtl::AnsiToWide(list.Text()));
  ini_ = std::move(fresh);
}

// Only the file name changes when reload is false. The current contents stay in memory and are
// written under the new name by the next UpdateFile. With reload true, the new file is read and
// replaces them.
void TMemIniFile::Rename(const std::string& fileName, bool reload) {
  TCustomIniFile::Open(fileName);
  if (reload) Load();
}

// The memory-only readers and writers below never touch the disk, and changes made to the file by
// others are not seen.
rtl::WideString TMemIniFile::ReadString(IniText section, IniText ident, IniText def) {
  return ini_.ReadString(section, ident, def);
}
void TMemIniFile::WriteString(IniText section, IniText ident, IniText value) { ini_.WriteString(section, ident, value); }
void TMemIniFile::ReadSection(IniText section, rtl::TWideStringList& keys) { ini_.ReadSection(section, keys); }
void TMemIniFile::ReadSections(rtl::TWideStringList& sections) { ini_.ReadSections(sections); }
void TMemIniFile::ReadSectionValues(IniText section, rtl::TWideStringList& lines) {
  ini_.ReadSectionValues(section, lines);
}
void TMemIniFile::EraseSection(IniText section) { ini_.EraseSection(section); }
void TMemIniFile::DeleteKey(IniText section, IniText ident) { ini_.DeleteKey(section, ident); }
// Writes the whole in-memory contents to the file named at this moment.
void TMemIniFile::UpdateFile() { ini_.SaveToFile(FileName()); }

// ---- script glue ----------------------------------------------------------------------------------

classes::TStrings& ListArgument(classes::TStrings* list) {
  // A nil script list is reported through bind::NilObject before any dereference.
  if (!list) script::bind::NilObject();
  return *list;
}

// Clears and refills the list inside BeginUpdate and EndUpdate, so the refill is batched as one
// update. Each wide line is converted to 8-bit text as it is added.
void ReplaceLines(classes::TStrings& to, const rtl::TWideStringList& lines) {
  to.BeginUpdate();
  to.Clear();
  for (int i = 0; i < lines.Count(); ++i) to.Add(rtl::WideToAnsi(lines.Strings(i)));
  to.EndUpdate();
}

namespace {

using namespace script;
using S = const std::string&;
using classes::TStrings;

// W and A convert at the script boundary: script 8-bit text to the ini wide text, and back again.
rtl::WideString W(S s) { return rtl::AnsiToWide(s); }
std::string A(std::u16string_view s) { return rtl::WideToAnsi(s); }

// The class called through, made and opened on the file; freed again when
// opening fails, so a failed constructor leaves nothing behind.
template <class Base>
Base* CreateFor(const classes::TClassInfo& cls, S fileName) {
  // The unique_ptr owns the new object until Open succeeds. If the cast fails or Open throws, the
  // object is freed. Only after a successful Open is ownership released to the caller.
  std::unique_ptr<classes::TObject> made(cls.Create());
  // cls may be any class the script called Create on, so this checks that it really derives from
  // Base before Open is used.
  auto* ini = dynamic_cast<Base*>(made.get());
  if (!ini) bind::InvalidCast();
  ini->Open(fileName);
  made.release();
  return ini;
}

// These rows sit on the base class and cover the typed read and write helpers, which are built on
// the string and section methods. FileName is read-only.
std::vector<ImportRow> CustomIniRows() {
  using C = TCustomIniFile;
  return {
      Ctor("Constructor Create( const FileName : string)",
           [](const classes::TClassInfo& cls, S f) { return CreateFor<C>(cls, f); }),
      Direct("Function SectionExists( const Section : string) : Boolean",
             [](C* self, S section) { return self->SectionExists(W(section)); }),
      Direct("Function ReadInteger( const Section, Ident : string; Default : Longint) : Longint",
             [](C* self, S section, S ident, int32_t def) { return self->ReadInteger(W(section), W(ident), def); }),
      Direct("Procedure WriteInteger( const Section, Ident : string; Value : Longint)",
             [](C* self, S section, S ident, int32_t v) { self->WriteInteger(W(section), W(ident), v); }),
      Direct("Function ReadBool( const Section, Ident : string; Default : Boolean) : Boolean",
             [](C* self, S section, S ident, bool def) { return self->ReadBool(W(section), W(ident), def); }),
      Direct("Procedure WriteBool( const Section, Ident : string; Value : Boolean)",
             [](C* self, S section, S ident, bool v) { self->WriteBool(W(section), W(ident), v); }),
      Direct("Function ReadDate( const Section, Name : string; Default : TDateTime) : TDateTime",
             [](C* self, S section, S name, double def) { return self->ReadDate(W(section), W(name), def); }),
      Direct("Function ReadDateTime( const Section, Name : string; Default : TDateTime) : TDateTime",
             [](C* self, S section, S name, double def) { return self->ReadDateTime(W(section), W(name), def); }),
      Direct("Function ReadFloat( const Section, Name : string; Default : Double) : Double",
             [](C* self, S section, S name, double def) { return self->ReadFloat(W(section), W(name), def); }),
      Direct("Function ReadTime( const Section, Name : string; Default : TDateTime) : TDateTime",
             [](C* self, S section, S name, double def) { return self->ReadTime(W(section), W(name), def); }),
      Direct("Procedure WriteDate( const Section, Name : string; Value : TDateTime)",
             [](C* self, S section, S name, double v) { self->WriteDate(W(section), W(name), v); }),
      Direct("Procedure WriteDateTime( const Section, Name : string; Value : TDateTime)",
             [](C* self, S section, S name, double v) { self->WriteDateTime(W(section), W(name), v); }),
      Direct("Procedure WriteFloat( const Section, Name : string; Value : Double)",
             [](C* self, S section, S name, double v) { self->WriteFloat(W(section), W(name), v); }),
      Direct("Procedure WriteTime( const Section, Name : string; Value : TDateTime)",
             [](C* self, S section, S name, double v) { self->WriteTime(W(section), W(name), v); }),
      Direct("Function ValueExists( const Section, Ident : string) : Boolean",
             [](C* self, S section, S ident) { return self->ValueExists(W(section), W(ident)); }),
      Property("FileName", "string", 1, [](C* self) { return self->FileName(); }, nullptr),
  };
}

// The eight section methods of T, called on T's own implementation.
template <class T>
std::vector<ImportRow> SectionRows() {
  // Each lambda calls T::Method with a qualified name, which in C++ picks T's version without
  // virtual dispatch. The same rows therefore run TIniFile's file-backed code or TMemIniFile's
  // memory-only code.
  return {
      Direct("Function ReadString( const Section, Ident, Default : string) : string",
             [](T* self, S section, S ident, S def) { return A(self->T::ReadString(W(section), W(ident), W(def))); }),
      Direct("Procedure WriteString( const Section, Ident, Value : String)",
             [](T* self, S section, S ident, S v) { self->T::WriteString(W(section), W(ident), W(v)); }),
      Direct("Procedure ReadSection( const Section : string; Strings : TStrings)",
             [](T* self, S section, TStrings* list) {
               // The section's key names are gathered into a wide list and passed on to the
               // script's TStrings through ToList.
               ToList(list, [&](rtl::TWideStringList& l) { self->T::ReadSection(W(section), l); });
             }),
      Direct("Procedure ReadSections( Strings : TStrings)",
             [](T* self, TStrings* list) { ToList(list, [&](rtl::TWideStringList& l) { self->T::ReadSections(l); }); }),
      Direct("Procedure ReadSectionValues( const Section : string; Strings : TStrings)",
             [](T* self, S section, TStrings* list) {
               // Works like ReadSection, except that the lines gathered are the section's full
               // entries.
               ToList(list, [&](rtl::TWideStringList& l) { self->T::ReadSectionValues(W(section), l); });
             }),
      Direct("Procedure EraseSection( const Section : string)", [](T* self, S section) { self->T::EraseSection(W(section)); }),
      Direct("Procedure DeleteKey( const Section, Ident : String)",
             [](T* self, S section, S ident) { self->T::DeleteKey(W(section), W(ident)); }),
      Direct("Procedure UpdateFile", [](T* self) { self->T::UpdateFile(); }),
  };
}

// The five TMemIniFile-specific rows are always present. The eight section rows are added only for
// the IniFilesUnit copy, so the RegistryUnit copy's TMemIniFile has none of its own.
std::vector<ImportRow> MemIniRows(IniFilesCopy copy) {
  using M = TMemIniFile;
  std::vector<ImportRow> rows = {
      Ctor("Constructor Create( const FileName : string)",
           [](const classes::TClassInfo& cls, S f) { return CreateFor<M>(cls, f); }),
      Direct("Procedure Clear", [](M* self) { self->Clear(); }),
      Direct("Procedure GetStrings( List : TStrings)", [](M* self, TStrings* list) { self->GetStrings(ListArgument(list)); }),
      Direct("Procedure Rename( const FileName : string; Reload : Boolean)",
             [](M* self, S f, bool reload) { self->Rename(f, reload); }),
      Direct("Procedure SetStrings( List : TStrings)", [](M* self, TStrings* list) { self->SetStrings(ListArgument(list)); }),
  };
  // Appended after the five, so the constructor stays the first row.
  if (copy == IniFilesCopy::IniFilesUnit) {
    std::vector<ImportRow> sections = SectionRows<M>();
    rows.insert(rows.end(), sections.begin(), sections.end());
  }
  return rows;
}

// TIniFile always gets its own section rows, while TMemIniFile's row function depends on copy. The
// unary + turns each captureless lambda into a plain function pointer, which gives both branches
// of the conditional the same type.
ImportUnit MakeUnit(IniFilesCopy copy) {
  return {{
      {"TCustomIniFile", "TObject", &TCustomIniFile::StaticClassInfo, &CustomIniRows},
      {"TIniFile", "TCustomIniFile", &TIniFile::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> { return SectionRows<TIniFile>(); }},
      {"TMemIniFile", "TCustomIniFile", &TMemIniFile::StaticClassInfo,
       copy == IniFilesCopy::IniFilesUnit ? +[] { return MemIniRows(IniFilesCopy::IniFilesUnit); }
                                          : +[] { return MemIniRows(IniFilesCopy::RegistryUnit); }},
  }};
}

}  // namespace

// Both statics are built on the first call whatever copy is asked for, and each later call only
// picks one of them.
const ImportUnit& IniFilesRows(IniFilesCopy copy) {
  static const ImportUnit own = MakeUnit(IniFilesCopy::IniFilesUnit);
  static const ImportUnit registryCopy = MakeUnit(IniFilesCopy::RegistryUnit);
  return copy == IniFilesCopy::IniFilesUnit ? own : registryCopy;
}

// The compiler sees the IniFilesUnit copy, which includes TMemIniFile's section rows.
void DeclareImport_IniFiles(Engine& engine) { DeclareImportUnit(engine, IniFilesRows(IniFilesCopy::IniFilesUnit)); }

// Binds from the same IniFilesUnit copy, so the bound members match the declared ones.
void BindImport_IniFiles(TPSRuntimeClassImporter& importer) {
  BindImportUnit(importer, IniFilesRows(IniFilesCopy::IniFilesUnit));
}

}  // namespace scriptimport

// Class info for the three classes whose StaticClassInfo entries the tables in MakeUnit refer to.
CV_CLASS_INFO(scriptimport::TCustomIniFile)
CV_CLASS_INFO(scriptimport::TIniFile)
CV_CLASS_INFO(scriptimport::TMemIniFile)
