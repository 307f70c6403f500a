// Check: the archive object packs files and unpacks them again byte for
// byte in every kind it builds (zip stored, deflated and with a password;
// tar plain, through gzip and through bzip2; single compressed files),
// reads cabinet files and self-extracting zips, keeps the engine settings
// of its first use, reads zip archives written by hand to the format's
// exact bytes, and refuses damaged and hostile archives (bad CRC,
// truncation, sizes beyond the file, a gzip trailer that does not match,
// pax records that do not fit, entries sharing their data, names and links
// that leave the target folder, alone or through each other) without
// leaving a file behind, refuses entries nested deeper than it keeps
// folders open, extracts names as long as the system allows, and syncs the
// disk once per extraction.
#include "scriptlib/archive/Zipper.h"
#include "scriptlib/archive/ZipDirectory.h"

#include "TempTree.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

using scriptlib::TZipper;
using scriptlib::archive::ReadZipDirectory;

namespace {

constexpr int32_t kAnyFile = 0x3F;

std::u16string W(const std::string& s) { return rtl::Utf8ToUtf16(s); }

std::string Failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return e.MessageUtf8();
  }
  return "no error";
}

std::vector<std::string> Lines(const classes::TLMDWideStringList& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(rtl::Utf16ToUtf8(l.Strings(i)));
  return out;
}

// ---- zip bytes written by hand --------------------------------------------------------------------

void P16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xff));
  s.push_back(char(v >> 8 & 0xff));
}
void P32(std::string& s, uint32_t v) {
  P16(s, v & 0xffff);
  P16(s, v >> 16);
}

struct HandEntry {
  std::string name;
  std::string data;  // as stored
  uint32_t crc;
  uint32_t size;  // stated uncompressed size
  uint16_t method = 0;
  uint32_t statedCompressed = 0xffffffff - 1;  // -2: the real length
  uint32_t unixMode = 0;                        // set: made on Unix with this mode
  int32_t localOffset = -1;                     // set: the directory points here
};

// One disk, no descriptors, no extras: the plainest form a writer makes.
std::string HandZip(const std::vector<HandEntry>& entries, int statedCount = -1) {
  std::string out, cd;
  for (const HandEntry& e : entries) {
    uint32_t offset = e.localOffset >= 0 ? uint32_t(e.localOffset) : uint32_t(out.size());
    uint32_t csize = e.statedCompressed == 0xffffffff - 1 ? uint32_t(e.data.size()) : e.statedCompressed;
    P32(out, 0x04034b50);
    P16(out, 20);
    P16(out, 0);
    P16(out, e.method);
    P16(out, 0x6000);  // 12:00:00
    P16(out, 0x5821);  // 2024-01-01
    P32(out, e.crc);
    P32(out, csize);
    P32(out, e.size);
    P16(out, uint32_t(e.name.size()));
    P16(out, 0);
    if (e.localOffset < 0) out += e.name + e.data;
    else out.resize(out.size() - 30);  // only the directory entry
    P32(cd, 0x02014b50);
    P16(cd, e.unixMode ? 3 << 8 | 20 : 20);
    P16(cd, 20);
    P16(cd, 0);
    P16(cd, e.method);
    P16(cd, 0x6000);
    P16(cd, 0x5821);
    P32(cd, e.crc);
    P32(cd, csize);
    P32(cd, e.size);
    P16(cd, uint32_t(e.name.size()));
    for (int i = 0; i < 4; ++i) P16(cd, 0);
    P32(cd, e.unixMode << 16);
    P32(cd, offset);
    cd += e.name;
  }
  uint32_t cdOffset = uint32_t(out.size());
  out += cd;
  uint32_t count = statedCount < 0 ? uint32_t(entries.size()) : uint32_t(statedCount);
  P32(out, 0x06054b50);
  P16(out, 0);
  P16(out, 0);
  P16(out, count);
  P16(out, count);
  P32(out, uint32_t(cd.size()));
  P32(out, cdOffset);
  P16(out, 0);
  return out;
}

constexpr uint32_t kHelloCrc = 0xf7d18982;  // CRC-32 of "Hello"

// ---- traditional zip encryption -------------------------------------------------------------

// Its password check: the last of the 12 header bytes before an entry's
// data, decrypted with the password's keys, must equal the high byte of
// the entry's CRC, or of its modification time when its sizes follow the
// data. A wrong password passes once in 256 tries.
class ZipCryptCheck {
 public:
  // The check of the first entry of the zip archive `bytes`.
  explicit ZipCryptCheck(const std::string& bytes) {
    auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes.at(at))) | uint32_t(uint8_t(bytes.at(at + 1))) << 8; };
    const uint32_t flags = u16(6);
    expected_ = uint8_t(flags & 8 ? u16(10) >> 8 : u16(16) >> 8);
    header_ = bytes.substr(30 + u16(26) + u16(28), 12);
  }
  bool Passes(const std::string& password) const {
    uint32_t keys[3] = {0x12345678, 0x23456789, 0x34567890};
    for (char c : password) Update(keys, uint8_t(c));
    uint8_t plain = 0;
    for (char c : header_) {
      const uint32_t t = (keys[2] | 2) & 0xffff;
      plain = uint8_t(c) ^ uint8_t((t * (t ^ 1)) >> 8);
      Update(keys, plain);
    }
    return plain == expected_;
  }
  // The first of stem, stem1, stem2, ... whose check comes out `passing`.
  std::string Password(const std::string& stem, bool passing) const {
    for (int n = 0;; ++n) {
      std::string candidate = n == 0 ? stem : stem + std::to_string(n);
      if (Passes(candidate) == passing) return candidate;
    }
  }

 private:
  static uint32_t Crc(uint32_t crc, uint8_t byte) {
    return ~uint32_t(crc32(~crc & 0xffffffffu, &byte, 1));
  }
  static void Update(uint32_t (&keys)[3], uint8_t byte) {
    keys[0] = Crc(keys[0], byte);
    keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813 + 1;
    keys[2] = Crc(keys[2], uint8_t(keys[1] >> 24));
  }
  uint8_t expected_ = 0;
  std::string header_;
};

