// Check: wildcard matching follows its exact rules, name helpers and GenIncrementFilename give the names scripts rely on, listings filter by emulated attributes without following links, and file times convert between UTC, local time and day numbers.
#include "forall/FileRoutines.h"

#include "FileTestDir.h"
#include "ScopedEnv.h"
#include "platform/Registry.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace forall;
using forall_test::FileTestDir;
using rtl::W;

namespace {

// Copies the list's strings into a vector in index order, so gtest can compare and print them; an
// empty list gives an empty vector.
std::vector<std::u16string> Items(const rtl::TWideStringList& list) {
  std::vector<std::u16string> r;
  for (int i = 0; i < list.Count(); ++i) r.push_back(list.Strings(i));
  return r;
}

// Takes the vector by value and returns it sorted, so a listing whose order comes from the file
// system compares the same on every run.
std::vector<std::u16string> Sorted(std::vector<std::u16string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Runs f and returns the UTF-8 message of the rtl::Exception it raises. Other exception types pass
// through, and a normal return gives the "(no exception)" marker, so a missing raise shows up as a
// plain text mismatch.
std::string ExceptionText(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.MessageUtf8();
  }
  return "(no exception)";
}

// ---- wildcards ---------------------------------------------------------------------

struct MatchCase {
  const char16_t* pattern;
  const char16_t* text;
  // One-based position in text where matching starts: "b?" at 2 matches "abc" from its second
  // character, while "abc" at 2 fails.
  int index;
  bool expected;
};

// Every row is checked even after a failure, and the message names the pattern, text and index of
// the failing row.
TEST(WideStrMatches, Table) {
  const MatchCase cases[] = {
      {u"*", u"", 1, true},          // "*" or an empty text: no further checks
      {u"*", u"abc", 0, true},       // ... not even of the index
      {u"a*", u"", 7, false},
      {u"**", u"", 1, false},        // an empty text matches "*" alone
      {u"a?c", u"abc", 1, true},
      {u"a?c", u"abcd", 1, false},   // the whole rest must be consumed
      {u"a?c", u"ac", 1, false},     // "?" is exactly one character
      {u"a*c", u"abbbc", 1, true},
      {u"a*c", u"abbbcd", 1, false},
      {u"*c", u"abcabc", 1, true},   // returns to the last "*" after a mismatch
      {u"a*b*c", u"aXbYbZc", 1, true},
      {u"a*b*c", u"aXbYbZ", 1, false},
      {u"b?", u"abc", 2, true},      // starts at the index
      {u"abc", u"abc", 2, false},
      {u"c", u"abc", 3, true},
      {u"a**", u"a", 1, true},
      {u"*a", u"bbbb", 1, false},
      {u"a", u"A", 1, false},        // case-sensitive as it stands
  };
  for (const auto& c : cases)
    EXPECT_EQ(WideStrMatches(c.pattern, c.text, c.index), c.expected)
        << rtl::Utf16ToUtf8(c.pattern) << " ~ " << rtl::Utf16ToUtf8(c.text) << " @" << c.index;
}

// An empty pattern raises even when the text is empty too. Otherwise the index must lie from 1 to
// the text length, so for "abc" both 0 and 4 raise "Argument out of range".
TEST(WideStrMatches, BlankPatternAndBadIndexRaise) {
  EXPECT_EQ(ExceptionText([] { WideStrMatches(u"", u"abc", 1); }), "Search string cannot be blank");
  EXPECT_EQ(ExceptionText([] { WideStrMatches(u"", u"", 1); }), "Search string cannot be blank");
  EXPECT_EQ(ExceptionText([] { WideStrMatches(u"a", u"abc", 0); }), "Argument out of range");
  EXPECT_EQ(ExceptionText([] { WideStrMatches(u"a", u"abc", 4); }), "Argument out of range");
}

// With the last argument false, pattern and text compare without case; with true, "A?C" no longer
// matches "abc". The index is checked as in WideStrMatches.
TEST(IsTextMatchW, CaseFoldingAndIndex) {
  EXPECT_TRUE(IsTextMatchW(u"A?C", u"abc", 1, false));
  EXPECT_TRUE(IsTextMatchW(u"A?C", u"axc", 1, false));
  EXPECT_FALSE(IsTextMatchW(u"A?C", u"abc", 1, true));
  EXPECT_EQ(ExceptionText([] { IsTextMatchW(u"A?C", u"abc", 0, false); }), "Argument out of range");
  // Upper-casing keeps every character in its place: "ß" stays one character.
  EXPECT_TRUE(IsTextMatchW(u"STRA?E", u"stra\u00DFe", 1, false));
  // Folding reaches letters beyond ASCII: "Ä" matches "ä".
  EXPECT_TRUE(IsTextMatchW(u"\u00C4*", u"\u00E4bc", 1, false));
}

// An empty mask takes any name, "*.*" takes a name with no dot, and the flag decides whether
// "a.TXT" matches "*.txt". An empty name fails a real mask.
TEST(IsFileNameMatch, Table) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
    bool caseSensitive;
    bool expected;
  };
  const Case cases[] = {
      {u"report.txt", u"", false, true},   {u"README", u"*.*", true, true}, {u"x", u"*", true, true},
      {u"README", u"*.txt", false, false}, {u"a.TXT", u"*.txt", false, true}, {u"a.TXT", u"*.txt", true, false},
      {u"", u"*.txt", false, false},       {u"data7.csv", u"data?.csv", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsFileNameMatch(c.name, c.mask, c.caseSensitive), c.expected)
        << rtl::Utf16ToUtf8(c.name) << " ~ " << rtl::Utf16ToUtf8(c.mask);
}

