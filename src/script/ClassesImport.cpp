// The classes unit in table form: two tables, the stream classes and the
// string lists, since the lists' stream methods exist only with streams.
#include "script/ClassesImport.h"

#include "script/ImportTable.h"
#include "script/Messages.h"

#include "classes/ClassesUnit.h"
#include "rtl/Exceptions.h"

#include <algorithm>

namespace script {

using classes::TFileStream;
using classes::THandleStream;
using classes::TMemoryStream;
using classes::TStream;
using classes::TStringList;
using classes::TStrings;
using classes::TStringStream;

namespace {

// Scripts pass their buffers as strings; a count is never allowed to reach
// past the string (writes) or to allocate more than the stream holds (reads).
int64_t Remaining(TStream* s) { return std::max<int64_t>(0, s->Size() - s->Position()); }

// Reads at most Count bytes: the count is clamped to the range from zero to the bytes left after
// Position, so the buffer is never larger than the stream can fill. The string is sized to that
// amount first, then cut to what Read reported, with a negative report read as zero. For example,
// with Size 10, Position 7 and Count 5, three bytes are asked for. A Count of -4 gives zero, makes
// no Read call, leaves an empty buffer and returns 0. The result is Read's own report, not the
// clamped count.
int32_t ReadInto(TStream* s, std::string& buffer, int32_t count) {
  int64_t n = std::clamp<int64_t>(count, 0, Remaining(s));
  buffer.assign(size_t(n), '\0');
  int64_t got = n ? s->Read(buffer.data(), n) : 0;
  buffer.resize(size_t(std::max<int64_t>(got, 0)));
  return int32_t(got);
}

// Any origin above soFromEnd raises EStreamError with the invalid-origin run-time text naming the
// value. Smaller values are cast straight to TSeekOrigin.
rtl::TSeekOrigin OriginOf(uint16_t origin) {
  if (origin > rtl::soFromEnd) throw rtl::EStreamError(RunText(RunMsg::InvalidSeekOrigin, std::to_string(origin)));
  return rtl::TSeekOrigin(origin);
}

// A function-local static, built on the first call and returned by reference to both the declare
// and the bind side. Each class row gives the script name, its ancestor's name, the
// class-information accessor and a routine that makes the member rows. Each class comes after its
// ancestor.
const ImportUnit& StreamUnit() {
  static const ImportUnit unit = {{
      {"TStream", "TObject", &TStream::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // The unary + turns each captureless lambda into a plain function pointer, so the unit
         // holds a routine that makes these rows rather than the rows themselves.
         return {
             Direct("Function Read( var Buffer : string; Count : Longint) : Longint", &ReadInto),
             Direct("Function Write( const Buffer : string; Count : Longint) : Longint",
                    [](TStream* self, const std::string& buffer, int32_t count) {
                      // Write never reads past the script's string: Count is clamped to the
                      // string's length. With a 4-byte string and Count 10, four bytes are
                      // written. A zero or negative count returns 0 without calling Write.
                      int64_t n = std::clamp<int64_t>(count, 0, int64_t(buffer.size()));
                      return int32_t(n ? self->Write(buffer.data(), n) : 0);
                    }),
             Direct("Function Seek( Offset : Longint; Origin : Word) : Longint",
                    [](TStream* self, int32_t offset, uint16_t origin) {
                      // The offset passes as the script's Longint and the origin goes through
                      // OriginOf. The new position is cut to 32 bits for the script.
                      return int32_t(self->Seek(offset, OriginOf(origin)));
                    }),
             Direct("Procedure ReadBuffer( var Buffer : string; Count : Longint)",
                    [](TStream* self, std::string& buffer, int32_t count) {
                      // ReadBuffer wants all of Count, not a short read. A negative count, or one
                      // past the bytes left, raises EReadError. After this check, ReadInto's clamp
                      // never shortens the count.
                      if (count < 0 || count > Remaining(self)) throw rtl::EReadError("Stream read error");
                      ReadInto(self, buffer, count);
                    }),
             Direct("Procedure WriteBuffer( const Buffer : string; Count : Longint)",
                    [](TStream* self, const std::string& buffer, int32_t count) {
                      // A negative count, or one longer than the string, raises EWriteError before
                      // the stream is touched. This keeps the native WriteBuffer inside the
                      // buffer.
                      if (count < 0 || size_t(count) > buffer.size()) throw rtl::EWriteError("Stream write error");
                      self->WriteBuffer(buffer.data(), count);
                    }),
             Direct(
                 "Function CopyFrom( Source : TStream; Count : Longint) : Longint",
                 [](TStream* self, TStream* source, int32_t count) { return int32_t(self->CopyFrom(source, count)); }),
             Property(
                 "Position", "Longint", 0, [](TStream* self) { return int32_t(self->Position()); },
                 [](TStream* self, int32_t v) { self->SetPosition(v); }),
             Property(
                 "Size", "Longint", 0, [](TStream* self) { return int32_t(self->Size()); },
                 [](TStream* self, int32_t v) { self->SetSize(v); }),
         };
       }},
      {"THandleStream", "TStream", &THandleStream::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Handle can only be read. The 1 here goes with a null writer, as it does for every
         // read-only property in this file, while each property with a writer passes 0.
         return {
             Property(
                 "Handle", "Integer", 1, [](THandleStream* self) { return int32_t(self->Handle()); }, nullptr),
         };
       }},
      {"TMemoryStream", "TStream", &TMemoryStream::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Create takes no arguments here. TFileStream and TStringStream instead bind a lambda
         // that allocates that exact class with new.
         return {
             VirtualCtor("Constructor Create"),
             Direct("Procedure Clear", [](TMemoryStream* self) { self->Clear(); }),
             Direct("Procedure LoadFromStream( Stream : TStream)",
                    [](TMemoryStream* self, TStream* s) { self->LoadFromStream(s); }),
             Direct("Procedure LoadFromFile( const FileName : string)",
                    [](TMemoryStream* self, const std::string& f) { self->LoadFromFile(f); }),
             Direct("Procedure SaveToStream( Stream : TStream)",
                    [](TMemoryStream* self, TStream* s) { self->SaveToStream(s); }),
             Direct("Procedure SaveToFile( const FileName : string)",
                    [](TMemoryStream* self, const std::string& f) { self->SaveToFile(f); }),
         };
       }},
      {"TFileStream", "THandleStream", &TFileStream::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // The file name and the Word mode are handed to the native constructor as the script
         // gives them.
         return {
             Ctor("Constructor Create( const FileName : string; Mode : Word)",
                  [](const std::string& f, uint16_t mode) { return new TFileStream(f, mode); }),
         };
       }},
      {"TStringStream", "TStream", &TStringStream::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Unlike Read, ReadString passes Count to the native method without clamping it here.
         return {
             Ctor("Constructor Create( const AString : string)",
                  [](const std::string& s) { return new TStringStream(s); }),
             Direct("Function ReadString( Count : Longint) : string",
                    [](TStringStream* self, int32_t count) { return self->ReadString(count); }),
             Direct("Procedure WriteString( const AString : string)",
                    [](TStringStream* self, const std::string& s) { self->WriteString(s); }),
             Property(
                 "DataString", "string", 1, [](TStringStream* self) { return self->DataString(); }, nullptr),
         };
       }},
  }};
  return unit;
}