struct ZipperTest : ::testing::Test {
  TempTree t;

  // a.txt, sub/b.bin (large, compressible), sub/deeper/ü.txt, an empty file
  // and a hidden one.
  void MakeSource() {
    t.Write("src/a.txt", "alpha\n");
    std::string big;
    for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i % 97) + "\n";
    t.Write("src/sub/b.bin", big);
    t.Write("src/sub/deeper/\xc3\xbc.txt", "umlaut");
    t.Write("src/empty", "");
    t.Write("src/.hidden", "h");
  }
  void ExpectSameTree(const std::string& out) {
    EXPECT_EQ(t.Read(out + "/a.txt"), t.Read("src/a.txt"));
    EXPECT_EQ(t.Read(out + "/sub/b.bin"), t.Read("src/sub/b.bin"));
    EXPECT_EQ(t.Read(out + "/sub/deeper/\xc3\xbc.txt"), "umlaut");
    EXPECT_TRUE(t.Exists(out + "/empty"));
    EXPECT_EQ(t.Read(out + "/empty"), "");
  }
  void Pack(const std::string& archive, uint8_t level, const std::string& password = "",
            const std::string& base = "src", const std::u16string& mask = u"*") {
    TZipper z;
    z.SetFilename(t.W(archive));
    z.BaseDir = t.W(base);
    z.CompressionLevel = level;
    z.Password = W(password);
    z.AddFiles(mask, kAnyFile);
    z.Save();
  }
  std::vector<std::string> Unpack(const std::string& archive, const std::string& out, const std::string& password = "") {
    TZipper z;
    z.SetFilename(t.W(archive));
    z.Password = W(password);
    classes::TLMDWideStringList sl;
    z.Extract(t.W(out), &sl);
    return Lines(sl);
  }
  // Lists the files below a folder, to show nothing landed elsewhere.
  std::vector<std::string> Listing(const std::string& rel) {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(t.Path(rel))) out.push_back(fs::relative(e.path(), t.Path(rel)));
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

// ---- round trips -----------------------------------------------------------------------------

TEST_F(ZipperTest, ZipRoundTripsStoredDeflatedAndEncrypted) {
  struct Case {
    uint8_t level;
    std::string password;
    uint16_t method;
  } cases[] = {{0, "", 0}, {1, "", 8}, {4, "", 8}, {3, "s3cret", 8}, {0, "s3cret", 0}};
  MakeSource();
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " password '" + c.password + "'");
    std::string archive = "out" + std::to_string(c.level) + c.password + ".zip";
    Pack(archive, c.level, c.password);
    auto entries = ReadZipDirectory(t.Path(archive));
    ASSERT_EQ(entries.size(), 5u);
    std::vector<std::string> names;
    for (auto& e : entries) {
      names.push_back(e.name);
      EXPECT_EQ(e.method, c.method);
      // An empty file has no content to encrypt.
      EXPECT_EQ(e.Encrypted(), !c.password.empty() && e.size > 0);
      // Non-ASCII names carry the UTF-8 flag.
      EXPECT_EQ((e.flags & 0x800) != 0, e.name == "sub/deeper/\xc3\xbc.txt");
    }
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt", "empty", "sub/b.bin", "sub/deeper/\xc3\xbc.txt"}));
    if (c.method == 8) {
      EXPECT_LT(entries[3].compressedSize, entries[3].size / 10);
    }
    std::string out = "x" + archive;
    EXPECT_EQ(Unpack(archive, out, c.password), names);
    ExpectSameTree(out);
  }
}

TEST_F(ZipperTest, TarKindsRoundTripLongNamesIncluded) {
  MakeSource();
  std::string longDir(120, 'd');
  std::string longName = "src/" + longDir + "/" + std::string(130, 'n') + ".txt";
  t.Write(longName, "long");
  for (std::string archive : {"out.tar", "out.tgz", "Out.TAR.GZ"}) {
    SCOPED_TRACE(archive);
    Pack(archive, 4);
    std::string out = "x" + archive;
    // Only the zip engine reports the files it extracted.
    EXPECT_TRUE(Unpack(archive, out).empty());
    ExpectSameTree(out);
    EXPECT_EQ(t.Read(out + "/" + longName.substr(4)), "long");
  }
  // The gzip kinds really are compressed.
  EXPECT_LT(fs::file_size(t.Path("out.tgz")), fs::file_size(t.Path("out.tar")) / 10);
}

// A name as long as the file system allows (255 bytes, 2-byte characters
// among them) is extracted under that name: the temporary name its content
// is written to first must fit as well.
TEST_F(ZipperTest, NamesAtTheFileSystemsLengthLimitAreExtracted) {
  const std::string name = std::string(249, 'n') + "\xc3\xbc\xc3\xbc" + ".t";
  ASSERT_EQ(name.size(), 255u);
  t.Write("src/" + name, "at the limit");
  t.Write("src/deep/" + name, "below a folder");
  for (std::string archive : {"l.zip", "l.tar", "l.tgz"}) {
    SCOPED_TRACE(archive);
    Pack(archive, 4);
    std::string out = "x" + archive;
    EXPECT_EQ(Failure([&] { Unpack(archive, out); }), "no error");
    EXPECT_EQ(t.Read(out + "/" + name), "at the limit");
    EXPECT_EQ(t.Read(out + "/deep/" + name), "below a folder");
    // Nothing but the entries is left in the folder.
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"deep", "deep/" + name, name}));
  }
}