// ---- name helpers --------------------------------------------------------------------

TEST(NameHelpers, Table) {
  // The function pointer brings every helper to one signature so a single loop runs the whole
  // table; name only labels failures.
  struct Case {
    WideString (*f)(std::u16string_view);
    const char* name;
    const char16_t* in;
    const char16_t* out;
  };
  // Only the last dot of the last component counts, so "a/b.c/d" and "dir.d/" keep their dots.
  // Removing a slash takes one, leaving "/a//" as "/a/". The helpers differ on edge inputs:
  // RemoveTrailingSlash turns "/" into "" where RemoveBackSlash keeps it, and WidePathAddSeparator
  // turns "" into "/" where AddBackSlash keeps it empty.
  const Case cases[] = {
      {RemoveFileExt, "RemoveFileExt", u"a/b.tar.gz", u"a/b.tar"},
      {RemoveFileExt, "RemoveFileExt", u"a/b.c/d", u"a/b.c/d"},
      {RemoveFileExt, "RemoveFileExt", u"noext", u"noext"},
      {RemoveFileExt, "RemoveFileExt", u"dir.d/", u"dir.d/"},
      {WideExtractFileNameNoExt, "WideExtractFileNameNoExt", u"/x/y/report.txt", u"report"},
      {WideExtractFileNameNoExt, "WideExtractFileNameNoExt", u"/x/y.d/file", u"file"},
      {AddBackSlash, "AddBackSlash", u"/a", u"/a/"},
      {AddBackSlash, "AddBackSlash", u"/a/", u"/a/"},
      {AddBackSlash, "AddBackSlash", u"", u""},
      {RemoveBackSlash, "RemoveBackSlash", u"/a/", u"/a"},
      {RemoveBackSlash, "RemoveBackSlash", u"/a//", u"/a/"},
      {RemoveBackSlash, "RemoveBackSlash", u"/", u"/"},  // not the current folder
      {RemoveBackSlash, "RemoveBackSlash", u"", u""},
      {AddTrailingSlash, "AddTrailingSlash", u"/pub", u"/pub/"},
      {RemoveTrailingSlash, "RemoveTrailingSlash", u"/pub/", u"/pub"},
      {RemoveTrailingSlash, "RemoveTrailingSlash", u"/", u""},
      {WidePathAddSeparator, "WidePathAddSeparator", u"", u"/"},
      {WidePathAddSeparator, "WidePathAddSeparator", u"a", u"a/"},
      {WidePathAddSeparator, "WidePathAddSeparator", u"a/", u"a/"},
      {MakeValidFileName, "MakeValidFileName", u"a\\b/c:d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"},
      {MakeValidFileName, "MakeValidFileName", u"", u""},
      {RemoveInvalidFileChars, "RemoveInvalidFileChars", u"A\u00ABB\u00BBC:D/E\\F*G?H<I>J|K\"L", u"AB\u00BBCDEFGHIJKL"},
  };
  // A failure names the helper and its input.
  for (const auto& c : cases) EXPECT_EQ(c.f(c.in), c.out) << c.name << "(" << rtl::Utf16ToUtf8(c.in) << ")";

  // The second argument is the length to inspect. With 3 the check sees the final "/", with 2 it
  // sees "a", and 0 or a length past the end (4) gives false.
  EXPECT_TRUE(HasTrailingSlash(u"/a/", 3));
  EXPECT_FALSE(HasTrailingSlash(u"/a/", 2));
  EXPECT_FALSE(HasTrailingSlash(u"/a/", 0));
  EXPECT_FALSE(HasTrailingSlash(u"/a/", 4));
}

