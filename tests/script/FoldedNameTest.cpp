// Check: names folded eight characters at a time fold exactly as one at a
// time does (the ASCII lower-case letters upper case, every other byte,
// 0x80 and up too, as it is), whatever sits beside a byte in its word and
// however long the name, and a name is read in words of its own bytes
// only; two names are the same in any case exactly when they fold alike;
// the scopes' hash of a name is still that of the name upper-cased, so
// their order stays what it was; and the caseless hash of two names of
// identifier characters is the same exactly when they fold alike.
#include "script/CompilerImpl.h"
#include "script/FoldedName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

using namespace script;

namespace {

char FoldOne(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string FoldEach(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldOne(c);
  return out;
}

}  // namespace

TEST(FoldedName, EveryByteInEveryPlaceFoldsAsOneAtATime) {
  // Neighbours at the edges of the ranges that a carry between bytes would disturb.
  for (unsigned char side : {0x00, 0x60, 0x61, 0x7a, 0x7b, 0x7f, 0x80, 0xe1, 0xff}) {
    for (int b = 0; b < 256; ++b) {
      for (size_t at = 0; at < 8; ++at) {
        std::string s(8, char(side));
        s[at] = char(b);
        uint64_t w = 0;
        std::memcpy(&w, s.data(), 8);
        uint64_t folded = FoldAscii8(w);
        std::string got(8, '\0');
        std::memcpy(got.data(), &folded, 8);
        ASSERT_EQ(got, FoldEach(s)) << "byte " << b << " at " << at << " beside " << int(side);
      }
    }
  }
}

TEST(FoldedName, ANameIsReadInWordsOfItsOwnBytesOnly) {
  const char text[] = "0123456789abcdef";
  for (size_t n = 0; n <= 9; ++n) {
    uint64_t want = 0;
    std::memcpy(&want, text, n < 8 ? n : 8);
    EXPECT_EQ(LoadNameBytes(text, n), want) << n;
  }
}

TEST(FoldedName, NamesAreTheSameExactlyWhenTheyFoldAlike) {
  std::vector<std::string> names = {"", "a", "A", "b", "tstringlist", "TStringList", "TSTRINGLIST", "TStringLisT",
                                    "TStringLis", "TStringListX", "x_1", "X_1", "x_2", "@", "`", "{", "[",
                                    "ab", "aB", "ac", "abcd", "ABCD", "abce", "abcde", "abcdE", "abcdf", "abcdef", "ABCDEf", "abcdeg", "abcdefg", "abcdefG", "abcdefh", "bbcdefg",
                                    "a\xe1", "A\xc1", "A\xe1", "Name_Of_Exactly16", "NAME_OF_EXACTLY16",
                                    "Name_Of_Exactly17", "averyveryverylongnamebeyondsixtyfourcharactersfortheslowpathxyzw",
                                    "AVERYVERYVERYLONGNAMEBEYONDSIXTYFOURCHARACTERSFORTHESLOWPATHXYZW"};
  for (auto& a : names) {
    for (auto& b : names) {
      bool same = a.size() == b.size() && FoldEach(a) == FoldEach(b);
      EXPECT_EQ(SameFoldedName(a, b), same) << a << " / " << b;
      EXPECT_EQ(FoldedNameEq{}(a, b), same) << a << " / " << b;
      if (same) {
        EXPECT_EQ(FoldedNameHash{}(a), FoldedNameHash{}(b)) << a << " / " << b;
      }
    }
    EXPECT_EQ(FoldedNameHash{}(a), std::hash<std::string_view>{}(FoldEach(a))) << a;
  }
}

TEST(FoldedName, TheCaselessHashMeetsOnlyWhereNamesFoldAlike) {
  std::string chars = "_0123456789";
  for (char c = 'a'; c <= 'z'; ++c) chars += {c, char(c - 'a' + 'A')};
  // Every identifier of one and of two characters, and each after a long
  // common head (its last word alone tells them apart).
  std::vector<std::string> names;
  for (char a : chars) {
    names.push_back(std::string(1, a));
    names.push_back("TStringListOf" + std::string(1, a));
    for (char b : chars) names.push_back(std::string{a, b});
  }
  std::unordered_map<size_t, std::string> seen;
  for (auto& n : names) {
    auto [it, fresh] = seen.try_emplace(CaselessNameHash(n), n);
    if (!fresh) EXPECT_EQ(FoldEach(it->second), FoldEach(n)) << it->second << " / " << n;
    EXPECT_EQ(CaselessNameHash(n), CaselessNameHash(FoldEach(n))) << n;
  }
}