// The string lists; the stream rows are added only with streams.
std::vector<ImportRow> StringsRows(bool streams) {
  // The order of the rows is the methods first, then the two stream rows when asked for, then the
  // properties. AObject arguments arrive as ObjectOrNumber, and only the object part is passed on.
  std::vector<ImportRow> strings = {
      Virtual("Function Add( const S : string) : Integer", &TStrings::Add),
      Direct("Procedure Append( const S : string)", [](TStrings* self, const std::string& s) { self->Append(s); }),
      Virtual("Procedure AddStrings( Strings : TStrings)", &TStrings::AddStrings),
      Direct("Function AddObject( const S : string; AObject : TObject) : Integer",
             [](TStrings* self, const std::string& s, ObjectOrNumber o) { return self->AddObject(s, o.object); }),
      Direct("Procedure InsertObject( Index : Integer; const S : string; AObject : TObject)",
             [](TStrings* self, int32_t i, const std::string& s, ObjectOrNumber o) { self->InsertObject(i, s, o.object); }),
      Virtual("Procedure Clear", &TStrings::Clear),
      Virtual("Procedure Delete( Index : Integer)", &TStrings::Delete),
      Virtual("Procedure Insert( Index : Integer; const S : string)", &TStrings::Insert),
      Virtual("Procedure Exchange( Index1, Index2 : Integer)", &TStrings::Exchange),
      Virtual("Procedure Move( CurIndex, NewIndex : Integer)", &TStrings::Move),
      Virtual("Function Equals( Strings : TStrings) : Boolean", &TStrings::Equals),
      Virtual("Function IndexOf( const S : string) : Integer", &TStrings::IndexOf),
      Virtual("Function IndexOfName( const Name : string) : Integer", &TStrings::IndexOfName),
      Direct("Function IndexOfObject( AObject : TObject) : Integer",
             [](TStrings* self, ObjectOrNumber o) { return self->IndexOfObject(o.object); }),
      Direct("Procedure BeginUpdate", [](TStrings* self) { self->BeginUpdate(); }),
      Direct("Procedure EndUpdate", [](TStrings* self) { self->EndUpdate(); }),
      Virtual("Procedure LoadFromFile( const FileName : string)", &TStrings::LoadFromFile),
      Virtual("Procedure SaveToFile( const FileName : string)", &TStrings::SaveToFile),
  };
  // The two stream rows are pushed after SaveToFile, so they sit between the methods and the
  // properties.
  if (streams) {
    strings.push_back(Virtual("Procedure LoadFromStream( Stream : TStream)", &TStrings::LoadFromStream));
    strings.push_back(Virtual("Procedure SaveToStream( Stream : TStream)", &TStrings::SaveToStream));
  }
  // In a property's type string, the first word is the value type and any further words are index
  // types. For example, "string Integer" is Strings[i]. Writers take the value before the index,
  // so SetStrings gets (i, v) from (v, i).
  std::vector<ImportRow> props = {
      Property("Count", "Integer", 1, [](TStrings* self) { return int32_t(self->Count()); }, nullptr),
      Property(
          "Strings", "string Integer", 0, [](TStrings* self, int32_t i) { return self->Strings(i); },
          [](TStrings* self, const std::string& v, int32_t i) { self->SetStrings(i, v); }),
      Property(
          "Objects", "TObject Integer", 0, [](TStrings* self, int32_t i) { return self->Objects(i); },
          [](TStrings* self, ObjectOrNumber v, int32_t i) { self->SetObjects(i, v.object); }),
      Property("Names", "string Integer", 1, [](TStrings* self, int32_t i) { return self->Names(i); }, nullptr),
      Property(
          "Values", "string string", 0, [](TStrings* self, const std::string& n) { return self->Values(n); },
          [](TStrings* self, const std::string& v, const std::string& n) { self->SetValues(n, v); }),
      Property(
          "Text", "string", 0, [](TStrings* self) { return self->Text(); },
          [](TStrings* self, const std::string& v) { self->SetText(v); }),
      Property(
          "CommaText", "string", 0, [](TStrings* self) { return self->CommaText(); },
          [](TStrings* self, const std::string& v) { self->SetCommaText(v); }),
      Property(
          "DelimitedText", "string", 0, [](TStrings* self) { return self->DelimitedText(); },
          [](TStrings* self, const std::string& v) { self->SetDelimitedText(v); }),
      Property(
          "Delimiter", "Char", 0, [](TStrings* self) { return self->Delimiter(); },
          [](TStrings* self, char v) { self->SetDelimiter(v); }),
      Property(
          "QuoteChar", "Char", 0, [](TStrings* self) { return self->QuoteChar(); },
          [](TStrings* self, char v) { self->SetQuoteChar(v); }),
      Property(
          "NameValueSeparator", "Char", 0, [](TStrings* self) { return self->NameValueSeparator(); },
          [](TStrings* self, char v) { self->SetNameValueSeparator(v); }),
  };
  // The properties are appended after the methods in the order they are listed.
  strings.insert(strings.end(), props.begin(), props.end());
  return strings;
}

