// The binary XML form: the compact form in which the system stores every XML
// file and attribute bag, its writer and its hardened reader, the XML text
// reader (both forms are accepted wherever XML is read), and the file loader
// with its retrying open. The product's other programs read and write the
// same bytes, so the layout below is binding byte for byte.
//
// File layout (all numbers little-endian):
//
//   offset  size  meaning
//   0       14    "< binary-xml >" (3C 20 62 69 6E 61 72 79 2D 78 6D 6C 20 3E)
//   14      4     options word; bit 0 set: strings are UTF-16 units, clear:
//                 8-bit code page bytes. Other bits are kept and ignored.
//   18      ...   name table
//   ...     ...   body of the document node
//
// Packed count (every count, length, name id and type code), a signed 32-bit v:
//   0 <= v <= 127          1 byte   v
//   128 <= v <= 0x7EFF     2 bytes  (v >> 8) | 0x80, v & 0xFF
//   otherwise              5 bytes  FF, v as 4 bytes (0x7F00..0x7FFF too:
//                                   their two-byte first byte would be FF)
//
// String (names, CDATA, comments, PI data): packed count then the characters,
// per options bit 0: UTF-16 units (count in units) or code-page bytes (count
// in bytes). Empty is the single byte 00.
//
// Name table:
//   packed N, then N strings (id 0 first; the first five are fixed, see
//   XmlNameTable)
//   packed B  bucket count (4096 in every table the system makes)
//   packed K  number of non-empty buckets
//   K records, ascending bucket: packed bucket, packed L, L ids as int32
//
// Node body (document, element, processing instruction):
//   packed attribute count, each: packed name id, typed value
//   packed child count, each child record:
//     01 element  packed name id, own typed value (00 when it has children or
//                 none), node body
//     03 text     typed value
//     04 CDATA    string
//     07 PI       packed target id, data string, node body
//     08 comment  string
//
// Typed value: packed type code, then
//   0 empty, 1 null                    nothing
//   2 int16, 11 boolean (0 / FFFF)     2 bytes
//   3 int32, 4 float32, 19 uint32      4 bytes
//   5 float64, 6 currency, 7 date,
//   20 int64                           8 bytes
//   16 int8, 17 uint8                  1 byte
//   8 wide string                      packed unit count, UTF-16 units (always,
//                                      whatever the options word says)
//   256 8-bit string, 8209 byte array  packed byte count, the bytes
//
// Errors (the system's own texts): "Read data error" when the data ends
// before a field or a count does not fit what remains, "Read value error:
// Invalid type", "BinaryXML read error: incorrect node type", "Write value
// error: Invalid type", "BinaryXML write error: incorrect node type".
#pragma once

#include "forall/XmlDocument.h"
#include "rtl/Clock.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace forall {

inline constexpr std::string_view kBinaryXmlHeader = "< binary-xml >";
// Options bit 0: strings as UTF-16 units. The system always saves with 0.
inline constexpr uint32_t kBinaryXmlWideStrings = 1;
// The deepest nesting of elements and processing instructions the reader
// accepts and the writer produces (the document itself is level 0).
inline constexpr int kXmlMaxDepth = 256;

// ---- packed counts ------------------------------------------------------------
void WritePackedCount(std::string& out, int32_t value);
// Reads one packed count at pos and advances pos; "Read data error" when the
// bytes end first.
int32_t ReadPackedCount(std::string_view bytes, size_t& pos);

// ---- writing ------------------------------------------------------------------
// The binary form of the document. Names the tree uses are interned into the
// document's name table first, and the whole table is written.
std::string SaveXmlToBytes(const XmlDocument& doc, uint32_t options = 0);
// The binary form written to a file through rtl::WriteFileAtomic: the old file
// stays whole until the new one is complete.
void SaveXmlToFile(const XmlDocument& doc, const WideString& fileName, uint32_t options = 0);
// The same with the file's permissions set to `mode`: 0600 for files that
// hold passwords (section files), readable by their owner only.
void SaveXmlToFile(const XmlDocument& doc, const WideString& fileName, uint32_t options, mode_t mode);

// ---- reading ------------------------------------------------------------------
// Replaces the document's content with what the bytes hold: the binary form
// when they are longer than the 14-byte header and start with it, XML text
// otherwise (byte-order mark: none = 8-bit code page, EF BB BF = UTF-8,
// FF FE = UTF-16LE, FE FF and 00 00 FE FF are refused with "This encoding
// isn't supported"). A binary load gives the document the file's name table.
// On failure the document is left cleared and the error is raised.
void LoadXmlFromBytes(XmlDocument& doc, std::string_view bytes);

// Reads the whole file (rtl::InputFile: a regular file of at most 512 MB);
// false (document cleared) when it is empty, otherwise loads it. A load
// error is raised again as an rtl::Exception whose text is the message,
// "\r\n" and the file name; a file changed by another program while it was
// loaded fails with "Read data error", "\r\n" and the file name.
bool LoadXmlFromFile(const WideString& fileName, XmlDocument& doc);

// The reader every own XML file load goes through. False (document cleared)
// when the file does not exist, is a directory, or is empty. Before reading,
// the file is probed by opening it and taking a shared flock without waiting
// (writers of the product hold an exclusive one); each failure waits 150 ms on
// the clock, and the 51st raises "Can not open file <name> because error
// <system text>". What is no regular file (a FIFO, a device) is refused at
// once, without waiting for a writer. The file is then read through that
// same opening, as LoadXmlFromFile reads it.
bool LoadXmlDocument(XmlDocument& doc, const WideString& fileName, rtl::Clock& clock = rtl::SystemClock());

}  // namespace forall