TEST(NameHelpers, TokensAndAfter) {
  // The prefix compares without case ("KEY=" against "key="), and the rest of the text is
  // returned. A prefix that is absent or empty gives an empty string.
  EXPECT_EQ(WideStrAfter(u"KEY=", u"key=value"), u"value");
  EXPECT_EQ(WideStrAfter(u"x", u"abc"), u"");
  EXPECT_EQ(WideStrAfter(u"", u"abc"), u"");

  WideString text = u"a,b,,c", token;
  std::vector<WideString> tokens;
  // Each WideStrToken call takes the first token and its separator off text, so the loop ends once
  // text is empty. ",," yields one empty token, and no extra empty token follows the last "c".
  while (!text.empty()) {
    WideStrToken(text, u',', token);
    tokens.push_back(token);
  }
  EXPECT_EQ(tokens, (std::vector<WideString>{u"a", u"b", u"", u"c"}));

  rtl::TWideStringList list;
  list.Add(u"old");
  // WideStrToStrings clears the list first ("old" is gone) and keeps empty fields, including the
  // one after the trailing ";".
  WideStrToStrings(u"x;;y;", u';', list);
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"x", u"", u"y", u""}));
  // An empty input leaves no items, not a single empty one.
  WideStrToStrings(u"", u';', list);
  EXPECT_EQ(list.Count(), 0);
}

using GenIncrementFilenameTest = FileTestDir;

// A free name comes back unchanged. Otherwise trailing digits of the base are dropped and the bare
// base is tried, then 1, 2 and so on. With report3, report, report1 and report2 taken,
// "report3.txt" gives "report4.txt". Only the last extension moves aside, as with
// "archive.tar1.gz". A base made only of digits starts at "1", and a folder blocks a name just as
// a file does.
TEST_F(GenIncrementFilenameTest, Table) {
  struct Case {
    std::vector<std::string> existing;
    std::string asked;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "report3.txt", "report3.txt"},  // free: unchanged
      {{"report3.txt"}, "report3.txt", "report.txt"},
      {{"report3.txt", "report.txt"}, "report3.txt", "report1.txt"},
      {{"report3.txt", "report.txt", "report1.txt", "report2.txt"}, "report3.txt", "report4.txt"},
      {{"report.txt"}, "report.txt", "report1.txt"},
      {{"123.txt"}, "123.txt", "1.txt"},  // nothing left of the base
      {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar1.gz"},
      {{"data/"}, "data", "data1"},  // a folder takes the name too
  };
  // Each row gets its own subfolder r0/, r1/ and so on, so names created for one row never count
  // as taken in the next.
  int round = 0;
  for (const auto& c : cases) {
    const std::string sub = "r" + std::to_string(round++) + "/";
    MakeDir(sub);
    for (const auto& e : c.existing) {
      // A trailing "/" in an existing name marks a folder to create instead of a file.
      if (e.back() == '/')
        MakeDir(sub + e);
      else
        Write(sub + e);
    }
    EXPECT_EQ(GenIncrementFilename(WPath(sub + c.asked)), WPath(sub + c.expected)) << c.asked;
  }
}

// ---- folders -------------------------------------------------------------------------------

using ForceDirectoriesTest = FileTestDir;

