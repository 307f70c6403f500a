// Check: the line hash and the CRC-32 of wide text; the line diff is a
// shortest edit script (checked against a longest-common-subsequence
// oracle) whose changes rebuild the destination; ExamDiff compares lines by
// their normalised text, so lines whose hashes collide are still told
// apart, and reads files by their byte-order mark; a missing file changes
// nothing.
#include "scriptlib/functions/ExamDiff.h"
#include "scriptlib/functions/HashUnit.h"

#include "ErrorText.h"
#include "TempDirTest.h"
#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using namespace scriptlib;

namespace {

TEST(LineHashTest, CrcAndNormalisation) {
  EXPECT_EQ(WideTextCrc32(u"123456789"), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(WideTextCrc32(u""), 0u);
  EXPECT_EQ(WideTextCrc32(u"\u0141\u0142"), WideTextCrc32(u"AB"));  // only the low bytes count
  // Longer than one buffer: the same as the CRC of the bytes in one go.
  std::string bytes(10000, 'x');
  EXPECT_EQ(WideTextCrc32(std::u16string(10000, u'x')),
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))));

  struct Case {
    std::u16string a, b;
    bool ignoreCase, ignoreBlanks, equal;
  } cases[] = {
      {u"a b\tc", u"abc", false, true, true},
      {u"a b\tc", u"abc", false, false, false},
      {u"Hello", u"hELLO", true, false, true},
      {u"Hello", u"hELLO", false, false, false},
      {u"\u00c9t\u00c9", u"\u00e9t\u00e9", true, false, true},
      {u" A B ", u"ab", true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineHash(c.a, c.ignoreCase, c.ignoreBlanks) == LineHash(c.b, c.ignoreCase, c.ignoreBlanks), c.equal)
        << rtl::Utf16ToUtf8(c.a) << " / " << rtl::Utf16ToUtf8(c.b);
  }
  EXPECT_EQ(LineHash(u"123456789", false, false), int32_t(0xCBF43926u));
}

// Applies the changes to `a` and checks that they give `b`, returning the
// number of lines kept.
int Apply(const std::vector<int32_t>& a, const std::vector<int32_t>& b, const std::vector<TDiffChange>& changes) {
  std::vector<int32_t> out;
  int i = 0, kept = 0;
  for (const auto& c : changes) {
    EXPECT_GE(c.SrcPos, i);
    EXPECT_GT(c.Range, 0);
    for (; i < c.SrcPos; ++i, ++kept) out.push_back(a[size_t(i)]);
    EXPECT_EQ(int(out.size()), c.DestPos);
    if (c.Kind != TDiffKind::Add) i += c.Range;
    if (c.Kind != TDiffKind::Delete) {
      for (int k = 0; k < c.Range; ++k) out.push_back(b[size_t(c.DestPos + k)]);
    }
  }
  for (; i < int(a.size()); ++i, ++kept) out.push_back(a[size_t(i)]);
  EXPECT_EQ(out, b);
  return kept;
}

int Lcs(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    }
  }
  return t[0][0];
}

TEST(DiffSequencesTest, ChangesOfSmallCases) {
  using K = TDiffKind;
  struct Case {
    std::vector<int32_t> a, b;
    std::vector<TDiffChange> expected;
  } cases[] = {
      {{}, {}, {}},
      {{1, 2, 3}, {1, 2, 3}, {}},
      {{}, {1, 2}, {{K::Add, 0, 0, 2}}},
      {{1, 2}, {}, {{K::Delete, 0, 0, 2}}},
      {{1, 2, 3}, {1, 9, 3}, {{K::Modify, 1, 1, 1}}},
      {{1, 2, 3}, {1, 3}, {{K::Delete, 1, 1, 1}}},
      {{1, 3}, {1, 2, 3}, {{K::Add, 1, 1, 1}}},
      {{1, 2, 3, 4}, {1, 8, 9, 7, 4}, {{K::Modify, 1, 1, 2}, {K::Add, 3, 3, 1}}},
      {{5, 1, 2, 3, 4}, {1, 2, 3, 4, 6}, {{K::Delete, 0, 0, 1}, {K::Add, 5, 4, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiffSequences(c.a, c.b), c.expected);
    Apply(c.a, c.b, c.expected);
  }
}

TEST(DiffSequencesTest, RandomSequencesGetAShortestScript) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    std::uniform_int_distribution<int> len(0, 40), sym(0, round % 3 == 0 ? 2 : 8);
    std::vector<int32_t> a(size_t(len(rng))), b(size_t(len(rng)));
    for (auto& x : a) x = sym(rng);
    for (auto& x : b) x = sym(rng);
    EXPECT_EQ(Apply(a, b, DiffSequences(a, b)), Lcs(a, b)) << "round " << round;
  }
}

