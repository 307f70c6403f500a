// Check: the folder tree: mask and excluded-folder texts, what a scan keeps
// and in which order, links left out, unreadable folders refused, the file
// and folder listings with their sort modes, and the deletion of empty
// folders that never takes a file along.
#include "scriptlib/sync/FilesTree.h"
#include "scriptlib/sync/SyncComp.h"

#include "rtl/ErrorCodes.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scriptlib;
using Strings = std::vector<std::string>;

namespace {

// Converts each wide string to UTF-8 so that gtest can compare and print whole lists as
// std::string vectors.
Strings U8(const std::vector<WideString>& v) {
  Strings out;
  for (auto& s : v) out.push_back(rtl::Utf16ToUtf8(s));
  return out;
}
// The same conversion for the string-list class, read by index from 0 to Count() - 1.
Strings U8(const rtl::TWideStringList& l) {
  Strings out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(rtl::Utf16ToUtf8(l.Strings(i)));
  return out;
}
// Children of a node as "name" (files) and "name/" (folders), in order.
Strings Children(TFileNode& n) {
  Strings out;
  for (int i = 0; i < n.ChildsCount(); ++i)
    out.push_back(rtl::Utf16ToUtf8(n.Childs(i)->DisplayName) + (n.Childs(i)->NodeType == fntDir ? "/" : ""));
  return out;
}

}  // namespace

TEST(FilesTree, MaskTextsDropEmptyPiecesAndTrim) {
  struct Case {
    const char16_t* text;
    Strings masks;
  } cases[] = {
      {u"", {}},
      {u"*.txt", {"*.txt"}},
      {u" *.txt ; a* ", {"*.txt", "a*"}},
      {u"*.tmp;;*.bak", {"*.tmp", "*.bak"}},
      {u"*.tmp;", {"*.tmp"}},
      {u"; ;", {}},
  };
  for (auto& c : cases) {
    // A fresh tree for each case, so masks set by an earlier case cannot carry over.
    TFilesTree t;
    t.SetExcludeFiles(c.text);
    EXPECT_EQ(U8(t.ExcludeMasks()), c.masks) << rtl::Utf16ToUtf8(c.text);
    // The text is handed back exactly as it was set, spaces and empty pieces included; only the
    // mask list is cleaned.
    EXPECT_EQ(t.ExcludeFiles(), c.text);
  }
}

TEST(FilesTree, ExcludedFoldersMatchWholePathsIgnoringCase) {
  TFilesTree t;
  // Both ";" and CR LF split the text, the trailing "/" of "/src/Temp/" is trimmed, and the empty
  // pieces are dropped, which leaves three entries.
  t.SetExcludeDirs(u"/src/Temp/ ; *\\Cache\r\n\r\n*/build;;");
  EXPECT_EQ(U8(t.ExcludeDirList()), (Strings{"/src/Temp", "*\\Cache", "*/build"}));
  struct Case {
    const char16_t* path;
    bool excluded;
  } cases[] = {
      {u"/src/Temp", true},   {u"/SRC/temp", true},       {u"/src/Temp/x", false}, {u"/other/Temp", false},
      {u"/a/b/build", true},  {u"/a/build/c", false},     {u"", false},
  };
  for (auto& c : cases) EXPECT_EQ(t.IsExcludedDir(c.path), c.excluded) << rtl::Utf16ToUtf8(c.path);
}