TEST_F(ForceDirectoriesTest, CreatesChainsAndRefusesBadPaths) {
  // An empty path fails. "C:" reports success without creating anything, which Exists confirms
  // through symlink_status, and "/" succeeds because it is already there.
  EXPECT_FALSE(ForceDirectories(u""));
  EXPECT_TRUE(ForceDirectories(u"C:"));
  EXPECT_FALSE(Exists("C:"));
  EXPECT_TRUE(ForceDirectories(u"/"));

  EXPECT_TRUE(ForceDirectories(WPath("a/b/c")));
  EXPECT_TRUE(IsDirectory(WPath("a/b/c")));
  EXPECT_TRUE(ForceDirectories(WPath("a/b/c")));  // already there
  // A trailing separator is accepted, and the folder is made under the name without it.
  EXPECT_TRUE(ForceDirectories(WPath("x/y/")));
  EXPECT_TRUE(IsDirectory(WPath("x/y")));

  Write("file.txt");
  // A parent that is a regular file makes the call fail with ERROR_PATH_NOT_FOUND. Naming the file
  // itself also fails rather than counting as an existing folder.
  EXPECT_FALSE(ForceDirectories(WPath("file.txt/sub")));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(ForceDirectories(WPath("file.txt")));
}

// ---- listings -----------------------------------------------------------------------------

class BuildFileListTest : public FileTestDir {
 protected:
  void SetUp() override {
    FileTestDir::SetUp();
    // tree holds a folder, extensions in both cases, a dot-name, a file with mode 0444, a link to
    // a folder outside tree and a link to itself that stat can never resolve.
    MakeDir("tree/sub");
    Write("tree/a.txt");
    Write("tree/b.LOG");
    Write("tree/c.dat");
    Write("tree/.hidden.txt");
    Write("tree/ro.txt");
    ::chmod(Path("tree/ro.txt").c_str(), 0444);
    MakeDir("elsewhere");
    ::symlink(Path("elsewhere").c_str(), Path("tree/outside").c_str());
    ::symlink("loop", Path("tree/loop").c_str());  // points at itself
  }

  // Puts "tree/" in front of the masks and sorts the result, since BuildFileList's order is not
  // relied on. A failed EXPECT is recorded but the list is still returned.
  std::vector<std::u16string> List(const std::string& masks, int attr) {
    rtl::TWideStringList list;
    EXPECT_TRUE(BuildFileList(WPath("tree/" + masks), attr, &list));
    return Sorted(Items(list));
  }
};

TEST_F(BuildFileListTest, MasksAndAttributes) {
  // Masks split at ";" and match without case, so "*.log" finds "b.LOG"; faAnyFile admits hidden
  // and read-only entries.
  EXPECT_EQ(List("*.txt;*.log", faAnyFile), (std::vector<std::u16string>{u".hidden.txt", u"a.txt", u"b.LOG", u"ro.txt"}));
  // Only entries whose bits all lie in 32: neither hidden nor read-only ones.
  EXPECT_EQ(List("*.txt;*.log", faArchive), (std::vector<std::u16string>{u"a.txt", u"b.LOG"}));
  // Both links are listed by name, the looping one included, so listing does not need to resolve
  // them.
  EXPECT_EQ(List("*", faAnyFile), (std::vector<std::u16string>{u".hidden.txt", u"a.txt", u"b.LOG", u"c.dat", u"loop",
                                                              u"outside", u"ro.txt", u"sub"}));
  // Folders and the link to one; the looping link has no attributes at all.
  EXPECT_EQ(List("*", faDirectory), (std::vector<std::u16string>{u"loop", u"outside", u"sub"}));
  // "loop" passes every filter because its empty attribute set lies within any value. ro.txt joins
  // once faReadOnly is allowed, but .hidden.txt still needs faHidden.
  EXPECT_EQ(List("*", faReadOnly | faArchive), (std::vector<std::u16string>{u"a.txt", u"b.LOG", u"c.dat", u"loop",
                                                                           u"ro.txt"}));
  // No mask takes every name; an empty mask after ";" adds nothing.
  EXPECT_EQ(List("", faArchive), (std::vector<std::u16string>{u"a.txt", u"b.LOG", u"c.dat", u"loop"}));
  EXPECT_EQ(List("*.dat;", faAnyFile), (std::vector<std::u16string>{u"c.dat"}));
}