// Only the rows TStringList adds. The inherited ones come from the TStrings entry of the same
// unit.
std::vector<ImportRow> StringListRows() {
  std::vector<ImportRow> list = {
      VirtualCtor("Constructor Create"),
      Direct("Function Find( const S : string; var Index : Integer) : Boolean",
             [](TStringList* self, const std::string& s, int32_t& index) {
               // The script's var Index is copied into a native int and written back after Find.
               // The script therefore sees whatever Find left in it, found or not.
               int i = index;
               bool found = self->Find(s, i);
               index = i;
               return found;
             }),
      Direct("Procedure Sort", [](TStringList* self) { self->Sort(); }),
      Property(
          "Duplicates", "TDuplicates", 0, [](TStringList* self) { return self->Duplicates(); },
          [](TStringList* self, rtl::TDuplicates v) { self->SetDuplicates(v); }),
      Property(
          "Sorted", "Boolean", 0, [](TStringList* self) { return self->Sorted(); },
          [](TStringList* self, bool v) { self->SetSorted(v); }),
      Property(
          "CaseSensitive", "Boolean", 0, [](TStringList* self) { return self->CaseSensitive(); },
          [](TStringList* self, bool v) { self->SetCaseSensitive(v); }),
      Property(
          "OnChange", "TNotifyEvent", 0, [](TStringList* self) { return self->OnChange; },
          [](TStringList* self, classes::TNotifyEvent e) { self->OnChange = e; }),
      Property(
          "OnChanging", "TNotifyEvent", 0, [](TStringList* self) { return self->OnChanging; },
          [](TStringList* self, classes::TNotifyEvent e) { self->OnChanging = e; }),
  };
  return list;
}

