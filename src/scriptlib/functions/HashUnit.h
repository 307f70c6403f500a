// Checksums of text: the CRC-32 of wide text (the low byte of each UTF-16
// unit, as the product's comparisons have always hashed it) and the line
// hash of the file comparison (ExamDiff.h), with the normalisation that both
// the hash and the comparison itself apply to a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scriptlib {

// The standard CRC-32 (reflected, polynomial 0xEDB88320, initial value and
// final complement 0xFFFFFFFF) of the low byte of each unit; 0 for no text.
uint32_t WideTextCrc32(std::u16string_view text);

// A line as the comparison sees it: with IgnoreBlanks every tab and blank
// removed, with IgnoreCase lower-cased (Unicode case mapping).
std::u16string NormalizeLine(std::u16string_view line, bool ignoreCase, bool ignoreBlanks);

// WideTextCrc32 of the normalised line, as a signed 32-bit value. Lines
// that differ only in their units' high bytes hash alike, so a hash is a
// hint, never a verdict.
int32_t LineHash(std::u16string_view line, bool ignoreCase, bool ignoreBlanks);

}  // namespace scriptlib