TEST_F(ZipperTest, AddingToAnExistingArchiveReplacesOrKeepsEntries) {
  for (std::string archive : {"r.zip", "r.tar"}) {
    SCOPED_TRACE(archive);
    t.Write("src/a.txt", "first");
    t.Write("src/b.txt", "b");
    Pack(archive, 3);
    t.Write("src/a.txt", "second");
    Pack(archive, 0, "", "src", u"a.txt");  // the default options replace
    Unpack(archive, "one" + archive);
    EXPECT_EQ(t.Read("one" + archive + "/a.txt"), "second");
    EXPECT_EQ(t.Read("one" + archive + "/b.txt"), "b");
    t.Write("src/a.txt", "third");
    {
      TZipper z;
      z.SetFilename(t.W(archive));
      z.BaseDir = t.W("src");
      z.StoreOptions.Exclude(scriptlib::soReplace);
      z.AddFiles(u"a.txt", kAnyFile);
      z.Save();
    }
    Unpack(archive, "two" + archive);
    EXPECT_EQ(t.Read("two" + archive + "/a.txt"), "second");
  }
}

TEST_F(ZipperTest, StoreOptionsDecideNamesRecursionAndHiddenFiles) {
  MakeSource();
  TZipper z;
  z.SetFilename(t.W("flat.zip"));
  z.BaseDir = t.W("src");
  z.StoreOptions.Include(scriptlib::soStripPath);
  z.AddFiles(u"*.txt", 0);  // hidden files stay out without faHidden
  z.Save();
  std::vector<std::string> names;
  for (auto& e : ReadZipDirectory(t.Path("flat.zip"))) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "\xc3\xbc.txt"}));

  TZipper top;
  top.SetFilename(t.W("top.tar"));
  top.StoreOptions.Exclude(scriptlib::soRecurse);
  top.AddFiles(t.W("src/*"), kAnyFile);  // an absolute mask; BaseDir empty
  top.Save();
  top.Extract(t.W("top"), nullptr);
  // Without the base folder stripped, the whole path is kept below the
  // target, its root removed.
  std::string kept = t.Path("src").substr(1);
  EXPECT_TRUE(t.Exists("top/" + kept + "/a.txt"));
  EXPECT_FALSE(t.Exists("top/" + kept + "/sub"));
}

// ---- the object's own rules -------------------------------------------------------------------

TEST_F(ZipperTest, DefaultsAndEngineChoice) {
  TZipper z;
  EXPECT_EQ(z.CompressionLevel, 0);
  EXPECT_EQ(z.StoreOptions.Mask(), 108u);
  z.SetFilename(u"/tmp/Backup.ZIP");
  EXPECT_TRUE(z.UsesZipEngine());
  z.SetFilename(u"/tmp/backup.tar");
  EXPECT_FALSE(z.UsesZipEngine());
  EXPECT_EQ(z.Extension(), ".tar");
  z.SetFilename(u"/tmp/a.b/noext");
  EXPECT_EQ(z.Extension(), "");
}

TEST_F(ZipperTest, SaveWritesOnlyAfterAddFiles) {
  TZipper z;
  z.SetFilename(t.W("none.zip"));
  z.Save();
  EXPECT_FALSE(t.Exists("none.zip"));
  // An add that matched nothing still makes the archive, empty.
  for (std::string archive : {"empty.zip", "empty.tgz"}) {
    SCOPED_TRACE(archive);
    TZipper e;
    e.SetFilename(t.W(archive));
    e.AddFiles(t.W("nothing/*"), kAnyFile);
    e.Save();
    EXPECT_EQ(e.AddCount(), 1);
    ASSERT_TRUE(t.Exists(archive));
    EXPECT_TRUE(Unpack(archive, "x" + archive).empty());
    EXPECT_EQ(Listing("x" + archive).size(), 0u);
  }
  EXPECT_TRUE(ReadZipDirectory(t.Path("empty.zip")).empty());
}

TEST_F(ZipperTest, PasswordChangedAfterFirstAddDoesNotReachTheArchive) {
  MakeSource();
  TZipper z;
  z.SetFilename(t.W("p.zip"));
  z.BaseDir = t.W("src");
  z.Password = u"first";
  z.AddFiles(u"a.txt", kAnyFile);
  z.Password = u"second";
  z.AddFiles(u"empty", kAnyFile);
  z.Save();
  EXPECT_EQ(z.AddCount(), 2);
  Unpack("p.zip", "ok", "first");
  EXPECT_EQ(t.Read("ok/a.txt"), "alpha\n");
  // One the header check refuses: a password the check lets through by
  // chance has a test of its own.
  const std::string second = ZipCryptCheck(t.Read("p.zip")).Password("second", false);
  EXPECT_EQ(Failure([&] { Unpack("p.zip", "bad", second); }),
            "Error while extracting of file a.txt with archive " + t.Path("p.zip") + " = Incorrect passphrase");
  EXPECT_FALSE(t.Exists("bad/a.txt"));
}

// A wrong password that passes the one-byte header check decrypts the
// data into noise, which fails on its CRC or its decompression: that is
// still said to be a wrong password (or damaged data), and no file is left.
TEST_F(ZipperTest, AWrongPasswordThatPassesTheHeaderCheckIsStillRefused) {
  MakeSource();
  for (uint8_t level : {uint8_t(0), uint8_t(6)}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string archive = "w" + std::to_string(level) + ".zip";
    Pack(archive, level, "right", "src", u"a.txt");
    const ZipCryptCheck check(t.Read(archive));
    ASSERT_TRUE(check.Passes("right"));
    const std::string lucky = check.Password("wrong", true);
    const std::string prefix = "Error while extracting of file a.txt with archive " + t.Path(archive) +
                               " = Incorrect passphrase, or the entry's data is damaged: ";
    const std::string message = Failure([&] { Unpack(archive, "out", lucky); });
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
    EXPECT_GT(message.size(), prefix.size()) << "the reason is missing";
    EXPECT_EQ(Listing("out").size(), 0u);
  }
}

