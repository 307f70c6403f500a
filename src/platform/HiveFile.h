// HiveFile: one registry root held in memory as a tree of keys, and its text
// form on disk, the registry editor's export format. This unit knows nothing
// of folders, locks or access rights (Registry.h has those); it turns bytes
// into a tree and a tree into bytes, and refuses any text it cannot read
// back exactly.
//
// The file form
// -------------
//   encoding     written: UTF-16LE with the byte-order mark FF FE, lines ending
//                in CR LF, as the registry editor exports. Read: that, or UTF-8
//                with or without the mark EF BB BF (strictly valid UTF-8), lines
//                ending in LF or CR LF.
//   line 1       "Windows Registry Editor Version 5.00" (blank lines and
//                ";" comment lines may come first and anywhere later)
//   key header   "[" root "\" name "\" name ... "]"; the root is the file's
//                own root name (any case); each name 1..255 units, no "\".
//                A header names the key that the value lines below it fill;
//                the keys on its way are made when missing. A key met twice
//                is the same key.
//   value line   name "=" data, the name being "@" (the default value) or a
//                quoted text; data is one of
//                  "text"            REG_SZ: the text and one NUL terminator
//                  dword:xxxxxxxx    REG_DWORD: 1..8 hex digits, 4 bytes LE
//                  hex:xx,xx,...     REG_BINARY
//                  hex(N):xx,xx,...  any type N (hex): REG_EXPAND_SZ is
//                                    hex(2), REG_MULTI_SZ hex(7), REG_QWORD
//                                    hex(b); the bytes as stored
//                Inside quotes "\\" stands for "\" and "\"" for a quote; no
//                other escape exists. A byte list may go on over several
//                lines: a line ending in "\" continues with the next one,
//                whose leading blanks are skipped.
//   not allowed  deletion entries ("[-key]", name=-), the old "REGEDIT4"
//                form, NUL characters, UTF-16BE: a hive is a store, not a
//                script of changes.
//
// The writer puts a REG_SZ in quotes only when the quotes give back the same
// bytes (an even length, one NUL at the end and none before it, no line
// break); any other REG_SZ, and every other type but REG_DWORD of 4 bytes,
// is written as a byte list, so every value survives byte for byte.
//
// Key and value names compare without regard to case (Unicode upper-casing);
// each keeps the case it was created with, and keys and values keep the
// order in which they were created.
#pragma once

#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// The exception of the registry layer (its class name is the one scripts
// know): a damaged hive, a hive file that cannot be written, and the typed
// read and write errors of TRegistry.
RTL_EXCEPTION_CLASS(ERegistryException, rtl::Exception)

// ---- value types (the numbers are the system's) ------------------------------
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_DWORD_BIG_ENDIAN = 5;
constexpr uint32_t REG_LINK = 6;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// ---- limits the system sets on names ------------------------------------------
constexpr size_t kMaxKeyNameLength = 255;     // UTF-16 units
constexpr size_t kMaxValueNameLength = 16383;
constexpr size_t kMaxKeyDepth = 512;          // keys below the root

struct RegValue {
  rtl::WideString name;  // empty for the default value "@"
  uint32_t type = REG_NONE;
  std::string data;      // the bytes as stored
};

// A key: its name, its values and its subkeys, in creation order. Names are
// checked by the callers (ValidKeyName, ValidValueName) before they get here.
class RegKeyNode {
 public:
  explicit RegKeyNode(rtl::WideString name);

  const rtl::WideString& Name() const { return name_; }

  // ---- subkeys -----------------------------------------------------------------
  const std::vector<std::unique_ptr<RegKeyNode>>& SubKeys() const { return subKeys_; }
  RegKeyNode* FindSubKey(std::u16string_view name);
  const RegKeyNode* FindSubKey(std::u16string_view name) const;
  // The subkey of that name, made (at the end) when missing.
  RegKeyNode& SubKey(std::u16string_view name);
  bool RemoveSubKey(std::u16string_view name);

  // ---- values ------------------------------------------------------------------
  const std::vector<RegValue>& Values() const { return values_; }
  const RegValue* FindValue(std::u16string_view name) const;
  // Replaces the value's type and data in place, or adds it at the end.
  void SetValue(std::u16string_view name, uint32_t type, std::string data);
  bool RemoveValue(std::u16string_view name);

  // ---- paths -------------------------------------------------------------------
  // The key at a path of names below this one; none when one is missing.
  const RegKeyNode* Find(const std::vector<rtl::WideString>& path) const;
  RegKeyNode* Find(const std::vector<rtl::WideString>& path);
  // The key at the path, made with every missing key on its way.
  RegKeyNode& Make(const std::vector<rtl::WideString>& path);

 private:
  // Upper-cased name -> position in the vector; a key may hold tens of
  // thousands of entries, and the parser looks each one up as it adds it.
  using Index = std::unordered_map<rtl::WideString, size_t>;
  static void Unindex(Index& index, Index::iterator it);

  rtl::WideString name_;
  std::vector<RegValue> values_;
  Index valueIndex_;
  std::vector<std::unique_ptr<RegKeyNode>> subKeys_;
  Index subKeyIndex_;
};

// What a name may hold so that the text form reads it back: a key name
// 1..255 units without "\", a value name up to 16383 units; neither may hold
// NUL, CR or LF.
bool ValidKeyName(std::u16string_view name);
bool ValidValueName(std::u16string_view name);

// Reads a hive file's bytes into a tree whose root is named rootName (the
// root key's name, e.g. "HKEY_CURRENT_USER"). Throws ERegistryException
// naming the source and the line: "Registry hive \"<source>\" is damaged
// (line N): <what>".
std::unique_ptr<RegKeyNode> ParseHive(std::string_view bytes, std::u16string_view rootName,
                                      const std::string& source);

// The hive file's bytes for a tree (UTF-16LE with its mark, CR LF lines).
std::string FormatHive(const RegKeyNode& root);

// Value data helpers: text as REG_SZ / REG_EXPAND_SZ bytes (UTF-16LE and one
// NUL), and the text of such bytes up to the first NUL (an odd last byte is
// dropped).
std::string StringData(std::u16string_view text);
rtl::WideString DataString(std::string_view data);
std::string DwordData(uint32_t value);

}  // namespace platform
