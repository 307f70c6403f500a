// Windows-style ini files held in memory: "[Section]" headers and
// "Key=Value" lines, loaded whole, changed in memory and saved whole.
//
// Rules (those of the Windows profile functions):
// - section and key names match without regard to case (Unicode case
//   folding); names and values are trimmed of spaces and control characters;
// - the order of sections and keys, comment lines (first non-blank character
//   ";" or "#"), blank lines and any other line are kept when the file is
//   written back; a new key goes after the last key of its section, a new
//   section at the end, after a blank line;
// - when a section or a key occurs twice, the first one is read and written;
//   EraseSection and DeleteKey remove every copy, so no hidden one surfaces;
// - lines before the first section belong to no section and are kept as text.
//
// Files. A missing file loads as an empty ini; a file that cannot be read
// raises EFOpenError with the system's text and leaves the last error set
// (ErrorCodes.h), and loading opens the file for reading while denying
// writes to others (Streams.h), as the class library does. Saving refuses,
// with EFCreateError, a file that another holder's share mode protects, and
// otherwise replaces the file atomically. Both leave the object unchanged on
// failure, so a retry loop can simply call them again.
//
// Encoding. Saving writes the encoding the file was read in (by its
// byte-order mark, TextFile.h); a file that did not exist is written in
// Encoding(), the 8-bit code page unless set otherwise (SetEncoding, e.g.
// UTF-16LE for files that must hold any character). When the text holds a
// character the 8-bit code page cannot, an 8-bit file is written as UTF-16LE
// with a byte-order mark instead, so saving never loses a character.
// Lines that were read and not changed are written back as the bytes they
// were read from, so a byte the code page does not know survives a save
// that changed some other line.
//
// Storage. The decoded text is kept whole and each line is a range of it,
// so a loaded file costs a small multiple of its size. A file too large for
// the memory at hand fails to load with EFOpenError, like any file that
// cannot be read, and the ini keeps what it had.
#pragma once

#include "rtl/StringList.h"
#include "rtl/Text.h"
#include "rtl/TextFile.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rtl {

class IniFile {
 public:
  IniFile() = default;