// With the right password, a target that cannot take the entry is the
// target's fault, told as such, not a wrong password.
TEST_F(ZipperTest, AnEncryptedEntryOntoAFolderSaysSoWithTheRightPassword) {
  MakeSource();
  Pack("f.zip", 6, "right", "src", u"a.txt");
  t.Write("out/a.txt/keep", "k");
  const std::string message = Failure([&] { Unpack("f.zip", "out", "right"); });
  EXPECT_EQ(message, "Error while extracting of file a.txt with archive " + t.Path("f.zip") + " = \"" +
                         t.Path("out/a.txt") + "\" exists and is a folder");
  EXPECT_EQ(message.find("Incorrect passphrase"), std::string::npos) << message;
  EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a.txt", "a.txt/keep"}));
}

TEST_F(ZipperTest, ExtractMakesTheFolderOrSaysWhyNot) {
  t.Write("h.zip", HandZip({{"hello.txt", "Hello", kHelloCrc, 5}}));
  EXPECT_EQ(Unpack("h.zip", "new/deep/folder"), (std::vector<std::string>{"hello.txt"}));
  EXPECT_EQ(t.Read("new/deep/folder/hello.txt"), "Hello");
  t.Write("plainfile", "x");
  EXPECT_EQ(Failure([&] { Unpack("h.zip", "plainfile/inside"); }),
            "Directory " + t.Path("plainfile/inside") + " can not be created");
}

TEST_F(ZipperTest, ZipExtractAfterAddingDoesNotFillTheList) {
  MakeSource();
  TZipper z;
  z.SetFilename(t.W("l.zip"));
  z.BaseDir = t.W("src");
  z.AddFiles(u"a.txt", kAnyFile);
  z.Save();
  classes::TLMDWideStringList sl;
  z.Extract(t.W("l"), &sl);
  EXPECT_EQ(sl.Count(), 0);
  EXPECT_EQ(t.Read("l/a.txt"), "alpha\n");
}

TEST_F(ZipperTest, MissingArchiveAndUnknownKindAreErrors) {
  EXPECT_EQ(Failure([&] { Unpack("missing.zip", "m"); }),
            "Cannot open archive \"" + t.Path("missing.zip") + "\": No such file or directory");
  EXPECT_FALSE(t.Exists("missing.zip"));
  EXPECT_EQ(Failure([&] { Unpack("what.rar", "m"); }),
            "The archive type of \"" + t.Path("what.rar") + "\" is not supported (known kinds: .zip, .tar, .tgz, .tar.gz, .gz, .tbz, .tbz2, .tar.bz2, .bz2, .cab, .exe)");
}

// ---- the reader against exact bytes ----------------------------------------------------------------

TEST_F(ZipperTest, ReadsHandMadeStoredAndDeflatedEntries) {
  // "Hello" deflated as one fixed-Huffman block, as zlib writes it.
  std::string deflated("\xf3\x48\xcd\xc9\xc9\x07\x00", 7);
  t.Write("hand.zip", HandZip({{"dir/", "", 0, 0}, {"dir/s.txt", "Hello", kHelloCrc, 5},
                               {"d.txt", deflated, kHelloCrc, 5, 8}}));
  mode_t old = ::umask(027);
  EXPECT_EQ(Unpack("hand.zip", "h"), (std::vector<std::string>{"dir/s.txt", "d.txt"}));
  ::umask(old);
  EXPECT_EQ(t.Read("h/dir/s.txt"), "Hello");
  EXPECT_EQ(t.Read("h/d.txt"), "Hello");
  // Made on a system without Unix modes: readable as the umask lets it,
  // not left with the temporary file's owner-only mode.
  EXPECT_EQ(fs::status(t.Path("h/d.txt")).permissions(), fs::perms(0640));
}

namespace {

void P64(std::string& s, uint64_t v) {
  P32(s, uint32_t(v));
  P32(s, uint32_t(v >> 32));
}

// "Hello" stored, every size and offset in the Zip64 records only.
std::string HandZip64(uint64_t statedSize = 5) {
  std::string out, cd;
  P32(out, 0x04034b50);
  P16(out, 45);
  P16(out, 0);
  P16(out, 0);
  P16(out, 0x6000);
  P16(out, 0x5821);
  P32(out, kHelloCrc);
  P32(out, 0xffffffff);
  P32(out, 0xffffffff);
  P16(out, 5);
  P16(out, 20);
  out += "h.txt";
  P16(out, 1);
  P16(out, 16);
  P64(out, statedSize);
  P64(out, 5);
  out += "Hello";
  P32(cd, 0x02014b50);
  P16(cd, 45);
  P16(cd, 45);
  P16(cd, 0);
  P16(cd, 0);
  P16(cd, 0x6000);
  P16(cd, 0x5821);
  P32(cd, kHelloCrc);
  P32(cd, 0xffffffff);
  P32(cd, 0xffffffff);
  P16(cd, 5);
  P16(cd, 28);
  for (int i = 0; i < 3; ++i) P16(cd, 0);
  P32(cd, 0);
  P32(cd, 0xffffffff);
  cd += "h.txt";
  P16(cd, 1);
  P16(cd, 24);
  P64(cd, statedSize);
  P64(cd, 5);
  P64(cd, 0);
  uint64_t cdOffset = out.size();
  out += cd;
  uint64_t record = out.size();
  P32(out, 0x06064b50);
  P64(out, 44);
  P16(out, 45);
  P16(out, 45);
  P32(out, 0);
  P32(out, 0);
  P64(out, 1);
  P64(out, 1);
  P64(out, cd.size());
  P64(out, cdOffset);
  P32(out, 0x07064b50);
  P32(out, 0);
  P64(out, record);
  P32(out, 1);
  P32(out, 0x06054b50);
  P16(out, 0);
  P16(out, 0);
  P16(out, 0xffff);
  P16(out, 0xffff);
  P32(out, 0xffffffff);
  P32(out, 0xffffffff);
  P16(out, 0);
  return out;
}

}  // namespace

