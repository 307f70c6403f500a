/*
 * Compares two lists of text lines and reports the lines that differ. Each line is normalised and
 * given an integer id that equal texts share. The two id sequences are diffed, and runs of
 * differing lines become Modify, Delete and Add changes. CompareLines renders these changes into
 * two parallel texts and counts them. Both sides must be numbered by the same TLineIds so that a
 * line present in both files gets one id. The file also registers ExamDiff and HTML2Text as script
 * functions.
 */
#include "scriptlib/functions/ExamDiff.h"

#include "scriptlib/functions/FunctionFamilies.h"
#include "scriptlib/functions/HashUnit.h"
#include "scriptlib/functions/MyHtmlParser.h"

#include "rtl/AtomicFile.h"
#include "rtl/StringList.h"
#include "rtl/Text.h"
#include "rtl/TextFile.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace scriptlib {

namespace {

// The greedy shortest-edit-script search run from both ends at once: on
// each pass d, the furthest-reaching forward path on every diagonal k = x - y
// extends by one edit and then along equal lines, and so does the backward
// one; where the two overlap lies a middle snake of an optimal path, and
// each half is solved the same way. fd and bd are indexed by diagonal
// (offset so that every diagonal of the whole problem fits) and are reused
// by every level, which keeps memory linear.
class TMiddleSnakeDiff {
 public:
  // Diagonals of the whole problem run from -b.size() to a.size(), and the search writes one
  // sentinel past each end, so offset b.size()+1 maps the lowest to index 0; for 3 lines against 2
  // the arrays hold 8 slots and diagonals -3..4 map to 0..7.
  TMiddleSnakeDiff(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
      : a_(a), b_(b), deleted_(a.size(), false), inserted_(b.size(), false) {
    size_t diagonals = a.size() + b.size() + 3;
    fd_.assign(diagonals, 0);
    bd_.assign(diagonals, 0);
    offset_ = int(b.size()) + 1;
  }

  // The flags start false and are only ever set to true.
  void Run() { Compare(0, int(a_.size()), 0, int(b_.size())); }
  const std::vector<bool>& Deleted() const { return deleted_; }
  const std::vector<bool>& Inserted() const { return inserted_; }

 private:
  // Common prefix and suffix are trimmed first, so when one side runs out, everything left on the
  // other side is a pure insertion or deletion; otherwise the box is split at a middle-snake point
  // and both halves are solved in turn.
  void Compare(int xoff, int xlim, int yoff, int ylim) {
    while (xoff < xlim && yoff < ylim && a_[size_t(xoff)] == b_[size_t(yoff)]) ++xoff, ++yoff;
    while (xlim > xoff && ylim > yoff && a_[size_t(xlim - 1)] == b_[size_t(ylim - 1)]) --xlim, --ylim;
    if (xoff == xlim) {
      for (int y = yoff; y < ylim; ++y) inserted_[size_t(y)] = true;
      return;
    }
    if (yoff == ylim) {
      for (int x = xoff; x < xlim; ++x) deleted_[size_t(x)] = true;
      return;
    }
    // The returned point lies on an optimal path, so joining the two halves' scripts gives a
    // shortest script for the whole box.
    auto [xmid, ymid] = MiddleSnake(xoff, xlim, yoff, ylim);
    Compare(xoff, xmid, yoff, ymid);
    Compare(xmid, xlim, ymid, ylim);
  }

  // Both arrays are indexed by diagonal d = x - y shifted by offset_, so negative diagonals are
  // valid indexes.
  int& F(int d) { return fd_[size_t(d + offset_)]; }
  int& B(int d) { return bd_[size_t(d + offset_)]; }

  // dmin and dmax bound the diagonals inside the box; the forward search starts on fmid and the
  // backward one on bmid. When their distance is odd the paths can first overlap after a forward
  // step, otherwise after a backward one. For a 3x1 box from (0,0), fmid is 0 and bmid is 2, an
  // even distance, so the overlap is tested in the backward loop.
  std::pair<int, int> MiddleSnake(int xoff, int xlim, int yoff, int ylim) {
    const int dmin = xoff - ylim, dmax = xlim - yoff;
    const int fmid = xoff - yoff, bmid = xlim - ylim;
    const bool odd = (fmid - bmid) & 1;
    int fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    F(fmid) = xoff;
    B(bmid) = xlim;
    for (;;) {
      // Forward: one more edit on each diagonal in reach, then equal lines.
      if (fmin > dmin) F(--fmin - 1) = -1;
      else ++fmin;
      // A -1 sentinel just past the newly reached edge diagonal makes the neighbour choice below
      // take the only real predecessor; at the box edge the range steps inward instead, keeping
      // the diagonals two apart.
      if (fmax < dmax) F(++fmax + 1) = -1;
      else --fmax;
      for (int d = fmax; d >= fmin; d -= 2) {
        int tlo = F(d - 1), thi = F(d + 1);
        // This picks the further-reaching neighbour: from d-1 a step right (x+1), from d+1 a step
        // down (same x). With F(d-1)=2 and F(d+1)=2 the result is x=3.
        int x = tlo >= thi ? tlo + 1 : thi;
        int y = x - d;
        while (x < xlim && y < ylim && a_[size_t(x)] == b_[size_t(y)]) ++x, ++y;
        F(d) = x;
        // On diagonal d the backward path has already come back to x or before, so the two paths
        // overlap, and the end of this forward snake is the split point.
        if (odd && bmin <= d && d <= bmax && B(d) <= x) return {x, y};
      }
      // Backward, from the ends.
      if (bmin > dmin) B(--bmin - 1) = INT_MAX;
      else ++bmin;
      // INT_MAX sentinels play the same role for the backward search, which keeps the smaller x.
      if (bmax < dmax) B(++bmax + 1) = INT_MAX;
      else --bmax;
      for (int d = bmax; d >= bmin; d -= 2) {
        int tlo = B(d - 1), thi = B(d + 1);
        // The backward step is the mirror image: from d-1 keep x, from d+1 take x-1, choosing
        // whichever is further back.
        int x = tlo < thi ? tlo : thi - 1;
        int y = x - d;
        while (x > xoff && y > yoff && a_[size_t(x - 1)] == b_[size_t(y - 1)]) --x, --y;
        B(d) = x;
        if (!odd && fmin <= d && d <= fmax && x <= F(d)) return {x, y};
      }
    }
  }

  // These are references, so the vectors passed in must outlive the object; MarkChanges keeps its
  // copies alive across Run.
  const std::vector<int32_t>& a_;
  const std::vector<int32_t>& b_;
  std::vector<bool> deleted_, inserted_;
  std::vector<int> fd_, bd_;
  int offset_ = 0;
};

// Gives equal normalised lines one id: the hash picks the bucket, the text
// decides.
class TLineIds {
 public:
  TLineIds(bool ignoreCase, bool ignoreBlanks) : ignoreCase_(ignoreCase), ignoreBlanks_(ignoreBlanks) {}