// Results are appended after existing items. A full scan leaves ERROR_NO_MORE_FILES as the last
// error, and a missing folder returns false with the list still at two items.
TEST_F(BuildFileListTest, AppendsAndFailsClearly) {
  rtl::TWideStringList list;
  list.Add(u"kept");
  ASSERT_TRUE(BuildFileList(WPath("tree/*.dat"), faAnyFile, &list));
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"kept", u"c.dat"}));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_NO_MORE_FILES);

  EXPECT_FALSE(BuildFileList(WPath("missing/*"), faAnyFile, &list));
  EXPECT_EQ(list.Count(), 2);

  // A null list raises EAssertionFailed instead of returning false.
  try {
    BuildFileList(WPath("tree/*"), faAnyFile, nullptr);
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (StProcs)");
  }
}

// ---- attributes and properties -------------------------------------------------------------

using FilePropertiesTest = FileTestDir;

TEST_F(FilePropertiesTest, EmulatedAttributes) {
  Write("plain.txt");
  Write(".hidden");
  Write("ro.txt");
  ::chmod(Path("ro.txt").c_str(), 0444);
  MakeDir("dir");
  // Every regular file has faArchive. A leading dot adds faHidden, a mode with no write bits adds
  // faReadOnly, a folder gives faDirectory alone and a missing path gives -1.
  EXPECT_EQ(FileAttributesOf(WPath("plain.txt")), faArchive);
  EXPECT_EQ(FileAttributesOf(WPath(".hidden")), faArchive | faHidden);
  EXPECT_EQ(FileAttributesOf(WPath("ro.txt")), faArchive | faReadOnly);
  EXPECT_EQ(FileAttributesOf(WPath("dir")), faDirectory);
  EXPECT_EQ(FileAttributesOf(WPath("none")), -1);

  // Setting read-only takes the owner's write bit, and only that.
  ::chmod(Path("plain.txt").c_str(), 0664);
  ASSERT_TRUE(SetFileAttributesOf(WPath("plain.txt"), faReadOnly | faArchive));
  struct stat st{};
  ::stat(Path("plain.txt").c_str(), &st);
  // Starting from 0664, taking away the owner's write bit 0200 leaves 0464. Clearing faReadOnly
  // then restores exactly 0664 and gives no write bit to others.
  EXPECT_EQ(st.st_mode & 0777, 0464u);
  ASSERT_TRUE(SetFileAttributesOf(WPath("plain.txt"), faArchive));
  ::stat(Path("plain.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST_F(FilePropertiesTest, PropertiesOfFilesAndFolders) {
  Write("data.bin", std::string(1234, 'z'));
  int64_t size = 0;
  double created = 0, accessed = 0, written = 0;
  // The outputs start opposite to their expected values, so each flag is proven to be written by
  // the call.
  bool isDir = true, ro = true, sys = true, archive = false, hidden = true;
  GetFileProperties(WPath("data.bin"), size, created, accessed, written, isDir, ro, sys, archive, hidden);
  EXPECT_EQ(size, 1234);
  EXPECT_FALSE(isDir);
  EXPECT_FALSE(ro);
  EXPECT_FALSE(sys);
  EXPECT_TRUE(archive);
  EXPECT_FALSE(hidden);
  EXPECT_GT(written, 40000.0);  // some day after 2009
  // Times are day numbers, so one second is 1/86400 of a day: creation may be at most a second
  // past the last write.
  EXPECT_LE(created, written + 1.0 / 86400);

  EXPECT_EQ(GetFileSizeByName(WPath("data.bin")), 1234);
  // An empty name or a missing file gives size -1.
  EXPECT_EQ(GetFileSizeByName(u""), -1);
  EXPECT_EQ(GetFileSizeByName(WPath("nothing")), -1);
  // The test folder itself counts as a folder.
  EXPECT_TRUE(IsDirectory(WPath()));
  EXPECT_FALSE(IsDirectory(WPath("data.bin")));

  TSearchRecW entry;
  ASSERT_TRUE(GetFileSearchRec(WPath("data.bin"), entry));
  // Name holds only the last path component, not the full path given.
  EXPECT_EQ(entry.Name, u"data.bin");
  EXPECT_EQ(entry.Size, 1234);
  EXPECT_EQ(entry.Attr, faArchive);
  EXPECT_FALSE(GetFileSearchRec(WPath("nothing"), entry));
  // A failed lookup leaves ERROR_FILE_NOT_FOUND, and FlushFile on a missing path returns false.
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(FlushFile(WPath("data.bin")));
  EXPECT_FALSE(FlushFile(WPath("nothing")));
}

TEST_F(FilePropertiesTest, MissingFileRaisesTheSystemError) {
  double dt = 0;
  try {
    // A missing file raises EOSError carrying the last OS error, code 2, with the system's message
    // text.
    GetFileDate(WPath("nothing.txt"), dt);
    FAIL() << "no exception";
  } catch (const rtl::EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), rtl::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(e.MessageUtf8(), "System Error.  Code: 2.\r\nThe system cannot find the file specified.");
  }
  try {
    // A missing parent folder gives ERROR_PATH_NOT_FOUND rather than file-not-found.
    GetFileCrDate(WPath("no/such/folder/file"), dt);
    FAIL() << "no exception";
  } catch (const rtl::EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), rtl::ERROR_PATH_NOT_FOUND);
  }
}