TEST(FilesTree, ScanKeepsFilesInMaskOrderThenFoldersAndLeavesLinksOut) {
  TempTree tree;
  tree.Write("d/abc.txt", "1");
  tree.Write("d/b.txt", "22");
  tree.Write("d/a.log", "333");
  tree.Write("d/x.tmp", "4");
  tree.Write("d/sub/inner.txt", "5");
  tree.Write("outside/secret.txt", "6");
  // The two links point out of d; the scan must neither follow nor list them, and they show up
  // only in the root's OtherEntries count of 2.
  fs::create_symlink(tree.Path("outside"), tree.Path("d/linkdir"));
  fs::create_symlink(tree.Path("outside/secret.txt"), tree.Path("d/link.txt"));

  TFilesTree t;
  t.Dir = tree.W("d");
  // Files are grouped by include mask: first "*.txt" (abc.txt, b.txt), then "a*" (a.log, abc.txt
  // again), and x.tmp is dropped by the exclude mask, so four file entries come before "sub/".
  t.SetIncludeFiles(u"*.txt;a*");
  t.SetExcludeFiles(u"*.tmp");
  t.ScanTree();
  Strings kids = Children(t.Root());
  // abc.txt matches both masks and is listed under each; the order within a
  // mask is the folder's own, so only the grouping is fixed.
  ASSERT_EQ(kids.size(), 5u);
  Strings txt(kids.begin(), kids.begin() + 2), a(kids.begin() + 2, kids.begin() + 4);
  std::sort(txt.begin(), txt.end());
  std::sort(a.begin(), a.end());
  EXPECT_EQ(txt, (Strings{"abc.txt", "b.txt"}));
  EXPECT_EQ(a, (Strings{"a.log", "abc.txt"}));
  EXPECT_EQ(kids[4], "sub/");
  // Node paths end with "/".
  EXPECT_EQ(rtl::Utf16ToUtf8(t.Root().Path), tree.Path("d") + "/");
  EXPECT_EQ(t.Root().OtherEntries, 2);
  TFileNode* sub = t.Root().FindChild(u"sub", fntDir);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(rtl::Utf16ToUtf8(sub->Path), tree.Path("d/sub") + "/");
  EXPECT_EQ(Children(*sub), (Strings{"inner.txt"}));
  // Size is the byte count of the content, so "22" gives 2.
  EXPECT_EQ(t.Root().FindChild(u"b.txt", fntFile)->Size, 2);
  // A folder type never finds a file, and names are compared exactly.
  EXPECT_EQ(t.Root().FindChild(u"b.txt", fntDir), nullptr);
  EXPECT_EQ(t.Root().FindChild(u"B.TXT", fntFile), nullptr);
}

TEST(FilesTree, NodesDeleteChildrenByNodeAndIndexOnlyWhenTheyAreTheirs) {
  // stranger is never a child of root; deleting it through root must leave root's children alone.
  TFileNode root, stranger;
  TFileNode* a = root.AddChild();
  a->DisplayName = u"a";
  root.AddChild()->DisplayName = u"b";
  EXPECT_EQ(a->Parent, &root);
  // Indices past the end and negative ones are ignored, so the count stays at 2.
  root.DeleteChildByIndex(5);
  root.DeleteChildByIndex(-1);
  root.DeleteChildByNode(&stranger);
  EXPECT_EQ(root.ChildsCount(), 2);
  root.DeleteChildByNode(a);
  // A child that AddChild made and nothing retyped is listed with "/", so a new node starts as a
  // folder.
  EXPECT_EQ(Children(root), (Strings{"b/"}));
  root.DeleteChildByIndex(0);
  EXPECT_EQ(root.ChildsCount(), 0);
}

TEST(FilesTree, TimeSettersKeepFileTimeAndCachedDateTimeInStep) {
  TFileNode n;
  n.SetLastWriteDateTime(45000.5);
  // Worked value: (45000.5 + 109205) * 864000000000 = 154205.5 * 864000000000 =
  // 133233552000000000.
  EXPECT_EQ(n.LastWriteTime(), int64_t((45000.5 + 109205) * 864000000000.0));
  n.SetLastWriteTime(n.LastWriteTime());
  // From UTC to local time: the two differ by the zone's offset at most.
  EXPECT_NEAR(n.LastWriteDateTime(), 45000.5, 1.0);
}