  // Ids are handed out in order of first appearance and keep counting across calls; "x","y","x"
  // gives 0,1,0, and a later call with "y","z" gives 1,2.
  std::vector<int32_t> IdsOf(const std::vector<std::u16string>& lines) {
    std::vector<int32_t> ids;
    ids.reserve(lines.size());
    for (const auto& line : lines) {
      std::u16string norm = NormalizeLine(line, ignoreCase_, ignoreBlanks_);
      uint32_t hash = WideTextCrc32(norm);
      // On a duplicate, try_emplace keeps the existing id; a new text gets the map's size before
      // insertion as its id.
      auto [it, added] = ids_.try_emplace(Key{std::move(norm), hash}, int32_t(ids_.size()));
      ids.push_back(it->second);
    }
    return ids;
  }

 private:
  struct Key {
    std::u16string text;
    uint32_t hash;
    // The stored hashes are compared first as a cheap rejection; texts with colliding hashes still
    // compare unequal.
    bool operator==(const Key& o) const { return hash == o.hash && text == o.text; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return k.hash; }
  };
  bool ignoreCase_, ignoreBlanks_;
  std::unordered_map<Key, int32_t, KeyHash> ids_;
};

std::vector<std::u16string> FileLines(const std::u16string& fileName) {
  rtl::TWideStringList list;
  list.SetText(rtl::DecodeText(rtl::ReadFileBytes(rtl::Utf16ToUtf8(fileName))).text);
  std::vector<std::u16string> lines;
  lines.reserve(size_t(list.Count()));
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// The error_code overload returns false instead of throwing for a missing or unreadable path, and
// folders also count as not files.
bool IsFile(const std::u16string& fileName) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(rtl::Utf16ToUtf8(fileName)), ec);
}

// Marks what is deleted from `a` and inserted into `b`. A line that the
// other side does not have at all can be in no common subsequence, so it is
// marked at once and left out of the search: two files that share little
// cost little, and the script stays a shortest one.
void MarkChanges(const std::vector<int32_t>& a, const std::vector<int32_t>& b, std::vector<bool>& del,
                 std::vector<bool>& ins) {
  // These sets answer whether an id occurs on the other side at all.
  std::unordered_set<int32_t> inA(a.begin(), a.end()), inB(b.begin(), b.end());
  std::vector<int32_t> keptA, keptB;
  // whereA[i] is the original index of keptA[i], used to map the diff's flags back.
  std::vector<size_t> whereA, whereB;
  del.assign(a.size(), false);
  ins.assign(b.size(), false);
  for (size_t i = 0; i < a.size(); ++i) {
    if (inB.count(a[i]) == 0) {
      del[i] = true;
    } else {
      keptA.push_back(a[i]);
      whereA.push_back(i);
    }
  }
  for (size_t j = 0; j < b.size(); ++j) {
    if (inA.count(b[j]) == 0) {
      ins[j] = true;
    } else {
      keptB.push_back(b[j]);
      whereB.push_back(j);
    }
  }
  TMiddleSnakeDiff diff(keptA, keptB);
  diff.Run();
  for (size_t i = 0; i < keptA.size(); ++i) {
    if (diff.Deleted()[i]) del[whereA[i]] = true;
  }
  for (size_t j = 0; j < keptB.size(); ++j) {
    if (diff.Inserted()[j]) ins[whereB[j]] = true;
  }
}

}  // namespace

