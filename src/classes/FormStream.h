// The binary component stream ("TPF0"): how a tree of components (a
// designed form, the designer's work panel) is saved as bytes and made again
// from them. The designer stores a pattern's parameter form this way, and
// the product's own programs read and write the same bytes, so the layout
// below is binding.
//
// Two layers:
//  - the stream itself: TFormComponent, a tree of component records whose
//    property values keep the exact encoding they were read with (an
//    Extended keeps its 10 raw bytes, an integer its width, a string its
//    kind), read and written byte for byte, with the resource header that
//    wraps it in a pattern's Form bytes;
//  - components: reading makes each component through its class's factory
//    (found by name in the class registry, ClassInfo.h) and sets its
//    published properties by name; writing emits the published properties
//    that are stored and differ from their defaults, in the class's order.
//    What no class here knows (a property we do not model, an event bound
//    by name, a reference that names no component) is kept with the
//    component and written back unchanged at its place, so a form made by
//    another writer of this format comes back byte for byte when nothing
//    was changed.
//
// ---- the resource header (Form bytes) ------------------------------------------------
//
//   offset  size   meaning
//   0       1      0xFF: the resource type is a number
//   1       2      10 (RT_RCDATA), little-endian
//   3       n+1    the resource name in upper case, 8-bit, zero-terminated
//                  ("EEE"); at most 63 characters
//   4+n     2      memory flags, 0x1030 (moveable, pure, discardable)
//   6+n     4      size of the data that follows, little-endian
//   10+n    size   the stream below
//
// ---- the stream ----------------------------------------------------------------------
//
//   offset  size   meaning
//   0       4      "TPF0"
//   4       ...    one component record (the root)
//
// Component record:
//   [prefix]       one byte 0xF0 | flags when any flag is set: 1 inherited,
//                  2 child position (then an integer value follows), 4
//                  inline; absent otherwise
//   short string   class name ("TElEdit")
//   short string   component name ("edPath"; may be empty)
//   properties     each: short string name (dotted for a sub-object:
//                  "Font.Name"), then one value; ended by a zero byte
//   children       component records; ended by a zero byte
//
// A short string is one length byte and that many 8-bit characters.
//
// Values: one type byte, then its payload (all numbers little-endian):
//
//   code  name           payload
//   0     vaNull         none: ends a list, property list or child list
//   1     vaList         values until vaNull (a string list's "Strings")
//   2     vaInt8         1 byte, signed
//   3     vaInt16        2 bytes, signed
//   4     vaInt32        4 bytes, signed
//   5     vaExtended     10 bytes, an x87 80-bit float (sign, 15-bit
//                        exponent biased 16383, 64-bit mantissa with an
//                        explicit integer bit)
//   6     vaString       short string
//   7     vaIdent        short string: an enumeration value, a colour
//                        constant, True/False, a component or handler name
//   8     vaFalse        none
//   9     vaTrue         none
//   10    vaBinary       4-byte length, then that many bytes
//   11    vaSet          short strings (member names) until an empty one
//   12    vaLString      4-byte length, then that many 8-bit characters
//   13    vaNil          none
//   14    vaCollection   items until vaNull; an item is an optional integer
//                        value (its order), then vaList, its properties,
//                        vaNull
//   15    vaSingle       4 bytes, IEEE single
//   16    vaCurrency     8 bytes, signed, the value times 10000
//   17    vaDate         8 bytes, IEEE double, days since 1899-12-30
//   18    vaWString      4-byte count of UTF-16 units, then 2 bytes each
//   19    vaInt64        8 bytes, signed
//   20    vaUTF8String   4-byte length, then that many UTF-8 bytes
//   21    vaDouble       8 bytes, IEEE double
//
// The writer picks what the class library picks: the smallest integer
// code that holds the value, vaString up to 255 characters and vaLString
// beyond for 8-bit strings, vaWString for wide strings, vaExtended for
// Double and Extended, vaSingle, vaCurrency and vaDate for those types, an
// identifier for enumeration values and named colours, vaTrue/vaFalse for
// Boolean.
//
// Reading outside bytes: every length and count is checked against what
// remains, lists, collections and components nest at most kMaxFormDepth
// deep, and anything that does not fit raises rtl::EReadError with the
// offset and what was wrong; nothing is created from a stream that does not
// parse.
#pragma once

