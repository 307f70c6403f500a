// Text comparison: two text files compared line by line, their differing
// lines returned side by side with the counts of added, modified and
// deleted lines.
//
// Lines are equal when their normalised texts are (HashUnit.h:
// NormalizeLine); the line hash only buckets them, so two lines whose
// hashes collide are still told apart. The difference itself is the shortest
// edit script of the two line sequences, found with the divide-and-conquer
// form of the O((N+M)·D) greedy algorithm (the "middle snake"), in memory
// linear in N+M; lines that only one file has are set aside first, so D
// counts only the lines both files have in a different order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scriptlib {

enum class TDiffKind : uint8_t { Add, Modify, Delete };

// One change: Range lines from SrcPos of the source (Delete, Modify) and
// from DestPos of the destination (Add, Modify); positions from 0.
struct TDiffChange {
  TDiffKind Kind;
  int SrcPos;
  int DestPos;
  int Range;
  bool operator==(const TDiffChange&) const = default;
};

// The changes that turn `a` into `b`, in order. Within one run of differing
// lines the lines are paired as modified first, and what one side has more
// is added or deleted after them.
std::vector<TDiffChange> DiffSequences(const std::vector<int32_t>& a, const std::vector<int32_t>& b);

struct TLineComparison {
  std::u16string SrcDiff;   // each line followed by CR LF
  std::u16string DestDiff;
  int32_t LinesAdd = 0;
  int32_t LinesMod = 0;
  int32_t LinesDel = 0;
};

// The comparison of two lists of lines: every changed line stands in both
// results at the same line number, opposite the other side's line (Modify)
// or an empty line (Add, Delete); equal lines do not appear.
TLineComparison CompareLines(const std::vector<std::u16string>& src, const std::vector<std::u16string>& dest,
                             bool ignoreCase, bool ignoreBlanks);

// "function ExamDiff(srcFileName, destFileName: WideString; IgnoreCase,
// IgnoreBlanks: boolean; var srcDiff, destDiff: WideString; var linesAdd,
// linesMod, linesDel: integer): boolean;"
// False, with the outputs unchanged, when either file is missing. The
// files are decoded by their byte-order mark (none: the 8-bit code page)
// and split at CR LF, CR and LF. A file that exists but cannot be read
// raises its error (rtl::EFOpenError).
bool ExamDiff(const std::u16string& srcFileName, const std::u16string& destFileName, bool ignoreCase,
              bool ignoreBlanks, std::u16string& srcDiff, std::u16string& destDiff, int32_t& linesAdd,
              int32_t& linesMod, int32_t& linesDel);

}  // namespace scriptlib