TEST(CompareLinesTest, SideBySideResults) {
  struct Case {
    const char* what;
    std::vector<std::u16string> src, dest;
    bool ignoreCase, ignoreBlanks;
    std::u16string srcDiff, destDiff;
    int add, mod, del;
  } cases[] = {
      {"equal", {u"a", u"b"}, {u"a", u"b"}, false, false, u"", u"", 0, 0, 0},
      {"blanks ignored", {u"a b", u"c"}, {u"ab", u"\tc "}, false, true, u"", u"", 0, 0, 0},
      {"blanks count", {u"a b"}, {u"ab"}, false, false, u"a b\r\n", u"ab\r\n", 0, 1, 0},
      {"case ignored", {u"Line"}, {u"LINE"}, true, false, u"", u"", 0, 0, 0},
      {"modified", {u"a", u"b", u"c"}, {u"a", u"B", u"c"}, false, false, u"b\r\n", u"B\r\n", 0, 1, 0},
      {"added", {u"a", u"c"}, {u"a", u"b", u"c"}, false, false, u"\r\n", u"b\r\n", 1, 0, 0},
      {"deleted", {u"a", u"b"}, {u"b"}, false, false, u"a\r\n", u"\r\n", 0, 0, 1},
      // Same CRC (equal low bytes), different text: still a change.
      {"hash collision", {u"\u0141x"}, {u"Ax"}, false, false, u"\u0141x\r\n", u"Ax\r\n", 0, 1, 0},
  };
  for (const auto& c : cases) {
    TLineComparison r = CompareLines(c.src, c.dest, c.ignoreCase, c.ignoreBlanks);
    EXPECT_EQ(r.SrcDiff, c.srcDiff) << c.what;
    EXPECT_EQ(r.DestDiff, c.destDiff) << c.what;
    EXPECT_EQ(r.LinesAdd, c.add) << c.what;
    EXPECT_EQ(r.LinesMod, c.mod) << c.what;
    EXPECT_EQ(r.LinesDel, c.del) << c.what;
  }
}

class ExamDiffFiles : public TempDirTest {};

TEST_F(ExamDiffFiles, ComparesFilesByTheirText) {
  // The same lines in UTF-16 with a mark and in the 8-bit code page, with
  // different line ends; then one changed line.
  std::string utf16 = "\xFF\xFE";
  for (char16_t ch : std::u16string(u"\u00e9t\u00e9\r\nsame\r\nold\r\n")) {
    utf16.push_back(char(ch & 0xFF));
    utf16.push_back(char(ch >> 8));
  }
  rtl::WriteFileAtomic(Path("a.txt"), utf16);
  rtl::WriteFileAtomic(Path("b.txt"), "\xc3\xa9t\xc3\xa9\nsame\rnew");
  std::u16string srcDiff = u"x", destDiff = u"y";
  int32_t add = -1, mod = -1, del = -1;
  ASSERT_TRUE(ExamDiff(WidePath("a.txt"), WidePath("b.txt"), false, false, srcDiff, destDiff, add, mod, del));
  EXPECT_EQ(srcDiff, u"old\r\n");
  EXPECT_EQ(destDiff, u"new\r\n");
  EXPECT_EQ(add, 0);
  EXPECT_EQ(mod, 1);
  EXPECT_EQ(del, 0);

  ASSERT_TRUE(ExamDiff(WidePath("a.txt"), WidePath("a.txt"), false, false, srcDiff, destDiff, add, mod, del));
  EXPECT_EQ(srcDiff, u"");
  EXPECT_EQ(destDiff, u"");
  EXPECT_EQ(mod, 0);
}

TEST_F(ExamDiffFiles, MissingFileChangesNothing) {
  rtl::WriteFileAtomic(Path("a.txt"), "a\r\n");
  std::u16string srcDiff = u"x", destDiff = u"y";
  int32_t add = 7, mod = 8, del = 9;
  EXPECT_FALSE(ExamDiff(WidePath("a.txt"), WidePath("none.txt"), false, false, srcDiff, destDiff, add, mod, del));
  EXPECT_FALSE(ExamDiff(WidePath("none.txt"), WidePath("a.txt"), false, false, srcDiff, destDiff, add, mod, del));
  EXPECT_FALSE(ExamDiff(WidePath(""), WidePath("a.txt"), false, false, srcDiff, destDiff, add, mod, del));
  EXPECT_EQ(srcDiff, u"x");
  EXPECT_EQ(destDiff, u"y");
  EXPECT_EQ(add + mod + del, 24);
}

}  // namespace