#include "classes/Classes.h"

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace classes {

enum TValueType : uint8_t {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
  vaDouble,
};

enum TFilerFlag : uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

inline constexpr int kMaxFormDepth = 64;

struct TFormProperty;
struct TFormItem;

// One value as the stream holds it. Which members carry it depends on Type.
struct TFormValue {
  TValueType Type = vaNull;
  int64_t Int = 0;                  // vaInt8, vaInt16, vaInt32, vaInt64
  std::string Data;                 // the raw payload of the float kinds and vaCurrency; the
                                    // bytes of vaString, vaLString, vaIdent, vaUTF8String, vaBinary
  std::u16string Wide;              // vaWString
  std::vector<std::string> Names;   // vaSet
  std::vector<TFormValue> List;     // vaList
  std::vector<TFormItem> Items;     // vaCollection

  // The writer's choices (see the file comment).
  static TFormValue Integer(int64_t v);
  static TFormValue Extended(double v);
  static TFormValue Single(float v);
  static TFormValue Date(double v);
  static TFormValue Currency(int64_t scaled);
  static TFormValue String(std::string v);  // vaString or vaLString
  static TFormValue WString(std::u16string v);
  static TFormValue Ident(std::string v);
  static TFormValue Boolean(bool v);
  static TFormValue Nil();
  static TFormValue Binary(std::string bytes);
  static TFormValue Set(std::vector<std::string> names);
  static TFormValue ListOf(std::vector<TFormValue> values);

  bool IsInteger() const { return Type == vaInt8 || Type == vaInt16 || Type == vaInt32 || Type == vaInt64; }
  bool IsFloat() const;   // vaExtended, vaSingle, vaDouble, vaDate, vaCurrency
  bool IsString() const;  // vaString, vaLString, vaWString, vaUTF8String
  // An integer or float kind as a double (an Extended rounded to nearest).
  double AsDouble() const;
  // A string kind as wide text (8-bit kinds through the process code page).
  std::u16string AsWide() const;

  bool operator==(const TFormValue&) const;
};

struct TFormProperty {
  std::string Name;
  TFormValue Value;
  bool operator==(const TFormProperty&) const = default;
};

// One item of a collection.
struct TFormItem {
  bool HasOrder = false;
  TFormValue Order;  // an integer value when HasOrder
  std::vector<TFormProperty> Props;
  bool operator==(const TFormItem&) const = default;
};

// One component record and the records inside it.
struct TFormComponent {
  uint8_t Flags = 0;    // TFilerFlag values
  TFormValue ChildPos;  // an integer value when Flags has ffChildPos
  std::string ClassName;
  std::string Name;
  std::vector<TFormProperty> Props;
  std::vector<TFormComponent> Children;
  bool operator==(const TFormComponent&) const = default;
};

// Loose equality of two values: the same number whatever its width or float
// kind, the same text whatever its string kind, identifiers and set members
// without regard to ASCII case, lists and collections element by element.
// The component writer uses it to tell whether a property still holds what
// was read.
bool SameFormValue(const TFormValue& a, const TFormValue& b);

// ---- the stream -------------------------------------------------------------------------

// "TPF0" and one component record, exactly the whole of `bytes`.
TFormComponent ReadFormStream(std::string_view bytes);
std::string WriteFormStream(const TFormComponent& root);

struct TFormResource {
  std::string Name;               // as stored (upper case)
  uint16_t MemoryFlags = 0x1030;
  TFormComponent Root;
};
// The resource header and the stream it holds; bytes after the stream's
// declared size are refused.
TFormResource ReadFormResource(std::string_view bytes);
// Upper-cases the name (at most 63 characters, an EWriteError beyond).
std::string WriteFormResource(const TFormResource& resource);

// ---- properties a class streams itself ---------------------------------------------

// What TPersistent::DefineProperties receives: a property that is not in the
// published table but is stored in the stream under the object's prefix (a
// string list's lines as "Items.Strings"). `read` takes the value when the
// stream has one (raising rtl::EReadError for one it cannot take); `write`
// gives the value to store, or nothing when there is none to store.
class TFormFiler {
 public:
  using Reader = std::function<void(const TFormValue&)>;
  using Writer = std::function<std::optional<TFormValue>()>;
  struct Definition {
    std::string Name;
    Reader Read;
    Writer Write;
  };
  void DefineProperty(std::string name, Reader read, Writer write) {
    defs_.push_back({std::move(name), std::move(read), std::move(write)});
  }
  const std::vector<Definition>& Definitions() const { return defs_; }

 private:
  std::vector<Definition> defs_;
};

// "Strings": the lines of a string list (TStrings, TLMDWideStrings) as a
// list of strings, 8-bit or wide as the list holds them; read through Clear
// and Add, so a sorted list sorts. An empty list stores nothing.
template <class List>
void DefineStringsProperty(TFormFiler& filer, List& list) {
  using Line = std::remove_cvref_t<decltype(list.Get(0))>;
  filer.DefineProperty(
      "Strings",
      [&list](const TFormValue& v) {
        if (v.Type != vaList) throw rtl::EReadError(std::string(ClassesConst::SInvalidPropertyValue));
        list.Clear();
        for (const auto& line : v.List) {
          if (!line.IsString()) throw rtl::EReadError(std::string(ClassesConst::SInvalidPropertyValue));
          if constexpr (std::is_same_v<Line, std::u16string>) {
            list.Add(line.AsWide());
          } else {
            list.Add(line.Type == vaString || line.Type == vaLString ? line.Data : rtl::WideToAnsi(line.AsWide()));
          }
        }
      },
      [&list]() -> std::optional<TFormValue> {
        if (list.Count() == 0) return std::nullopt;
        std::vector<TFormValue> lines;
        lines.reserve(size_t(list.Count()));
        for (int i = 0; i < list.Count(); ++i) {
          if constexpr (std::is_same_v<Line, std::u16string>) {
            lines.push_back(TFormValue::WString(list.Get(i)));
          } else {
            lines.push_back(TFormValue::String(list.Get(i)));
          }
        }
        return TFormValue::ListOf(std::move(lines));
      });
}

// ---- components ----------------------------------------------------------------------------

// The tree of `root`: its published properties and those of its
// sub-objects, what it defines itself, and the components that its
// GetChildren lists (with `root` as the root), recursively; properties kept
// from a read come back at their place.
TFormComponent WriteComponent(const TComponent& root);
// Reads a record into an existing component: its properties, then its
// children, created through their classes' factories with `instance` as
// their owner and parented with SetParentComponent; references between
// components are resolved by name once everything is read, then each read
// component's Loaded runs. The instance takes the record's name only when
// it has none. A class that is not registered raises EClassNotFound "Class
// <name> not found"; a value that a known property cannot take raises
// rtl::EReadError "Error reading <component>.<property>: <reason>". On an
// error the components created so far are freed again.
//
// What a read keeps for the next write (the records no property took and
// the values the read left, see TStreamedComponent) matters only to a
// component that is written again: a reader that only looks at what it
// read, and frees it, asks for TReadFor::Looking and skips that work.
enum class TReadFor { Writing, Looking };
void ReadComponent(const TFormComponent& record, TComponent& instance, TReadFor purpose = TReadFor::Writing);
// Makes the root itself from its class (owned by `owner`, which may be
// null: the caller owns it then) and reads the record into it.
TComponent* CreateComponent(const TFormComponent& record, TComponent* owner);

// The Form bytes: `root` written as the resource `resName`, and read back.
std::string WriteComponentRes(std::string_view resName, const TComponent& root);
void ReadComponentRes(std::string_view bytes, TComponent& instance, TReadFor purpose = TReadFor::Writing);

// What was read for one component and is kept for its next write.
struct TStreamedComponent {
  uint8_t Flags = 0;
  TFormValue ChildPos;
  // Every property record in stream order; Kept marks those that were not
  // applied to the component (written back as they stand). A kept record
  // of a property the class has remembers that property's value after the
  // read: once the property changes, its new value replaces the record.
  struct Entry {
    TFormProperty Prop;
    bool Kept = false;
    std::optional<TFormValue> KeptBaseline;
  };
  std::vector<Entry> Entries;
  // The properties the stream did not name, with the values the read left
  // them (defaults, or what the class set itself): written again only once
  // they change.
  std::vector<TFormProperty> Unnamed;
};

}  // namespace classes