TEST_F(FilePropertiesTest, PathsWithNulAreRefused) {
  Write("a");
  // At the OS call an embedded NUL would cut the path down to the existing "a". The routines
  // refuse it instead: -1 with ERROR_INVALID_NAME, and false from the checks.
  const std::u16string withNul = WPath("a") + std::u16string(1, u'\0') + u"/b";
  EXPECT_EQ(FileAttributesOf(withNul), -1);
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_INVALID_NAME);
  EXPECT_FALSE(FileAccesseble(withNul));
  EXPECT_FALSE(IsDirectory(withNul));
}

TEST_F(FilePropertiesTest, FileAccessebleSeesOtherHolders) {
  Write("shared.txt");
  EXPECT_TRUE(FileAccesseble(WPath("shared.txt")));
  {
    // While this read stream denies writing, FileAccesseble is false; once the scope closes it,
    // the file reads as accessible again.
    rtl::TFileStream holder(Path("shared.txt"), rtl::fmOpenRead | rtl::fmShareDenyWrite);
    EXPECT_FALSE(FileAccesseble(WPath("shared.txt")));
  }
  EXPECT_TRUE(FileAccesseble(WPath("shared.txt")));
  EXPECT_FALSE(FileAccesseble(WPath("missing.txt")));
}

TEST_F(FilePropertiesTest, TempFileNames) {
  WideString name = WideGetTempFileName(WPath(), u"abcdef");
  ASSERT_FALSE(name.empty());
  // The prefix is cut to three characters and joined to the folder with "/", the name ends in
  // ".tmp", and the file is created empty, so the next call has to pick a different name.
  EXPECT_EQ(name.substr(0, WPath().size() + 4), WPath() + u"/abc");
  EXPECT_EQ(name.substr(name.size() - 4), u".tmp");
  EXPECT_EQ(GetFileSizeByName(name), 0);  // created, empty
  EXPECT_NE(WideGetTempFileName(WPath(), u"abcdef"), name);

  // A prefix containing "/" or a folder that does not exist gives an empty string.
  EXPECT_EQ(WideGetTempFileName(WPath(), u"a/b"), u"");
  EXPECT_EQ(WideGetTempFileName(WPath("missing"), u"x"), u"");
}

// ---- system lists ------------------------------------------------------------------------

using EventListTest = FileTestDir;

TEST_F(EventListTest, SubkeysOfTheEventLogKey) {
  // The environment variable points the registry at a folder inside the test directory for this
  // test only. An empty store makes BuildEventList return false, yet it still clears the stale
  // item.
  ScopedEnv registryDir("CORVANTA_REGISTRY_DIR", Path("registry"));
  rtl::TWideStringList list;
  list.Add(u"stale");
  EXPECT_FALSE(BuildEventList(list));
  EXPECT_EQ(list.Count(), 0);

  {
    // Keys are created with installer rights and released before listing. Only direct subkeys of
    // EventLog are returned, so neither "Source" nor "Other" appears, and the list is cleared
    // first.
    platform::TRegistry installer(platform::KEY_ALL_ACCESS, platform::RegistryRights::Installer);
    installer.SetRootKey(platform::HKEY_LOCAL_MACHINE);
    for (const char16_t* key : {u"\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Source",
                                u"\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\System",
                                u"\\SYSTEM\\CurrentControlSet\\Services\\Other"})
      ASSERT_TRUE(installer.OpenKey(key, true));
  }
  list.Add(u"stale");
  EXPECT_TRUE(BuildEventList(list));
  EXPECT_EQ(Items(list), (std::vector<std::u16string>{u"Application", u"System"}));
}