// The two branches are separate captureless lambdas because a lambda that captured `streams` could
// not convert to the plain function pointer the row holds. Both convert to the same pointer type,
// so the conditional compiles.
ImportUnit MakeListUnit(bool streams) {
  return ImportUnit{{
      {"TStrings", "TPersistent", &TStrings::StaticClassInfo,
       streams ? +[] { return StringsRows(true); } : +[] { return StringsRows(false); }},
      {"TStringList", "TStrings", &TStringList::StaticClassInfo, &StringListRows},
  }};
}

// Both variants are built on the first call, whichever is asked for, and live as long as the
// program. Calls with the same flag get the same unit object.
const ImportUnit& ListUnit(bool streams) {
  static const ImportUnit with = MakeListUnit(true);
  static const ImportUnit without = MakeListUnit(false);
  return streams ? with : without;
}

}  // namespace

// The two types are declared before any unit. TNotifyEvent is the type of OnChange and OnChanging,
// and TDuplicates is the type of Duplicates.
void DeclareImport_Classes(Engine& engine, bool streams) {
  engine.DeclareType("TNotifyEvent", "procedure ( Sender : TObject)");
  engine.DeclareType("TDuplicates", "( dupIgnore, dupAccept, dupError )");
  if (streams) {
    // Each stream constant is declared as a Longint, with its value cast to int32_t.
    for (const classes::TIntConstant& c : classes::StreamConstants())
      engine.DeclareConstant(std::string(c.Name), "Longint", rtl::Variant(int32_t(c.Value)));
    DeclareImportUnit(engine, StreamUnit());
  }
  // The list unit comes after the stream unit. With streams, its TStrings rows name TStream as a
  // parameter type.
  DeclareImportUnit(engine, ListUnit(streams));
  // `List[i]` means List.Strings[i].
  if (TPSCompileClass* strings = engine.LookupClass("TStrings")) strings->DeclareDefaultProperty("Strings");
}

// The same streams flag as DeclareImport_Classes binds the very unit objects that were declared.
// With streams, the stream unit is bound before the lists, matching the declare order.
void BindImport_Classes(TPSRuntimeClassImporter& importer, bool streams) {
  if (streams) BindImportUnit(importer, StreamUnit());
  BindImportUnit(importer, ListUnit(streams));
}

}  // namespace script