TEST_F(ZipperTest, ReadsZip64RecordsAndWritesThemOnlyBeyondTheClassicLimits) {
  t.Write("z64.zip", HandZip64());
  EXPECT_EQ(Unpack("z64.zip", "z64"), (std::vector<std::string>{"h.txt"}));
  EXPECT_EQ(t.Read("z64/h.txt"), "Hello");
  // A stated size of petabytes is checked like any other: by the content.
  t.Write("z64big.zip", HandZip64(1ull << 50));
  EXPECT_EQ(Failure([&] { Unpack("z64big.zip", "z64big"); }),
            "Error while extracting of file h.txt with archive " + t.Path("z64big.zip") +
                " = ZIP uncompressed data is wrong size (read 5, expected 1125899906842624)");
  EXPECT_FALSE(t.Exists("z64big/h.txt"));

  // More entries than the classic end record can count.
  constexpr int kMany = 65536;
  t.Dir("many");
  for (int i = 0; i < kMany; ++i) {
    int fd = ::open(t.Path("many/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  Pack("small.zip", 0);  // no source folder files: a classic archive
  Pack("many.zip", 0, "", "many");
  std::string bytes = t.Read("many.zip");
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  // Read back through the Zip64 end record (extracting them all would
  // only time the file system's flushes).
  auto entries = ReadZipDirectory(t.Path("many.zip"));
  ASSERT_EQ(entries.size(), size_t(kMany));
  EXPECT_EQ(entries.back().name, "9999");
  EXPECT_EQ(t.Read("small.zip").find(std::string("PK\x06\x06", 4)), std::string::npos);
}

TEST_F(ZipperTest, DamagedAndHostileZipArchivesAreRefused) {
  std::string good = HandZip({{"hello.txt", "Hello", kHelloCrc, 5}});
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // after "<archive>"
  } cases[] = {
      {"bad CRC", HandZip({{"hello.txt", "Hellp", kHelloCrc, 5}}),
       "item:hello.txt = ZIP bad CRC: 0x7ad98477 should be 0xf7d18982"},
      {"more data than stated", HandZip({{"hello.txt", "Hello", kHelloCrc, 3}}),
       "item:hello.txt = the entry holds more data than its stated size"},
      {"parent folder", HandZip({{"../evil.txt", "Hello", kHelloCrc, 5}}),
       "item:../evil.txt = the entry name \"../evil.txt\" leads out of the target folder"},
      // Names made on MS-DOS read with "/" for their "\\".
      {"nested parent", HandZip({{"a\\..\\..\\evil.txt", "Hello", kHelloCrc, 5}}),
       "item:a/../../evil.txt = the entry name \"a/../../evil.txt\" leads out of the target folder"},
      {"absolute", HandZip({{"/tmp/evil.txt", "Hello", kHelloCrc, 5}}),
       "item:/tmp/evil.txt = the entry name \"/tmp/evil.txt\" is an absolute path"},
      {"drive", HandZip({{"C:evil.txt", "Hello", kHelloCrc, 5}}),
       "item:C:evil.txt = the entry name \"C:evil.txt\" names a drive"},
      // Every folder on the way stays open while its entries are written.
      {"nested too deep", [] {
         std::string deep;
         for (int i = 0; i < 300; ++i) deep += "d/";
         return HandZip({{deep + "hello.txt", "Hello", kHelloCrc, 5}});
       }(),
       [] {
         std::string deep;
         for (int i = 0; i < 300; ++i) deep += "d/";
         return "item:" + deep + "hello.txt = the entry lies more than 256 folders deep";
       }()},
      {"huge compressed size", HandZip({{"hello.txt", "Hello", kHelloCrc, 5, 0, 0x7fffff00}}),
       "\" is damaged: the data of \"hello.txt\" does not fit in the file"},
      {"huge entry count", HandZip({{"hello.txt", "Hello", kHelloCrc, 5}}, 60000),
       "\" is damaged: its directory does not fit in the file"},
      {"truncated", good.substr(0, good.size() - 10), "\" is not a zip archive"},
      {"not an archive", std::string(100, 'x'), "\" is not a zip archive"},
      {"encrypted without password", [] {
         std::string z = HandZip({{"hello.txt", std::string(17, 'x'), kHelloCrc, 5}});
         z[6] = 1;                 // local flags
         z[30 + 9 + 17 + 8] = 1;  // central flags
         return z;
       }(),
       "item:hello.txt = the entry is encrypted and no password is set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Write("bad.zip", c.bytes);
    fs::remove_all(t.Path("out"));
    t.Dir("out/in");
    std::string error = Failure([&] { Unpack("bad.zip", "out/in"); });
    std::string archive = t.Path("bad.zip");
    std::string expected = c.error.rfind("item:", 0) == 0
                               ? "Error while extracting of file " + c.error.substr(5, c.error.find(" = ") - 5) +
                                     " with archive " + archive + c.error.substr(c.error.find(" = "))
                               : "The archive \"" + archive + c.error;
    if (c.error.rfind("\" is not", 0) == 0) expected = "The file \"" + archive + c.error;
    EXPECT_EQ(error, expected);
    // Nothing was written, not even a temporary file, and nothing outside.
    EXPECT_TRUE(Listing("out").size() == 1) << Listing("out").back();
    EXPECT_FALSE(t.Exists("evil.txt"));
  }
}

TEST_F(ZipperTest, ExtractionDoesNotFollowLinksOutOfTheFolder) {
  t.Dir("outside");
  t.Dir("target");
  ASSERT_EQ(::symlink(t.Path("outside").c_str(), t.Path("target/link").c_str()), 0);
  t.Write("l.zip", HandZip({{"link/hello.txt", "Hello", kHelloCrc, 5}}));
  EXPECT_EQ(Failure([&] { Unpack("l.zip", "target"); }),
            "Error while extracting of file link/hello.txt with archive " + t.Path("l.zip") + " = the path \"" +
                t.Path("target/link") + "\" passes through a symbolic link");
  EXPECT_FALSE(t.Exists("outside/hello.txt"));
}

// ---- tar against hostile bytes --------------------------------------------------------------------

namespace {

std::string TarHeader(const std::string& name, char type, uint64_t size, const std::string& link = "") {
  char h[512] = {};
  std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
  std::snprintf(h + 100, 8, "%07o", 0644);
  std::snprintf(h + 124, 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(h + 136, 12, "%011o", 0);
  h[156] = type;
  std::memcpy(h + 157, link.data(), std::min<size_t>(link.size(), 100));
  std::memcpy(h + 257, "ustar", 6);
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  std::snprintf(h + 148, 8, "%06o", sum);
  return std::string(h, 512);
}

std::string TarFile(const std::string& name, const std::string& data) {
  return TarHeader(name, '0', data.size()) + data + std::string((512 - data.size() % 512) % 512, '\0');
}

const std::string kTarEnd(1024, '\0');

}  // namespace

TEST_F(ZipperTest, DamagedAndHostileTarArchivesAreRefused) {
  std::string bad = TarFile("ok.txt", "ok");
  bad[148] = '7';  // checksum
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
    // An entry read whole before the damage stays.
    std::vector<std::string> left = {"in"};
  } cases[] = {
      {"parent folder", TarFile("../evil.txt", "x") + kTarEnd,
       "Error while extracting of file ../evil.txt with archive ARCHIVE = Abbrevia"},
      {"link out", TarHeader("ln", '2', 0, "../../outside") + kTarEnd,
       "Error while extracting of file ln with archive ARCHIVE = Abbrevia"},
      {"absolute link", TarHeader("ln", '2', 0, "/etc") + kTarEnd,
       "Error while extracting of file ln with archive ARCHIVE = Abbrevia"},
      {"hard link", TarHeader("hl", '1', 0, "/etc/passwd") + kTarEnd,
       "Error while extracting of file hl with archive ARCHIVE = Abbrevia"},
      {"size beyond the file", TarHeader("big", '0', 1ull << 40) + kTarEnd,
       "The archive \"ARCHIVE\" is damaged: Truncated tar archive"},
      {"bad checksum", bad + kTarEnd, "The archive \"ARCHIVE\" cannot be read: Unrecognized archive format"},
      {"bad checksum after an entry", TarFile("ok.txt", "ok") + bad + kTarEnd,
       "The archive \"ARCHIVE\" is damaged: Damaged tar archive", {"in", "in/ok.txt"}},
      {"truncated", TarFile("ok.txt", "ok").substr(0, 600),
       "The archive \"ARCHIVE\" is damaged: Truncated input file (needed 510 bytes, only 86 available)"},
      {"no end blocks", TarFile("ok.txt", "ok"), "The archive \"ARCHIVE\" is damaged: it ends without its end blocks",
       {"in", "in/ok.txt"}},
      {"huge long name", TarHeader("././@LongLink", 'L', 1 << 20) + std::string(1 << 20, 'a') + kTarEnd,
       "The archive \"ARCHIVE\" is damaged: Damaged tar archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.Write("bad.tar", c.bytes);
    fs::remove_all(t.Path("out"));
    t.Dir("out/in");
    std::string expected = c.error;
    expected.replace(expected.find("ARCHIVE"), 7, t.Path("bad.tar"));
    EXPECT_EQ(Failure([&] { Unpack("bad.tar", "out/in"); }), expected);
    EXPECT_EQ(Listing("out"), c.left);
    EXPECT_FALSE(t.Exists("evil.txt"));
  }
}

TEST_F(ZipperTest, TarLinksInsideTheFolderAreMade) {
  t.Write("in.tar", TarHeader("./", '5', 0) + TarHeader("old/", '0', 0) + TarFile("d/real.txt", "real") + TarHeader("d/e/ln", '2', 0, "../real.txt") + kTarEnd);
  Unpack("in.tar", "out");
  EXPECT_EQ(fs::read_symlink(t.Path("out/d/e/ln")), "../real.txt");
  EXPECT_EQ(t.Read("out/d/e/ln"), "real");
  EXPECT_TRUE(fs::is_directory(t.Path("out/old")));
}

TEST_F(ZipperTest, DamagedTgzLeavesNothingBehind) {
  MakeSource();
  Pack("t.tgz", 3);
  std::string bytes = t.Read("t.tgz");
  t.Write("cut.tgz", bytes.substr(0, bytes.size() / 2));
  std::string error = Failure([&] { Unpack("cut.tgz", "cut"); });
  EXPECT_EQ(error, "The archive \"" + t.Path("cut.tgz") + "\" is truncated");
  // What was whole before the cut may be there; no temporary file is.
  for (const std::string& name : Listing("cut")) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// ---- single gzip files ---------------------------------------------------------------------------

namespace {

// "Hello" as a gzip member, with the header's file name when one is given.
std::string HandGz(const std::string& name) {
  std::string gz("\x1f\x8b\x08", 3);
  gz.push_back(name.empty() ? 0 : 8);
  gz += std::string(4, '\0');
  gz += std::string("\x00\x03", 2);
  if (!name.empty()) gz += name + std::string(1, '\0');
  gz += std::string("\xf3\x48\xcd\xc9\xc9\x07\x00", 7);
  P32(gz, kHelloCrc);
  P32(gz, 5);
  return gz;
}

}  // namespace

TEST_F(ZipperTest, GzipHoldsOneFileUnderItsHeaderName) {
  MakeSource();
  Pack("one.gz", 0, "", "src/sub", u"b.bin");
  EXPECT_TRUE(Unpack("one.gz", "one").empty());
  EXPECT_EQ(t.Read("one/b.bin"), t.Read("src/sub/b.bin"));
  EXPECT_LT(fs::file_size(t.Path("one.gz")), fs::file_size(t.Path("src/sub/b.bin")) / 10);

  // A name with folders in the header lands in the target folder itself;
  // without a name the archive's name less ".gz" is used.
  t.Write("abs.gz", HandGz("/etc/evil"));
  Unpack("abs.gz", "abs");
  EXPECT_EQ(Listing("abs"), (std::vector<std::string>{"evil"}));
  EXPECT_EQ(t.Read("abs/evil"), "Hello");
  t.Write("hello.txt.gz", HandGz(""));
  Unpack("hello.txt.gz", "plain");
  EXPECT_EQ(t.Read("plain/hello.txt"), "Hello");
  t.Write("dots.gz", HandGz(".."));
  EXPECT_EQ(Failure([&] { Unpack("dots.gz", "dots"); }),
            "Error while extracting of file .. with archive " + t.Path("dots.gz") + " = Abbrevia");

  TZipper two;
  two.SetFilename(t.W("two.gz"));
  two.BaseDir = t.W("src");
  two.AddFiles(u"*.txt", kAnyFile);
  EXPECT_EQ(Failure([&] { two.Save(); }), "Error while adding of file " + t.Path("src/sub/deeper/\xc3\xbc.txt") +
                                               " with archive " + t.Path("two.gz") + " = Abbrevia");
  EXPECT_FALSE(t.Exists("two.gz"));

  // A gzip file that cannot be made keeps no descriptor of its source open.
  auto openFiles = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const auto before = openFiles();
  for (int i = 0; i < 3; ++i) {
    TZipper lost;
    lost.SetFilename(t.W("no/such/folder/lost.gz"));
    lost.BaseDir = t.W("src");
    lost.AddFiles(u"a.txt", kAnyFile);
    EXPECT_NE(Failure([&] { lost.Save(); }), "no error");
  }
  EXPECT_EQ(openFiles(), before);
}

// ---- what the earlier engines let through ----------------------------------------------------------

namespace {

std::atomic<int> fsyncCalls{0}, syncfsCalls{0};

uint32_t Crc(const std::string& s) { return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size()))); }

std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

constexpr uint32_t kLinkMode = 0120777;

}  // namespace

// Every sync of this program passes here, so a test can count them.
extern "C" int fsync(int fd) {
  ++fsyncCalls;
  return int(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
  ++fsyncCalls;
  return int(::syscall(SYS_fdatasync, fd));
}
extern "C" int syncfs(int fd) noexcept {
  ++syncfsCalls;
  return int(::syscall(SYS_syncfs, fd));
}

TEST_F(ZipperTest, PaxRecordLengthNearTheTopOfItsRangeIsRefusedNotLoopedOn) {
  // The record's length wrapped the reader's bounds check, which then went
  // round for ever.
  const std::string record = "18446744073709551610 path=x\n";
  const std::string tar = TarHeader("pax", 'x', record.size()) + record + std::string(512 - record.size(), '\0') +
                          TarFile("f.txt", "ok") + kTarEnd;
  t.Write("pax.tar", tar);
  const std::string damaged = "The archive \"" + t.Path("pax.tar") + "\" is damaged: ";
  std::string error = Failure([&] { Unpack("pax.tar", "pax"); });
  EXPECT_EQ(error.rfind(damaged, 0), 0u) << error;
  EXPECT_TRUE(Listing("pax").empty());
  // Adding to it reads it first, and refuses it the same way.
  t.Write("src/a.txt", "a");
  error = Failure([&] { Pack("pax.tar", 0); });
  EXPECT_EQ(error.rfind(damaged, 0), 0u) << error;
  EXPECT_EQ(t.Read("pax.tar"), tar);
}

TEST_F(ZipperTest, TgzWithAlteredDataOrTrailerIsRefusedBeforeAnythingIsWritten) {
  MakeSource();
  Pack("t.tgz", 3);
  const std::string good = t.Read("t.tgz");
  const struct {
    const char* what;
    size_t at;
  } cases[] = {{"trailer CRC", good.size() - 8}, {"trailer length", good.size() - 2}, {"data", good.size() / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    bytes[c.at] = char(bytes[c.at] ^ 0x55);
    t.Write("bad.tgz", bytes);
    fs::remove_all(t.Path("bad"));
    std::string error = Failure([&] { Unpack("bad.tgz", "bad"); });
    EXPECT_EQ(error.rfind("The archive \"" + t.Path("bad.tgz") + "\" is damaged: ", 0), 0u) << error;
    EXPECT_TRUE(Listing("bad").empty());
  }
}

TEST_F(ZipperTest, ChainedLinksThatLeaveTheFolderAreRefused) {
  auto link = [](const std::string& name, const std::string& target) {
    return HandEntry{name, target, Crc(target), uint32_t(target.size()), 0, 0xffffffff - 1, kLinkMode};
  };
  const struct {
    const char* what;
    std::string archive;
    std::string bytes;
    std::string refused;
  } cases[] = {
      // Each link alone stays inside by its name; through the first, the
      // second leads above the target folder.
      {"zip", "c.zip", HandZip({link("d/up", ".."), link("d/esc", "up/..")}), "d/esc"},
      {"zip, the later link changing the earlier one", "c.zip", HandZip({link("d/esc", "up/.."), link("d/up", "..")}),
       "d/esc"},
      {"tar", "c.tar", TarHeader("a", '2', 0, ".") + TarHeader("b", '2', 0, "a/a/a/../../..") + kTarEnd, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t.Write(c.archive, c.bytes);
    fs::remove_all(t.Path("out"));
    std::string error = Failure([&] { Unpack(c.archive, "out/in"); });
    std::string detail = c.archive == "c.zip" ? "the link \"" + c.refused + "\" points outside the target folder" : "Abbrevia";
    EXPECT_EQ(error, "Error while extracting of file " + c.refused + " with archive " + t.Path(c.archive) + " = " + detail);
    EXPECT_FALSE(fs::is_symlink(t.Path("out/in/" + c.refused)));
  }
  // Links that stay inside through other links are made.
  t.Write("ok.tar", TarHeader("a", '2', 0, ".") + TarHeader("b", '2', 0, "a/a/x") + TarFile("x", "x") + kTarEnd);
  Unpack("ok.tar", "ok");
  EXPECT_EQ(t.Read("ok/b"), "x");
}

TEST_F(ZipperTest, ZipEntriesSharingTheirDataAreRefused) {
  // Forty directory entries over one local record: a small archive that
  // wrote forty times the record's content.
  const std::string content(1 << 20, '\0');
  const std::string deflated = RawDeflate(content);
  std::vector<HandEntry> entries = {{"a", deflated, Crc(content), uint32_t(content.size()), 8}};
  for (int i = 1; i < 40; ++i) {
    HandEntry again = entries[0];
    again.name = "x" + std::to_string(i);
    again.localOffset = 0;
    entries.push_back(again);
  }
  t.Write("overlap.zip", HandZip(entries));
  ASSERT_LT(fs::file_size(t.Path("overlap.zip")), 8000u);
  std::string error = Failure([&] { Unpack("overlap.zip", "out"); });
  EXPECT_EQ(error.rfind("The archive \"" + t.Path("overlap.zip") + "\" is damaged: the entries \"", 0), 0u) << error;
  EXPECT_NE(error.find("\" overlap"), std::string::npos) << error;
  EXPECT_TRUE(Listing("out").empty());
}

TEST_F(ZipperTest, ExtractionFlushesNothing) {
  // Check: an extraction waits for no flush, neither of its own files nor
  // of the whole file system, where other programs' unwritten data would
  // hold it up.
  for (int i = 0; i < 50; ++i) t.Write("many/f" + std::to_string(i), "x");
  for (const std::string archive : {"m.zip", "m.tgz"}) {
    SCOPED_TRACE(archive);
    Pack(archive, 1, "", "many");
    const int fsyncs = fsyncCalls, syncfs = syncfsCalls;
    Unpack(archive, "x" + archive);
    EXPECT_EQ(fsyncCalls - fsyncs, 0);
    EXPECT_EQ(syncfsCalls - syncfs, 0);
    EXPECT_EQ(Listing("x" + archive).size(), 50u);
  }
}

// ---- the kinds libarchive adds ------------------------------------------------------------

namespace {

// A cabinet file of stored files, one folder, one data block.
std::string HandCab(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string names, data;
  for (const auto& [name, content] : files) data += content;
  std::string cffiles;
  uint32_t at = 0;
  for (const auto& [name, content] : files) {
    P32(cffiles, uint32_t(content.size()));
    P32(cffiles, at);
    P16(cffiles, 0);       // folder
    P16(cffiles, 0x5821);  // 2024-01-01
    P16(cffiles, 0x6000);  // 12:00
    P16(cffiles, 0x20);    // archive bit
    cffiles += name + std::string(1, '\0');
    at += uint32_t(content.size());
  }
  const uint32_t header = 36, folder = 8;
  const uint32_t dataAt = header + folder + uint32_t(cffiles.size());
  std::string out;
  out += "MSCF";
  P32(out, 0);
  P32(out, dataAt + 8 + uint32_t(data.size()));
  P32(out, 0);
  P32(out, header + folder);
  P32(out, 0);
  out.push_back(3);
  out.push_back(1);
  P16(out, 1);
  P16(out, uint32_t(files.size()));
  P16(out, 0);
  P16(out, 0);
  P16(out, 0);
  P32(out, dataAt);
  P16(out, 1);
  P16(out, 0);  // stored
  out += cffiles;
  P32(out, 0);  // no checksum
  P16(out, uint32_t(data.size()));
  P16(out, uint32_t(data.size()));
  return out + data;
}

}  // namespace

TEST_F(ZipperTest, ReadsCabinetFilesBzip2KindsAndSelfExtractingZips) {
  t.Write("c.cab", HandCab({{"one.txt", "first"}, {"dir\\two.txt", "second"}}));
  Unpack("c.cab", "cab");
  EXPECT_EQ(t.Read("cab/one.txt"), "first");
  EXPECT_EQ(t.Read("cab/dir/two.txt"), "second");

  MakeSource();
  for (std::string archive : {"out.tbz", "out.tar.bz2", "out.tbz2"}) {
    SCOPED_TRACE(archive);
    Pack(archive, 4);
    EXPECT_EQ(t.Read(archive).compare(0, 3, "BZh"), 0);
    Unpack(archive, "x" + archive);
    ExpectSameTree("x" + archive);
  }
  Pack("b.bin.bz2", 2, "", "src/sub", u"b.bin");
  Unpack("b.bin.bz2", "one");
  EXPECT_EQ(t.Read("one/b.bin"), t.Read("src/sub/b.bin"));
  EXPECT_LT(fs::file_size(t.Path("b.bin.bz2")), fs::file_size(t.Path("src/sub/b.bin")) / 10);

  // A program with a zip archive after it, its offsets those of the archive
  // alone.
  Pack("plain.zip", 3);
  t.Write("setup.exe", "MZ" + std::string(3000, '\x90') + t.Read("plain.zip"));
  Unpack("setup.exe", "sfx");
  ExpectSameTree("sfx");
  EXPECT_EQ(Failure([&] { Pack("setup.exe", 0); }),
            "The archive \"" + t.Path("setup.exe") + "\" is of a kind that is read, not written");
}