TEST(FilesTree, AFolderThatCannotBeReadIsAnErrorNotEmpty) {
  TempTree tree;
  tree.Write("d/open.txt", "1");
  tree.Write("d/locked/kept.txt", "2");
  ::chmod(tree.Path("d/locked").c_str(), 0);
  // Run as non-root, since root reads a folder whatever its mode bits say.
  RUN_AS_NON_ROOT(result, [&] {
    TFilesTree t;
    t.Dir = tree.W("d");
    try {
      t.ScanTree();
      // Each return value names the step that failed, so a non-zero result shows which expectation
      // broke.
      return 1;
    } catch (const EFolderScanError& e) {
      if (e.ErrorCode() != rtl::ERROR_ACCESS_DENIED) return 2;
      if (e.MessageUtf8().find(tree.Path("d/locked")) == std::string::npos) return 3;
    }
    // A failed scan leaves no partial tree behind.
    if (t.Root().ChildsCount() != 0) return 4;
    rtl::TWideStringList list;
    try {
      GetFilesList(tree.W("d"), u"*", u"", list, true, 0);
      return 5;
    } catch (const EFolderScanError&) {
    }
    WideString err;
    // The unreadable folder must make the deletion fail with an error text rather than be passed
    // over as empty.
    if (DeleteEmptyFolders(tree.W("d"), err) || err.empty()) return 6;
    return 0;
  });
  EXPECT_EQ(result, 0);
  ::chmod(tree.Path("d/locked").c_str(), 0755);
  EXPECT_TRUE(tree.Exists("d/locked/kept.txt"));
}

TEST(FilesTree, AMissingFolderListsNothing) {
  TempTree tree;
  rtl::TWideStringList list;
  // A missing folder throws nothing and adds nothing to the list.
  GetFilesList(tree.W("nothing"), u"*", u"", list, true, 0);
  GetDirsList(tree.W("nothing"), list, false);
  EXPECT_EQ(list.Count(), 0);
}

TEST(FilesTree, FileListsSortByEveryMode) {
  TempTree tree;
  // Size and times run against the names, so every key gives its own order.
  tree.Write("d/a.txt", "ccc");
  tree.Write("d/b.txt", "bb");
  tree.Write("d/sub/c.txt", "a");
  // Names and times both rise a, b, c while sizes fall (3, 2, 1 bytes), so a key read the wrong
  // way round shows up as the reversed order.
  tree.SetMTime("d/a.txt", 1000, 0);
  tree.SetMTime("d/b.txt", 2000, 0);
  tree.SetMTime("d/sub/c.txt", 3000, 0);
  const std::string a = tree.Path("d/a.txt"), b = tree.Path("d/b.txt"), c = tree.Path("d/sub/c.txt");
  struct Case {
    int mode;
    Strings order;
  } cases[] = {
      {1, {a, b, c}}, {2, {c, b, a}}, {5, {c, b, a}}, {6, {a, b, c}},
      {7, {a, b, c}}, {8, {c, b, a}}, {9, {a, b, c}}, {10, {c, b, a}},
  };
  for (auto& k : cases) {
    rtl::TWideStringList list;
    GetFilesList(tree.W("d"), u"*.*", u"", list, true, k.mode);
    EXPECT_EQ(U8(list), k.order) << "mode " << k.mode;
  }
  // Mode 0 keeps the collecting order: a folder's files before its sub-folders'.
  rtl::TWideStringList list;
  // Only c's place is fixed: a and b come in the folder's own order, and c, being in a sub-folder,
  // comes after them.
  GetFilesList(tree.W("d"), u"*", u"", list, true, 0);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(U8(list)[2], c);
  // Without sub-folders, and appended to what the list held.
  GetFilesList(tree.W("d"), u"*", u"b*", list, false, 1);
  EXPECT_EQ(U8(list).back(), a);
  EXPECT_EQ(list.Count(), 4);

  WideString full, name;
  GetFileFromDir(tree.W("d"), u"*", u"", 0, 0, full, name, false);  // smallest
  EXPECT_EQ(rtl::Utf16ToUtf8(full), c);
  EXPECT_EQ(name, u"c.txt");
  // c was written last but lies in the sub-folder, so the top-level search settles on b.
  GetFileFromDir(tree.W("d"), u"*", u"", 3, 1, full, name, true);  // latest written, top level only
  EXPECT_EQ(rtl::Utf16ToUtf8(full), b);
  // With no match, both outputs are cleared rather than left holding the previous result.
  GetFileFromDir(tree.W("d"), u"*.none", u"", 1, 0, full, name, false);
  EXPECT_TRUE(full.empty());
  EXPECT_TRUE(name.empty());
}

