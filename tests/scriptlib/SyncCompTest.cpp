// Check: local synchronisation on temporary trees: the option matrix (each
// case run twice, the second run finding nothing to do where the options
// allow it), excludes, destination files and the checks before anything is
// touched, times to the nanosecond, read-only destinations, and the
// data-loss paths: one copy per file and run, unreadable folders, empty mask
// pieces, path prefixes, failed copies, links and rights.
#include "scriptlib/sync/SyncComp.h"

#include "rtl/ErrorCodes.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <map>
#include <set>
#include <string>

using namespace scriptlib;
using Listing = std::map<std::string, std::string>;
using Names = std::set<std::string>;

namespace {

// Base time for the tree; the time cases differ from it by 10 seconds.
constexpr time_t T0 = 1600000000;

// Source and destination with one file per kind of difference.
void BuildPair(const TempTree& t) {
  t.Write("src/same.txt", "same");
  t.Write("dst/same.txt", "same");
  t.Write("src/size.txt", "src-size-long");
  t.Write("dst/size.txt", "dst-size");
  t.Write("src/time.txt", "src-time");
  t.Write("dst/time.txt", "dst-time");
  t.Write("src/newer.txt", "src-newr");
  t.Write("dst/newer.txt", "dst-newr");
  t.Write("src/attr.txt", "src-attr");
  t.Write("dst/attr.txt", "dst-attr");
  t.Write("src/only_src.txt", "src-only");
  t.Write("src/sub/deep.txt", "src-deep");
  t.Dir("src/empty_dir");
  t.Write("dst/only_dst.txt", "dst-only");
  t.Write("dst/only_dst_dir/x.txt", "dst-x");
  for (const char* f : {"same.txt", "size.txt", "attr.txt"}) {
    t.SetMTime(std::string("src/") + f, T0, 0);
    t.SetMTime(std::string("dst/") + f, T0, 0);
  }
  t.SetMTime("src/time.txt", T0 + 10, 0);
  t.SetMTime("dst/time.txt", T0, 0);
  t.SetMTime("src/newer.txt", T0, 0);
  t.SetMTime("dst/newer.txt", T0 + 10, 0);
  t.SetMTime("src/sub/deep.txt", T0, 0);
  ::chmod(t.Path("src/attr.txt").c_str(), 0444);
}

// What BuildPair leaves in dst; folders are keyed with a trailing "/" and an empty text.
const Listing kDestBefore = {
    {"same.txt", "same"},        {"size.txt", "dst-size"},         {"time.txt", "dst-time"},
    {"newer.txt", "dst-newr"},   {"attr.txt", "dst-attr"},         {"only_dst.txt", "dst-only"},
    {"only_dst_dir/", ""},       {"only_dst_dir/x.txt", "dst-x"},
};

// drop is applied before set, so a key named in both ends up set.
Listing With(Listing base, std::initializer_list<std::pair<const std::string, std::string>> set,
             std::initializer_list<std::string> drop = {}) {
  for (auto& d : drop) base.erase(d);
  for (auto& [k, v] : set) base[k] = v;
  return base;
}

// A ";"-joined result list as names relative to base.
Names Relative(const WideString& list, const std::string& base) {
  Names out;
  std::string s = rtl::Utf16ToUtf8(list);
  size_t start = 0;
  while (!s.empty() && start <= s.size()) {
    size_t at = s.find(';', start);
    if (at == std::string::npos) at = s.size();
    std::string entry = s.substr(start, at - start);
    EXPECT_EQ(entry.rfind(base, 0), 0u) << entry << " not below " << base;
    out.insert(entry.substr(base.size()));
    start = at + 1;
  }
  return out;
}

// Scripts' objects are not copied: the component is set where it lives.
void Aim(TSyncComp& c, const TempTree& t) {
  c.SourceDir = t.W("src");
  c.DestDir = t.W("dst");
}

}  // namespace