// ---- file times --------------------------------------------------------------------------------

constexpr int64_t kUnixEpochFileTime = 116444736000000000;  // 1970-01-01 00:00
// Ticks are 100 ns, so one hour is 3600 × 10^7 ticks.
constexpr int64_t kTicksPerHour = 36000000000;

TEST(FileTimes, DayNumberFormulas) {
  // Day numbers count days and fractions of a day. The Unix epoch is day 25569, and a file time of
  // 109205 days × 864000000000 ticks per day is day 0; true takes the time as it stands.
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kUnixEpochFileTime, true), 25569.0);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(109205LL * 864000000000LL, true), 0.0);
  EXPECT_EQ(DateTimeToFileTime(25569.0), kUnixEpochFileTime);
  // Half a day, 0.5, adds 12 hours of ticks.
  EXPECT_EQ(DateTimeToFileTime(25569.5), kUnixEpochFileTime + 12 * kTicksPerHour);
  // Round trip to within the double's precision (a few ticks).
  const int64_t ft = 132537600123456789;
  // The 64-tick tolerance is 6.4 µs.
  EXPECT_NEAR(double(DateTimeToFileTime(FileTimeToDateTime(ft, true))), double(ft), 64.0);
}

TEST(FileTimes, UtcIsTurnedIntoLocalTime) {
  ScopedTimeZone tz("XST5");  // five hours west of UTC, no daylight saving
  // With false, the file time is read as UTC and turned into local time: five hours west subtracts
  // 5/24 of a day. With true the zone is ignored.
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kUnixEpochFileTime, false), 25569.0 - 5.0 / 24);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kUnixEpochFileTime, true), 25569.0);
}

using FileTimesTest = FileTestDir;

TEST_F(FileTimesTest, SetTimesTakeLocalForFilesAndUtcForFolders) {
  ScopedTimeZone tz("XST5");
  Write("f.txt");
  MakeDir("d");
  // 2020-01-01 12:00 as a file time.
  const int64_t noon = kUnixEpochFileTime + int64_t(1577880000) * 10000000;

  // File times are taken as local time and stored as UTC: noon at UTC-5 becomes 17:00 UTC, which
  // is 1577880000 + 18000 seconds.
  ASSERT_TRUE(SetFileLastWriteTime(WPath("f.txt"), noon));
  struct stat st{};
  ::stat(Path("f.txt").c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1577880000 + 5 * 3600);  // local noon is 17:00 UTC
  double dt = 0;
  ASSERT_TRUE(GetFileDate(WPath("f.txt"), dt));
  // Reading back gives the same local day number that was set.
  EXPECT_NEAR(dt, FileTimeToDateTime(noon, true), 1e-9);

  ASSERT_TRUE(SetFileTimeOf(WPath("f.txt"), noon, ftLastAccess));
  ::stat(Path("f.txt").c_str(), &st);
  EXPECT_EQ(st.st_atime, 1577880000 + 5 * 3600);

  // Folder times are taken as UTC and stored with no shift.
  ASSERT_TRUE(SetDirTimeOf(WPath("d"), noon, ftLastWrite));
  ::stat(Path("d").c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1577880000);  // taken as UTC

  // Creation times cannot be set for files or folders, and both report ERROR_NOT_SUPPORTED.
  EXPECT_FALSE(SetFileTimeOf(WPath("f.txt"), noon, ftCreation));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(SetDirCreationTime(WPath("d"), noon));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_NOT_SUPPORTED);
  // SetDirTimeOf refuses a regular file, and a missing file leaves ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(SetDirTimeOf(WPath("f.txt"), noon, ftLastWrite));  // not a folder
  EXPECT_FALSE(SetFileLastWriteTime(WPath("missing"), noon));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTimesTest, SettingATimeRespectsOtherWriters) {
  Write("busy.txt");
  // The exclusive read-write holder stays open to the end of the test, so the setter fails with
  // ERROR_SHARING_VIOLATION instead of changing the time underneath it.
  rtl::TFileStream holder(Path("busy.txt"), rtl::fmOpenReadWrite | rtl::fmShareExclusive);
  EXPECT_FALSE(SetFileLastWriteTime(WPath("busy.txt"), kUnixEpochFileTime));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_SHARING_VIOLATION);
}

}  // namespace