TEST(FilesTree, FolderListsArePreOrder) {
  TempTree tree;
  tree.Dir("d/a/x");
  tree.Dir("d/b");
  rtl::TWideStringList all, top;
  // A trailing "/" on the start folder is accepted; every result ends with "/".
  GetDirsList(tree.W("d/"), all, false);
  GetDirsList(tree.W("d"), top, true);
  Strings got = U8(all);
  std::sort(got.begin(), got.end());  // siblings come in the folder's order
  EXPECT_EQ(got, (Strings{tree.Path("d/a/"), tree.Path("d/a/x/"), tree.Path("d/b/")}));
  Strings order = U8(all);
  // Pre-order: a parent is listed before its own sub-folders.
  EXPECT_LT(std::find(order.begin(), order.end(), tree.Path("d/a/")) - order.begin(),
            std::find(order.begin(), order.end(), tree.Path("d/a/x/")) - order.begin());
  Strings tops = U8(top);
  std::sort(tops.begin(), tops.end());
  EXPECT_EQ(tops, (Strings{tree.Path("d/a/"), tree.Path("d/b/")}));
}

TEST(FilesTree, TopDirsListTakesTheFolderItselfOrItsMaskedMatches) {
  TempTree tree;
  tree.Dir("data/Pro1");
  tree.Dir("data/Pro2");
  tree.Write("data/Profile.txt", "");
  tree.Dir("data/Other");
  rtl::TWideStringList self, masked, none;
  // A path with no wildcard gives the folder itself.
  GetTopDirsList(tree.W("data/"), self);
  EXPECT_EQ(U8(self), (Strings{tree.Path("data/")}));
  GetTopDirsList(tree.W("data/Pro*"), masked);
  Strings got = U8(masked);
  std::sort(got.begin(), got.end());
  // Profile.txt is a file, yet it matches "Pro*" and is listed with a trailing "/" like the
  // folders.
  EXPECT_EQ(got, (Strings{tree.Path("data/Pro1/"), tree.Path("data/Pro2/"), tree.Path("data/Profile.txt/")}));
  GetTopDirsList(tree.W("data/None*"), none);
  GetTopDirsList(tree.W("missing"), none);
  EXPECT_EQ(none.Count(), 0);
}

TEST(FilesTree, DeleteEmptyFoldersKeepsEveryFolderThatHoldsSomething) {
  TempTree tree;
  tree.Dir("d/empty/deeper/deepest");
  tree.Write("d/full/f.txt", "1");
  tree.Dir("d/full/empty");
  tree.Dir("d/withlink");
  // The link counts as content, so withlink is kept; the link is left in place and not followed.
  fs::create_symlink("/etc/hostname", tree.Path("d/withlink/ln"));
  WideString err;
  EXPECT_TRUE(DeleteEmptyFolders(tree.W("d"), err)) << rtl::Utf16ToUtf8(err);
  // full/empty goes, but full stays because it holds f.txt.
  EXPECT_EQ(tree.Listing("d"), (std::map<std::string, std::string>{
                                   {"full/", ""}, {"full/f.txt", "1"}, {"withlink/", ""}, {"withlink/ln", "-> /etc/hostname"}}));
  // A folder with no file at any depth goes itself.
  tree.Dir("e/a/b");
  EXPECT_TRUE(DeleteEmptyFolders(tree.W("e"), err));
  EXPECT_FALSE(tree.Exists("e"));
  // A folder that is already gone still counts as success.
  EXPECT_TRUE(DeleteEmptyFolders(tree.W("e"), err));  // nothing left to do
}

TEST(FilesTree, DeleteFileFolderTakesFilesFoldersAndLinksButNothingBehindALink) {
  TempTree tree;
  tree.Write("f.txt", "1");
  tree.Write("dir/x/y.txt", "2");
  tree.Write("outside/keep.txt", "3");
  fs::create_symlink(tree.Path("outside"), tree.Path("link"));
  WideString err;
  EXPECT_TRUE(DeleteFileFolder(tree.W("f.txt"), false, err));
  EXPECT_TRUE(DeleteFileFolder(tree.W("dir"), false, err));
  // Only the link itself is removed; outside/keep.txt behind it survives.
  EXPECT_TRUE(DeleteFileFolder(tree.W("link"), false, err));
  // Deleting a path that never existed returns true.
  EXPECT_TRUE(DeleteFileFolder(tree.W("never-was"), false, err));
  EXPECT_EQ(tree.Listing(""), (std::map<std::string, std::string>{{"outside/", ""}, {"outside/keep.txt", "3"}}));
}
