// The wide string lists in table form.
//
// Clear, Delete and Insert are abstract in TLMDWideStrings. They are bound on
// TLMDWideStrings through the virtual slot, so a call through a
// TLMDWideStrings variable reaches whichever list the object is (a
// TLMDWideStringList or a TLMDWideStringArray), never another class's code.
//
// GetText and SetText take PWideChar and CustomSort a comparison routine;
// no import declares those types, so the compiler drops the three methods.
// GetText and SetText are bound all the same; a comparison routine cannot
// cross into native code, so CustomSort is declared only.
#include "scriptimport/uPSI_LMDUnicodeStrings.h"

#include "script/ImportTable.h"

#include "classes/WideStrings.h"

namespace scriptimport {

using classes::TLMDWideStringArray;
using classes::TLMDWideStringList;
using classes::TLMDWideStrings;
using classes::TNotifyEvent;
using classes::TObject;
using classes::TStream;
using rtl::WideString;
using namespace script;

namespace {

// The members both lists have (Find, Sort and the order switches), bound on
// each list class.
template <class L>
ImportRow FindRow() {
  // Find's index passes through a local int so the native call gets the int reference it takes.
  // The value is written back whatever Find returns, so the script's var Index always holds what
  // Find left in it.
  return Direct("Function Find( const S : WideString; var Index : Integer) : Boolean",
                [](L* self, const WideString& s, int32_t& index) {
                  int i = index;
                  bool found = self->Find(s, i);  // virtual
                  index = i;
                  return found;
                });
}
template <class L>
ImportRow SortRow() {
  // Instantiated once per list class, so each row calls through that class's own pointer type.
  return Direct("Procedure Sort", [](L* self) { self->Sort(); });  // virtual
}
template <class L>
ImportRow DuplicatesRow() {
  // Reader and writer go through the accessor methods, so whatever SetDuplicates or SetSorted does
  // also runs when a script assigns.
  return Property(
      "Duplicates", "TDuplicates", 0, [](L* self) { return self->Duplicates(); },
      [](L* self, rtl::TDuplicates v) { self->SetDuplicates(v); });
}
template <class L>
ImportRow SortedRow() {
  return Property(
      "Sorted", "Boolean", 0, [](L* self) { return self->Sorted(); }, [](L* self, bool v) { self->SetSorted(v); });
}
template <class L>
ImportRow OnChangeRow() {
  // OnChange and OnChanging are public fields, read and assigned directly with no setter in
  // between.
  return Property(
      "OnChange", "TNotifyEvent", 0, [](L* self) { return self->OnChange; },
      [](L* self, TNotifyEvent e) { self->OnChange = e; });
}
template <class L>
ImportRow OnChangingRow() {
  return Property(
      "OnChanging", "TNotifyEvent", 0, [](L* self) { return self->OnChanging; },
      [](L* self, TNotifyEvent e) { self->OnChanging = e; });
}

// A single static unit with three classes, parent first. Declaration and binding both take it from
// here, so they stay in step. Virtual rows dispatch through the object's class. Direct rows call a
// named member from a lambda, and object arguments pass on their .object part.
const ImportUnit& Unit() {
  using W = TLMDWideStrings;
  static const ImportUnit unit = {{
      {"TLMDWideStrings", "TPersistent", &W::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Capacity and Count are narrowed to int32_t to match the script's Integer. Indexed
         // writers receive the value before the index and swap them for the native call. For
         // example, L.Values['a'] := 'b' reaches SetValues('a', 'b'), and L.Objects[3] := O
         // reaches SetObjects(3, O).
         return {
             VirtualCtor("Constructor Create"),
             Virtual("Function Add( const S : WideString) : Integer", &W::Add),
             Direct("Function AddObject( const S : WideString; AObject : TObject) : Integer",
                    [](W* self, const WideString& s, script::ObjectOrNumber o) { return self->AddObject(s, o.object); }),
             Virtual("Procedure AddStrings( Strings : TLMDWideStrings)", &W::AddStrings),
             Direct("Procedure Append( const S : WideString)", [](W* self, const WideString& s) { self->Append(s); }),
             Direct("Procedure BeginUpdate", [](W* self) { self->BeginUpdate(); }),
             Virtual("Procedure Clear", &W::Clear),
             Virtual("Procedure Delete( Index : Integer)", &W::Delete),
             Direct("Procedure EndUpdate", [](W* self) { self->EndUpdate(); }),
             Direct("Function Equals( Strings : TLMDWideStrings) : Boolean",
                    [](W* self, W* other) { return self->Equals(other); }),
             Virtual("Procedure Exchange( Index1, Index2 : Integer)", &W::Exchange),
             Virtual("Function GetText : PWideChar", &W::GetText),
             Virtual("Function IndexOf( const S : WideString) : Integer", &W::IndexOf),
             Virtual("Function IndexOfName( const Name : WideString) : Integer", &W::IndexOfName),
             Direct("Function IndexOfObject( AObject : TObject) : Integer",
                    [](W* self, script::ObjectOrNumber o) { return self->IndexOfObject(o.object); }),
             Virtual("Procedure Insert( Index : Integer; const S : WideString)", &W::Insert),
             Direct("Procedure InsertObject( Index : Integer; const S : WideString; AObject : TObject)",
                    [](W* self, int32_t i, const WideString& s, script::ObjectOrNumber o) {
                      // The index comes first in both the script signature and the native call.
                      self->InsertObject(i, s, o.object);
                    }),
             Virtual("Procedure LoadFromFile( const FileName : WideString)", &W::LoadFromFile),
             Virtual("Procedure LoadFromStream( Stream : TStream)", &W::LoadFromStream),
             Virtual("Procedure Move( CurIndex, NewIndex : Integer)", &W::Move),
             Virtual("Procedure SaveToFile( const FileName : WideString)", &W::SaveToFile),
             Virtual("Procedure SaveToStream( Stream : TStream)", &W::SaveToStream),
             Virtual("Procedure SetText( Text : PWideChar)", &W::SetText),
             Property(
                 "Capacity", "Integer", 0, [](W* self) { return int32_t(self->Capacity()); },
                 [](W* self, int32_t v) { self->SetCapacity(v); }),
             Property(
                 "CommaText", "WideString", 0, [](W* self) { return self->CommaText(); },
                 [](W* self, const WideString& v) { self->SetCommaText(v); }),
             Property(
                 "Count", "Integer", 1, [](W* self) { return int32_t(self->Count()); }, nullptr),
             Property(
                 "Names", "WideString Integer", 1, [](W* self, int32_t i) { return self->Names(i); }, nullptr),
             Property(
                 "Objects", "TObject Integer", 0, [](W* self, int32_t i) { return self->Objects(i); },
                 [](W* self, script::ObjectOrNumber v, int32_t i) { self->SetObjects(i, v.object); }),
             Property(
                 "SaveUnicode", "Boolean", 0, [](W* self) { return self->SaveUnicode(); },
                 [](W* self, bool v) { self->SetSaveUnicode(v); }),
             Property(
                 "StoreBOM", "Boolean", 0, [](W* self) { return self->StoreBOM(); },
                 [](W* self, bool v) { self->SetStoreBOM(v); }),
             Property(
                 "Strings", "WideString Integer", 0, [](W* self, int32_t i) { return self->Strings(i); },
                 [](W* self, const WideString& v, int32_t i) { self->SetStrings(i, v); }),
             Property(
                 "Text", "WideString", 0, [](W* self) { return self->Text(); },
                 [](W* self, const WideString& v) { self->SetText(v); }),
             Property(
                 "Values", "WideString WideString", 0, [](W* self, const WideString& n) { return self->Values(n); },
                 [](W* self, const WideString& v, const WideString& n) { self->SetValues(n, v); }),
             Property(
                 "LineBreak", "WideString", 0, [](W* self) { return self->LineBreak(); },
                 [](W* self, const WideString& v) { self->SetLineBreak(v); }),
         };
       }},
      {"TLMDWideStringList", "TLMDWideStrings", &TLMDWideStringList::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // Find, Sort and the switch and event rows come from the shared templates instantiated
         // for this class. CaseSensitive is the one switch the array class lacks.
         return {
             VirtualCtor("Constructor Create"),
             DeclaredOnly("Procedure CustomSort( Compare : TLMDWideStringListSortCompare)"),
             FindRow<TLMDWideStringList>(),
             SortRow<TLMDWideStringList>(),
             Property(
                 "CaseSensitive", "Boolean", 0, [](TLMDWideStringList* self) { return self->CaseSensitive(); },
                 [](TLMDWideStringList* self, bool v) { self->SetCaseSensitive(v); }),
             DuplicatesRow<TLMDWideStringList>(),
             OnChangeRow<TLMDWideStringList>(),
             OnChangingRow<TLMDWideStringList>(),
             SortedRow<TLMDWideStringList>(),
         };
       }},
      {"TLMDWideStringArray", "TLMDWideStrings", &TLMDWideStringArray::StaticClassInfo,
       +[]() -> std::vector<script::ImportRow> {
         // The array class adds the binary stream routines, AddStringEntry and
         // StoreAssociatedData. The shared template rows here bind to TLMDWideStringArray's own
         // members.
         return {
             Direct("Function AddStringEntry( const S : WideString; AObject : TObject) : Integer",
                    [](TLMDWideStringArray* self, const WideString& s, script::ObjectOrNumber o) {
                      return self->AddStringEntry(s, o.object);
                    }),
             FindRow<TLMDWideStringArray>(),
             SortRow<TLMDWideStringArray>(),
             Virtual("Procedure SaveToBinaryStream( Stream : TStream)", &TLMDWideStringArray::SaveToBinaryStream),
             Virtual("Procedure LoadFromBinaryStream( Stream : TStream)", &TLMDWideStringArray::LoadFromBinaryStream),
             VirtualCtor("Constructor Create"),
             DuplicatesRow<TLMDWideStringArray>(),
             SortedRow<TLMDWideStringArray>(),
             OnChangingRow<TLMDWideStringArray>(),
             OnChangeRow<TLMDWideStringArray>(),
             Property(
                 "StoreAssociatedData", "Boolean", 0,
                 [](TLMDWideStringArray* self) { return self->StoreAssociatedData(); },
                 [](TLMDWideStringArray* self, bool v) { self->SetStoreAssociatedData(v); }),
         };
       }},
  }};
  return unit;
}

}  // namespace

// LookupClass returns the class the unit has just declared, so the default property can only be
// set after DeclareImportUnit.
void DeclareImport_LMDUnicodeStrings(Engine& engine) {
  DeclareImportUnit(engine, Unit());
  // As on TStrings: `L[i]` is `L.Strings[i]` on every list.
  engine.LookupClass("TLMDWideStrings")->DeclareDefaultProperty("Strings");
}

// Binds the same static unit the declaration used, with all three classes in table order.
void BindImport_LMDUnicodeStrings(TPSRuntimeClassImporter& importer) { BindImportUnit(importer, Unit()); }

}  // namespace scriptimport