TEST(SyncComp, OptionMatrix) {
  // The destination with only its destination-only items removed.
  const Listing deletedDest = With(kDestBefore, {}, {"only_dst.txt", "only_dst_dir/", "only_dst_dir/x.txt"});
  // The destination after a run with the default options: every differing file and every
  // source-only item copied.
  const Listing copiedAll = With(deletedDest, {{"size.txt", "src-size-long"},
                                               {"time.txt", "src-time"},
                                               {"newer.txt", "src-newr"},
                                               {"attr.txt", "src-attr"},
                                               {"only_src.txt", "src-only"},
                                               {"sub/", ""},
                                               {"sub/deep.txt", "src-deep"},
                                               {"empty_dir/", ""}});
  const Names allChanged{"size.txt", "time.txt", "newer.txt", "attr.txt"};
  const Names newOnes{"only_src.txt", "sub/deep.txt"};
  const Names deleted{"only_dst.txt", "only_dst_dir"};
  // All three copy-if tests on: size, attributes and time.
  const TInSourceAndDestOptions defaults = sdsCopyIfSizesDiffer | sdsCopyIfAttrsDiffer | sdsCopyIfTimesDiffer;

  struct Case {
    const char* name;
    TInSourceAndDestOptions sd;
    TOnlyInSourceOptions os;
    TOnlyInDestOptions od;
    Listing dest;
    Names changed, added, removed;
    bool settles;  // a second run finds nothing to do
    // Expected contents of DifDir; empty means the case sets no DifDir.
    Listing dif = {};
  } cases[] = {
      {"defaults", defaults, osrCopy, odsDel, copiedAll, allChanged, newOnes, deleted, true},
      {"sizes only", sdsCopyIfSizesDiffer, osrCopy, odsDel,
       With(copiedAll, {{"time.txt", "dst-time"}, {"newer.txt", "dst-newr"}, {"attr.txt", "dst-attr"}}),
       {"size.txt"}, newOnes, deleted, true},
      {"attributes only", sdsCopyIfAttrsDiffer, osrCopy, odsDel,
       With(copiedAll, {{"time.txt", "dst-time"}, {"newer.txt", "dst-newr"}, {"size.txt", "dst-size"}}),
       {"attr.txt"}, newOnes, deleted, true},
      {"newer times", sdsCopyIfTimesDiffer | sdsCopyIfNewer, osrCopy, odsDel,
       With(copiedAll, {{"size.txt", "dst-size"}, {"newer.txt", "dst-newr"}, {"attr.txt", "dst-attr"}}),
       {"time.txt"}, newOnes, deleted, true},
      {"newer without times does nothing", sdsCopyIfNewer, osrCopy, odsDel,
       With(copiedAll, {{"size.txt", "dst-size"}, {"time.txt", "dst-time"}, {"newer.txt", "dst-newr"},
                        {"attr.txt", "dst-attr"}}),
       {}, newOnes, deleted, true},
      // The read-only copy of attr.txt cannot be overwritten by a second run.
      {"always overwrite lists nothing changed", sdsAlwaysOverwrite, osrCopy, odsDel, copiedAll, {}, newOnes, deleted,
       false},
      {"no copy of source-only items", defaults, 0, odsDel,
       With(copiedAll, {}, {"only_src.txt", "sub/", "sub/deep.txt", "empty_dir/"}), allChanged, {}, deleted, true},
      {"no deletion of destination-only items", defaults, osrCopy, 0,
       With(copiedAll, {{"only_dst.txt", "dst-only"}, {"only_dst_dir/", ""}, {"only_dst_dir/x.txt", "dst-x"}}),
       allChanged, newOnes, {}, true},
      {"folders only with files", defaults | sdsCreateFolderOnlyIfFiles, osrCopy, odsDel,
       With(copiedAll, {}, {"empty_dir/"}), allChanged, newOnes, deleted, true},
      {"only files into the top folder", defaults | sdsOnlyFiles, osrCopy, odsDel,
       With(copiedAll, {{"deep.txt", "src-deep"}}, {"sub/", "sub/deep.txt", "empty_dir/"}), allChanged, newOnes,
       deleted, true},
      {"differences folder", defaults | sdsCopyInDifDir, osrCopy | osrMove, odsDel, deletedDest, allChanged, newOnes,
       deleted, false,
       Listing{{"size.txt", "src-size-long"},
               {"time.txt", "src-time"},
               {"newer.txt", "src-newr"},
               {"attr.txt", "src-attr"},
               {"only_src.txt", "src-only"},
               {"sub/", ""},
               {"sub/deep.txt", "src-deep"},
               {"empty_dir/", ""}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempTree t;
    BuildPair(t);
    TSyncComp c;
  Aim(c, t);
    c.InSourceAndDestOptions = k.sd;
    c.OnlyInSourceOptions = k.os;
    c.OnlyInDestOptions = k.od;
    // DifDir is only set for the case that expects files there.
    if (!k.dif.empty()) c.DifDir = t.W("dif");
    ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
    EXPECT_EQ(t.Listing("dst"), k.dest);
    if (!k.dif.empty()) {
      EXPECT_EQ(t.Listing("dif"), k.dif);
    }
    // Changed and new files are named by their source paths, deleted ones by their destination
    // paths; only_dst_dir is listed as the folder alone, not with x.txt.
    EXPECT_EQ(Relative(c.ChangedFiles, t.Path("src/")), k.changed);
    EXPECT_EQ(Relative(c.NewFiles, t.Path("src/")), k.added);
    EXPECT_EQ(Relative(c.DeletedFiles, t.Path("dst/")), k.removed);
    // The differences folder takes copies: the source keeps its files even
    // with osrMove.
    if (!k.dif.empty()) {
      EXPECT_EQ(t.Read("src/size.txt"), "src-size-long");
    }
    if (!k.settles) continue;
    // Same object, same options: the second run must find every file already in place.
    ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
    EXPECT_EQ(t.Listing("dst"), k.dest) << "second run";
    EXPECT_EQ(c.ChangedFiles, u"") << "second run";
    EXPECT_EQ(c.NewFiles, u"") << "second run";
    EXPECT_EQ(c.DeletedFiles, u"") << "second run";
  }
}

TEST(SyncComp, MoveTakesEveryCopiedFileOnceFromTheSource) {
  TempTree t;
  BuildPair(t);
  // Differs in size, attribute and time at once: three tests fire.
  t.Write("src/all.txt", "src-all-three");
  t.Write("dst/all.txt", "dst-all");
  ::chmod(t.Path("src/all.txt").c_str(), 0444);
  t.SetMTime("src/all.txt", T0 + 5, 0);
  t.SetMTime("dst/all.txt", T0, 0);
  // Listed by both masks.
  t.Write("src/abc.txt", "abc");
  TSyncComp c;
  Aim(c, t);
  // abc.txt matches both "*.txt" and "a*", yet is copied once.
  c.IncludeFiles = u"*.txt;a*";
  c.OnlyInSourceOptions = osrCopy | osrMove;
  ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
  EXPECT_EQ(t.Read("dst/all.txt"), "src-all-three");
  EXPECT_EQ(t.Read("dst/abc.txt"), "abc");
  EXPECT_EQ(Relative(c.NewFiles, t.Path("src/")), (Names{"abc.txt", "only_src.txt", "sub/deep.txt"}));
  // n names take n - 1 separators, so a file listed twice would raise the count even though the
  // set hides it: three new names, two separators.
  EXPECT_EQ(std::count(c.NewFiles.begin(), c.NewFiles.end(), u';'), 2);
  EXPECT_EQ(Relative(c.ChangedFiles, t.Path("src/")),
            (Names{"all.txt", "size.txt", "time.txt", "newer.txt", "attr.txt"}));
  // Five changed names, four separators.
  EXPECT_EQ(std::count(c.ChangedFiles.begin(), c.ChangedFiles.end(), u';'), 4);
  // With osrMove every copied file, changed ones included, leaves the source; same.txt was not
  // copied, and the folders stay even when emptied.
  EXPECT_EQ(t.Listing("src"), (Listing{{"same.txt", "same"}, {"sub/", ""}, {"empty_dir/", ""}}));
}

TEST(SyncComp, ChecksBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    const char* source;
    const char* dest;
    const char16_t* include;
    TInSourceAndDestOptions sd;
    // The error text is compared whole, after "@" is replaced by the tree's root.
    const char* error;  // with the tree's root for "@"
  } cases[] = {
      {"differences folder needed", "src", "dst", u"", sdsCopyInDifDir, "Differences dir can not be empty"},
      {"source missing", "nowhere", "dst", u"", 0, "Folder \"@/nowhere\" does not exist"},
      {"destination empty", "src", "", u"", 0, "Destination folder/file name can not be empty"},
      {"destination missing", "src", "newdst/", u"", 0, "Folder \"@/newdst/\" does not exist"},
      {"folder into a file", "src", "dst/one.txt", u"", 0, "Can not syncronize source folder with destination file"},
      {"masks into a file", "src", "dst/one.txt", u"*.txt", 0,
       "Can not copy list of file *.txt into one file @/dst/one.txt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempTree t;
    BuildPair(t);
    TSyncComp c;
    c.SourceDir = t.W(k.source);
    // An empty dest text sets DestDir to an empty string rather than a path below the tree.
    c.DestDir = *k.dest ? t.W(k.dest) : u"";
    c.IncludeFiles = k.include;
    // ORed in, so whatever options the component starts with stay on.
    c.InSourceAndDestOptions |= k.sd;
    EXPECT_FALSE(c.StartSync());
    std::string want = k.error;
    if (auto at = want.find('@'); at != std::string::npos) want.replace(at, 1, t.root.string());
    EXPECT_EQ(rtl::Utf16ToUtf8(c.ErrorDescription), want);
    // Every check fails before the destination is touched.
    EXPECT_EQ(t.Listing("dst"), kDestBefore);
  }
}

TEST(SyncComp, CreatesAMissingDestinationWhenAsked) {
  TempTree t;
  BuildPair(t);
  TSyncComp c;
  Aim(c, t);
  c.DestDir = t.W("new/deeper/");
  // Both missing levels of new/deeper/ are created.
  c.CreateDestDir = true;
  c.ErrorDescription = u"earlier";
  ASSERT_TRUE(c.StartSync());
  EXPECT_EQ(t.Read("new/deeper/sub/deep.txt"), "src-deep");
  // A successful run does not clear ErrorDescription.
  EXPECT_EQ(c.ErrorDescription, u"earlier");  // kept until a failure replaces it
}

TEST(SyncComp, OneSourceFileIntoOneDestinationFile) {
  TempTree t;
  BuildPair(t);
  TSyncComp c;
  Aim(c, t);
  // A destination file path with a single include copies that one file under the new name.
  c.DestDir = t.W("single/copy.txt");
  c.IncludeFiles = u"only_src.txt";
  ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
  EXPECT_EQ(t.Read("single/copy.txt"), "src-only");
  // There already: left alone without sdsAlwaysOverwrite, and the text of
  // the earlier call stays.
  t.Write("src/only_src.txt", "changed");
  c.ErrorDescription = u"earlier";
  // The destination file exists, so without sdsAlwaysOverwrite the call fails, keeps the old copy
  // and does not set a new error text.
  EXPECT_FALSE(c.StartSync());
  EXPECT_EQ(c.ErrorDescription, u"earlier");
  EXPECT_EQ(t.Read("single/copy.txt"), "src-only");
  c.InSourceAndDestOptions |= sdsAlwaysOverwrite;
  c.OnlyInSourceOptions |= osrMove;
  ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
  EXPECT_EQ(t.Read("single/copy.txt"), "changed");
  EXPECT_FALSE(t.Exists("src/only_src.txt"));
  // With osrMove the source file goes, and the overwrite adds nothing to NewFiles.
  EXPECT_TRUE(c.NewFiles.empty());
}

TEST(SyncComp, ExcludedFilesAndFoldersAreNeitherCopiedNorDeleted) {
  TempTree t;
  t.Write("src/keep.txt", "k");
  t.Write("src/a.tmp", "t");
  t.Write("src/b.bak", "b");
  t.Write("src/Temp/t.txt", "t");
  t.Write("src/sub/Temp/deep.txt", "d");
  t.Write("src/sub/ok.txt", "o");
  t.Write("src/exact/e.txt", "e");
  t.Write("src/newdir/Temp/n.txt", "n");
  t.Write("dst/exact/old.txt", "kept");
  t.Write("dst/sub/Temp/old.txt", "kept");
  t.Write("dst/x.bak", "kept, never scanned");
  TSyncComp c;
  Aim(c, t);
  // The empty piece between the separators must not exclude everything.
  c.ExcludeFiles = u"*.tmp;;*.bak";
  c.ExcludeDirs = u"*/Temp\r\n" + t.W("src/exact") + u";" + t.W("dst/exact") + u"/";
  ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
  // Excluded destination items are kept rather than deleted: sub/Temp/old.txt, exact/old.txt and
  // x.bak, which matches "*.bak".
  EXPECT_EQ(t.Listing("dst"), (Listing{{"keep.txt", "k"},
                                       {"sub/", ""},
                                       {"sub/ok.txt", "o"},
                                       {"sub/Temp/", ""},
                                       {"sub/Temp/old.txt", "kept"},
                                       {"exact/", ""},
                                       {"exact/old.txt", "kept"},
                                       {"x.bak", "kept, never scanned"},
                                       // a source-only folder goes whole, excluded sub-folders too
                                       {"newdir/", ""},
                                       {"newdir/Temp/", ""},
                                       {"newdir/Temp/n.txt", "n"}}));
}

TEST(SyncComp, TimesAreCopiedAndComparedToTheNanosecond) {
  TempTree t;
  t.Write("src/f.txt", "same");
  t.SetMTime("src/f.txt", T0, 123456789);
  TSyncComp c;
  Aim(c, t);
  c.CreateDestDir = true;
  // The trailing "/" names a folder, created here with CreateDestDir.
  c.DestDir = t.W("dst/");
  ASSERT_TRUE(c.StartSync());
  timespec copied = t.MTime("dst/f.txt");
  // The copy carries the source's time down to the nanosecond.
  EXPECT_EQ(copied.tv_sec, T0);
  EXPECT_EQ(copied.tv_nsec, 123456789);
  // One nanosecond later, below what a 100 ns file time tells apart.
  t.SetMTime("src/f.txt", T0, 123456790);
  // Only the time test is on; the contents are equal, so only the time can cause the copy.
  c.InSourceAndDestOptions = sdsCopyIfTimesDiffer;
  ASSERT_TRUE(c.StartSync());
  EXPECT_EQ(rtl::Utf16ToUtf8(c.ChangedFiles), t.Path("src/f.txt"));
  EXPECT_EQ(t.MTime("dst/f.txt").tv_nsec, 123456790);
  ASSERT_TRUE(c.StartSync());
  // A third run finds the times equal and copies nothing.
  EXPECT_TRUE(c.ChangedFiles.empty());
}

TEST(SyncComp, ReadOnlyDestinationsAreReportedAndLeftAsTheyWere) {
  TempTree t;
  t.Write("src/a.txt", "new");
  t.Write("src/b.txt", "new-b");
  t.Write("dst/a.txt", "old");
  // Handing the tree to kNobody lets the non-root run read the source, while the 0555 folder
  // refuses it new files.
  t.ChownAll(kNobody);
  ::chmod(t.Path("dst").c_str(), 0555);
  RUN_AS_NON_ROOT(result, [&] {
    TSyncComp c;
  Aim(c, t);
    // 1 means the sync wrongly succeeded, 2 that it failed with another text.
    if (c.StartSync()) return 1;
    if (c.ErrorDescription != rtl::Utf8ToUtf16(rtl::SysErrorMessage(rtl::ERROR_ACCESS_DENIED))) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t.Listing("dst"), (Listing{{"a.txt", "old"}}));  // no temporary file left either

  // A read-only file in a writable folder is not replaced either.
  ::chmod(t.Path("dst").c_str(), 0755);
  ::chmod(t.Path("dst/a.txt").c_str(), 0444);
  // Runs as the test's own user, with the folder writable again but a.txt read-only.
  TSyncComp c;
  Aim(c, t);
  EXPECT_FALSE(c.StartSync());
  EXPECT_EQ(rtl::Utf16ToUtf8(c.ErrorDescription), rtl::SysErrorMessage(rtl::ERROR_ACCESS_DENIED));
  EXPECT_EQ(t.Read("dst/a.txt"), "old");
  // One refused file does not stop the rest of the run: b.txt is still copied.
  EXPECT_EQ(t.Read("dst/b.txt"), "new-b");  // the others still go
}

TEST(SyncComp, AnUnreadableSourceFolderDeletesNothing) {
  TempTree t;
  t.Write("src/a.txt", "a");
  t.Write("src/locked/inside.txt", "s");
  t.Write("dst/a.txt", "a");
  t.Write("dst/locked/inside.txt", "precious");
  t.ChownAll(kNobody);
  ::chmod(t.Path("src/locked").c_str(), 0);
  RUN_AS_NON_ROOT(result, [&] {
    TSyncComp c;
  Aim(c, t);
    if (c.StartSync()) return 1;
    if (rtl::Utf16ToUtf8(c.ErrorDescription).find(t.Path("src/locked")) == std::string::npos) return 2;
    return 0;
  });
  EXPECT_EQ(result, 0);
  // The destination's copy of a folder whose source could not be read is not treated as
  // destination-only and deleted.
  EXPECT_EQ(t.Read("dst/locked/inside.txt"), "precious");
}

TEST(SyncComp, AFailedCopyLeavesTheOldFile) {
  TempTree t;
  t.Write("src/big.bin", std::string(256 * 1024, 'x'));
  t.Write("dst/big.bin", "old");
  // The copy runs into a file-size limit half-way through.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // A 64 KiB size limit, a quarter of the 256 KiB file, so the copy fails part of the way
    // through.
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WideString err;
    bool ok = CopyFileLong(t.W("src/big.bin"), t.W("dst/big.bin"), err);
    ::_exit(!ok && !err.empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Only the old file remains: no partial copy and no temporary file beside it.
  EXPECT_EQ(t.Listing("dst"), (Listing{{"big.bin", "old"}}));
}

TEST(SyncComp, LinksAreNeverFollowed) {
  TempTree t;
  t.Write("outside/secret.txt", "secret");
  t.Write("elsewhere/keep.txt", "keep");
  t.Write("src/real.txt", "real");
  t.Write("src/into/new.txt", "would land elsewhere");
  t.Dir("dst");
  // Links to a file and to a folder outside the tree; neither may be copied.
  fs::create_symlink(t.Path("outside/secret.txt"), t.Path("src/secret-link.txt"));
  fs::create_symlink(t.Path("outside"), t.Path("src/outside-link"));
  // A link in the destination where the source has a real folder; following it would write new.txt
  // into elsewhere.
  fs::create_symlink(t.Path("elsewhere"), t.Path("dst/into"));          // a link where the source has a folder
  fs::create_symlink(t.Path("elsewhere"), t.Path("dst/dest-only-link"));  // only in the destination
  TSyncComp c;
  Aim(c, t);
  // The run reports failure, yet real.txt is copied, and both destination links stay in place,
  // untouched.
  EXPECT_FALSE(c.StartSync());
  EXPECT_EQ(t.Listing("elsewhere"), (Listing{{"keep.txt", "keep"}}));
  EXPECT_EQ(t.Listing("outside"), (Listing{{"secret.txt", "secret"}}));
  EXPECT_EQ(t.Listing("dst"), (Listing{{"real.txt", "real"},
                                       {"into", "-> " + t.Path("elsewhere")},
                                       {"dest-only-link", "-> " + t.Path("elsewhere")}}));
  // A link named as the source of a copy is refused too.
  WideString err;
  // Copying a link by name fails and creates nothing.
  EXPECT_FALSE(CopyFileLong(t.W("src/secret-link.txt"), t.W("dst/copy.txt"), err));
  EXPECT_FALSE(t.Exists("dst/copy.txt"));
}

TEST(SyncComp, NamesDifferingInCaseAreDifferentFiles) {
  TempTree t;
  t.Write("src/A.txt", "upper");
  t.Write("dst/a.txt", "lower");
  TSyncComp c;
  Aim(c, t);
  // Destination-only items are kept, so a.txt stays whatever the case handling, and A.txt must be
  // copied beside it.
  c.OnlyInDestOptions = 0;
  ASSERT_TRUE(c.StartSync());
  EXPECT_EQ(t.Listing("dst"), (Listing{{"A.txt", "upper"}, {"a.txt", "lower"}}));
}

// Names whose bytes are not UTF-8 keep them: a file only in the source is
// copied under its own name, and a folder only in the destination goes,
// while one whose name holds U+FFFD in their place stays in the source.
TEST(SyncComp, NamesThatAreNotUtf8) {
  TempTree t;
  // Only the folder whose bytes are not UTF-8 leaves the destination; the source folder with the
  // replacement characters in its name is copied under that name.
  t.Write("src/caf\xe9.txt", "c");
  t.Write("src/d\xef\xbf\xbdj\xef\xbf\xbd/keep.txt", "k");
  t.Write("dst/d\xe9j\xe0/old\xff.txt", "o");
  TSyncComp c;
  Aim(c, t);
  ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
  EXPECT_EQ(t.Listing("dst"), (Listing{{"caf\xe9.txt", "c"},
                                       {"d\xef\xbf\xbdj\xef\xbf\xbd/", ""},
                                       {"d\xef\xbf\xbdj\xef\xbf\xbd/keep.txt", "k"}}));
}

// Names as long as the system allows are copied: new and changed ones, a
// name of ASCII letters and one of two-byte characters, whose temporary
// name is cut at a whole character; no temporary file is left beside them.
TEST(SyncComp, NamesAtTheSystemsLengthLimitAreCopied) {
  std::string wide;
  while (wide.size() + 2 <= 254) wide += "\xc3\xa9";  // 254 bytes of U+00E9
  const std::string names[] = {std::string(255, 'n'), wide + "x"};
  TempTree t;
  for (const std::string& name : names) {
    ASSERT_EQ(name.size(), 255u);
    t.Write("src/" + name, "new " + name.substr(0, 3));
    t.Write("src/changed/" + name, "fresh");
    // The stale copies are longer than the fresh ones, so a copy that kept old bytes past the new
    // end would show in the listing.
    t.Write("dst/changed/" + name, "stale and longer");
  }
  TSyncComp c;
  Aim(c, t);
  ASSERT_TRUE(c.StartSync()) << rtl::Utf16ToUtf8(c.ErrorDescription);
  Listing want;
  for (const std::string& name : names) {
    want[name] = "new " + name.substr(0, 3);
    want["changed/" + name] = "fresh";
  }
  // The changed folder is listed too; nothing else may appear, no temporary name included.
  want["changed/"] = "";
  EXPECT_EQ(t.Listing("dst"), want);
  WideString err;
  // A copy onto an existing name of 255 bytes, here the ASCII one.
  EXPECT_TRUE(CopyFileLong(t.W("src/" + names[1]), t.W("dst/" + names[0]), err)) << rtl::Utf16ToUtf8(err);
  EXPECT_EQ(t.Read("dst/" + names[0]), "new " + names[1].substr(0, 3));
}

TEST(SyncComp, CopiesKeepTheSourcesRightsOrTighterOnes) {
  TempTree t;
  t.Write("src/group.txt", "g");
  t.Write("src/setuid", "s");
  ::chmod(t.Path("src/group.txt").c_str(), 0640);
  ::chmod(t.Path("src").c_str(), 0755);
  TSyncComp c;
  Aim(c, t);
  c.CreateDestDir = true;
  c.DestDir = t.W("dst/");
  ASSERT_TRUE(c.StartSync());
  // The owner copies keep the source's 0640.
  EXPECT_EQ(t.Mode("dst/group.txt"), 0640u);

  // Someone else's file copied by an unprivileged user cannot keep its
  // owner, so group and other rights would reach the wrong people.
  ::chmod(t.Path("src/group.txt").c_str(), 0644);
  ::chmod(t.Path("src/setuid").c_str(), 04755);
  // A folder owned by kNobody, so the non-root copies can be written there.
  t.Dir("mine");
  ::chown(t.Path("mine").c_str(), kNobody, kNobody);
  RUN_AS_NON_ROOT(result, [&] {
    WideString err;
    if (!CopyFileLong(t.W("src/group.txt"), t.W("mine/group.txt"), err)) return 1;
    if (!CopyFileLong(t.W("src/setuid"), t.W("mine/setuid"), err)) return 2;
    return 0;
  });
  ASSERT_EQ(result, 0);
  // The group and other rights are dropped: 0644 becomes 0600.
  EXPECT_EQ(t.Mode("mine/group.txt"), 0600u);
  // The setuid bit goes with the group and other rights: 04755 becomes 0700.
  EXPECT_EQ(t.Mode("mine/setuid"), 0700u);
}

TEST(SyncComp, ReplacePathPrefixReplacesOnlyTheLeadingRoot) {
  struct Case {
    const char16_t *path, *from, *to, *want;
  } cases[] = {
      {u"/a/x/f.txt", u"/a/x/", u"/b/", u"/b/f.txt"},
      {u"/a/x/sub/a/x/f.txt", u"/a/x/", u"/b/", u"/b/sub/a/x/f.txt"},
      {u"/other/a/x/f.txt", u"/a/x/", u"/b/", u"/other/a/x/f.txt"},
      {u"/A/X/f.txt", u"/a/x/", u"/b/", u"/A/X/f.txt"},
      {u"/a/x/f.txt", u"", u"/b/", u"/a/x/f.txt"},
  };
  // The prefix is replaced only at the start and with exact case; an empty prefix leaves the path
  // unchanged.
  for (auto& k : cases) EXPECT_EQ(ReplacePathPrefix(k.path, k.from, k.to), k.want) << rtl::Utf16ToUtf8(k.path);
}

TEST(SyncComp, ABatchCopiedOnSeveralThreadsReportsLikeOneByOne) {
  TempTree t;
  // Sixty source files; three of them meet read-only copies in the destination.
  for (int i = 0; i < 60; ++i) t.Write("src/f" + std::to_string(i) + ".txt", "new " + std::to_string(i));
  for (int i : {7, 31, 59}) {
    t.Write("dst/f" + std::to_string(i) + ".txt", "old");
    ::chmod(t.Path("dst/f" + std::to_string(i) + ".txt").c_str(), 0444);
  }
  TSyncComp c;
  Aim(c, t);
  // The refused copies fail the whole run with access denied, like a run that copies one file at a
  // time.
  EXPECT_FALSE(c.StartSync());
  EXPECT_EQ(rtl::Utf16ToUtf8(c.ErrorDescription), rtl::SysErrorMessage(rtl::ERROR_ACCESS_DENIED));
  Listing got = t.Listing("dst");
  ASSERT_EQ(got.size(), 60u);  // no temporary file left beside them
  for (int i = 0; i < 60; ++i) {
    bool refused = i == 7 || i == 31 || i == 59;
    // Only the three read-only files keep their old text; the other 57 are copied.
    EXPECT_EQ(got["f" + std::to_string(i) + ".txt"], refused ? "old" : "new " + std::to_string(i));
  }
}