  // ---- whole file ------------------------------------------------------------
  void LoadFromFile(const std::string& path);
  void LoadFromText(std::u16string_view text);
  void SaveToFile(const std::string& path);
  // The same, the file getting exactly `mode` (0600 for files only their
  // owner may read).
  void SaveToFile(const std::string& path, mode_t mode);
  // The content as it would be written: every line followed by "\r\n".
  WideString GetText() const;
  // The path of the last LoadFromFile.
  const std::string& FileName() const { return fileName_; }
  TextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }
  // True after a change that was not yet saved or replaced by a load.
  bool Modified() const { return modified_; }

  // ---- values ----------------------------------------------------------------
  // Writing a section name holding "]", a key that is empty, holds "=" or
  // starts with "[", ";" or "#", or any name or value holding a line break
  // raises EIniFileException and changes nothing: such text would read back
  // differently.
  WideString ReadString(std::u16string_view section, std::u16string_view ident, std::u16string_view def) const;
  void WriteString(std::u16string_view section, std::u16string_view ident, std::u16string_view value);
  // Decimal, "$" hexadecimal or "0x" hexadecimal, 32-bit; any other text
  // (or a missing key) gives the default.
  int32_t ReadInteger(std::u16string_view section, std::u16string_view ident, int32_t def) const;
  void WriteInteger(std::u16string_view section, std::u16string_view ident, int32_t value);
  // An integer value, true when not 0; written as "1" or "0".
  bool ReadBool(std::u16string_view section, std::u16string_view ident, bool def) const;
  void WriteBool(std::u16string_view section, std::u16string_view ident, bool value);
  // "." or "," as decimal separator, optional exponent; written with "." in
  // the shortest form that reads back to the same number.
  double ReadFloat(std::u16string_view section, std::u16string_view ident, double def) const;
  void WriteFloat(std::u16string_view section, std::u16string_view ident, double value);

  // ---- sections ----------------------------------------------------------------
  // Each replaces the list's content: the section's key names, the section
  // names, the section's "Key=Value" lines; each name once, in file order.
  void ReadSection(std::u16string_view section, TWideStringList& keys) const;
  void ReadSections(TWideStringList& sections) const;
  void ReadSectionValues(std::u16string_view section, TWideStringList& lines) const;
  bool SectionExists(std::u16string_view section) const;
  bool ValueExists(std::u16string_view section, std::u16string_view ident) const;
  void EraseSection(std::u16string_view section);
  void DeleteKey(std::u16string_view section, std::u16string_view ident);

 private:
  void Save(const std::string& path, const mode_t* mode);
  // A line: a range of text_ and, for a line as read, the range of bytes_
  // it was decoded from (length kNotRead for a line made or changed since).
  struct Line {
    enum Kind : uint8_t { Blank, Comment, Other, Key };
    size_t text = 0;
    size_t bytes = 0;
    uint32_t length = 0;
    uint32_t byteLength = kNotRead;
    Kind kind = Other;
  };
  static constexpr uint32_t kNotRead = UINT32_MAX;
  static constexpr size_t kNone = SIZE_MAX;
  // Names by the hash of their case-folded form: the position of the first
  // copy of each name. Other names of the same hash share the bucket.
  using NameIndex = std::unordered_multimap<uint64_t, uint32_t>;
  struct Section {
    bool hasHeader = false;  // false only for the lines before the first header
    Line header;
    size_t name = 0;  // the trimmed name: a range of text_
    uint32_t nameLength = 0;
    std::vector<Line> lines;
    // The last key or other text line, where a new key goes after.
    size_t lastText = kNone;
    // The first line of each key, once the section is long enough that
    // searching it line by line for every key read or written would cost
    // the square of its length.
    bool keysIndexed = false;
    NameIndex keys;
  };

  std::u16string_view TextOf(const Line& line) const { return std::u16string_view(text_).substr(line.text, line.length); }
  std::u16string_view NameOf(const Section& s) const { return std::u16string_view(text_).substr(s.name, s.nameLength); }
  std::u16string_view KeyOf(const Line& line) const;
  std::u16string_view ValueOf(const Line& line) const;
  // Appends a line's new text; the old range becomes waste.
  void SetLineText(Line& line, std::u16string_view text);
  void Forget(const Line& line) { wasted_ += line.length; }
  void Compact();
  void Parse(std::u16string_view text, std::string bytes, TextEncoding encoding);
  // Builds the indexes of a freshly read text.
  void Index();
  void IndexSections();
  void IndexKeys(Section& section) const;
  const Section* FindSection(std::u16string_view name) const;
  Section* FindSection(std::u16string_view name);
  const Line* FindKey(const Section& section, std::u16string_view key) const;
  const Line* FindValue(std::u16string_view section, std::u16string_view ident) const;
  // The first line of each key of the section, in file order.
  std::vector<const Line*> FirstKeys(std::u16string_view section) const;
  std::string Encode(TextEncoding encoding, bool& lossy) const;

  WideString text_;
  size_t wasted_ = 0;  // units of text_ no line uses
  // The file's bytes, kept only when decoding them lost something (a byte
  // the code page does not know), with the encoding and code page read.
  std::string bytes_;
  TextEncoding bytesEncoding_ = TextEncoding::Ansi;
  std::string bytesCodePage_;
  // Sections[0] holds the lines before the first header and is always there.
  std::vector<Section> sections_ = std::vector<Section>(1);
  NameIndex sectionIndex_;  // positions in sections_, from 1
  std::string fileName_;
  TextEncoding encoding_ = TextEncoding::Ansi;
  bool modified_ = false;
};

}  // namespace rtl