// Both flag vectors are walked in step. An unflagged pair is equal and skipped. Otherwise a run of
// deleted and a run of inserted lines is gathered, and they are paired as Modify first. For 3
// deleted against 1 inserted at (i, j) this yields Modify(i, j, 1) and then Delete(i+1, j+1, 2).
std::vector<TDiffChange> DiffSequences(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<bool> del, ins;
  MarkChanges(a, b, del, ins);
  std::vector<TDiffChange> changes;
  int n = int(a.size()), m = int(b.size());
  int i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && !del[size_t(i)] && !ins[size_t(j)]) {
      ++i, ++j;
      continue;
    }
    int di = i, dj = j;
    while (i < n && del[size_t(i)]) ++i;
    while (j < m && ins[size_t(j)]) ++j;
    int deleted = i - di, added = j - dj;
    int paired = std::min(deleted, added);
    if (paired > 0) changes.push_back({TDiffKind::Modify, di, dj, paired});
    if (deleted > paired) changes.push_back({TDiffKind::Delete, di + paired, dj + paired, deleted - paired});
    if (added > paired) changes.push_back({TDiffKind::Add, di + paired, dj + paired, added - paired});
  }
  return changes;
}

TLineComparison CompareLines(const std::vector<std::u16string>& src, const std::vector<std::u16string>& dest,
                             bool ignoreCase, bool ignoreBlanks) {
  TLineIds ids(ignoreCase, ignoreBlanks);
  std::vector<int32_t> a = ids.IdsOf(src);
  std::vector<int32_t> b = ids.IdsOf(dest);
  TLineComparison r;
  auto line = [](std::u16string& out, std::u16string_view text) {
    out.append(text);
    out.append(u"\r\n");
  };
  // Each changed line becomes one line in both texts, so line k of SrcDiff stands opposite line k
  // of DestDiff.
  for (const TDiffChange& c : DiffSequences(a, b)) {
    for (int k = 0; k < c.Range; ++k) {
      switch (c.Kind) {
        case TDiffKind::Add:
          line(r.SrcDiff, u"");
          line(r.DestDiff, dest[size_t(c.DestPos + k)]);
          ++r.LinesAdd;
          break;
        case TDiffKind::Modify:
          line(r.SrcDiff, src[size_t(c.SrcPos + k)]);
          line(r.DestDiff, dest[size_t(c.DestPos + k)]);
          ++r.LinesMod;
          break;
        case TDiffKind::Delete:
          line(r.SrcDiff, src[size_t(c.SrcPos + k)]);
          line(r.DestDiff, u"");
          ++r.LinesDel;
          break;
      }
    }
  }
  return r;
}

bool ExamDiff(const std::u16string& srcFileName, const std::u16string& destFileName, bool ignoreCase,
              bool ignoreBlanks, std::u16string& srcDiff, std::u16string& destDiff, int32_t& linesAdd,
              int32_t& linesMod, int32_t& linesDel) {
  // Returns false before any output is touched.
  if (!IsFile(srcFileName) || !IsFile(destFileName)) return false;
  // The counts are zeroed before the files are read, so a read that throws leaves zero counts and
  // the strings unchanged.
  linesAdd = linesMod = linesDel = 0;
  TLineComparison r = CompareLines(FileLines(srcFileName), FileLines(destFileName), ignoreCase, ignoreBlanks);
  srcDiff = std::move(r.SrcDiff);
  destDiff = std::move(r.DestDiff);
  linesAdd = r.LinesAdd;
  linesMod = r.LinesMod;
  linesDel = r.LinesDel;
  return true;
}

// ---- the family's rows ----------------------------------------------------------------------

namespace {

using W = const std::u16string&;

// The static table is built on the first call, and every span returned refers to it.
std::span<const ScriptFunction> ComparisonRows() {
  static const ScriptFunction kRows[] = {
      {"function ExamDiff(srcFileName, destFileName: WideString; IgnoreCase, IgnoreBlanks: boolean; var srcDiff, "
       "destDiff: WideString; var linesAdd, linesMod, linesDel: integer): boolean;",
       Native([](W src, W dest, bool ignoreCase, bool ignoreBlanks, std::u16string& srcDiff, std::u16string& destDiff,
                 int32_t& linesAdd, int32_t& linesMod, int32_t& linesDel) {
         return ExamDiff(src, dest, ignoreCase, ignoreBlanks, srcDiff, destDiff, linesAdd, linesMod, linesDel);
       })},
      {"function HTML2Text(HtmlStr: WideString): WideString;", Native([](W html) { return HTML2Text(html); })},
  };
  return kRows;
}

}  // namespace

std::span<const ScriptFunction> TextComparisonFunctions() { return ComparisonRows(); }

}  // namespace scriptlib
