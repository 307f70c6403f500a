// Check: the registry keeps typed values in per-root hive files that two
// writing processes never lose values of, opens keys the way the system does
// (relative paths, case-insensitive names that keep their case, read-only
// handles), keeps the machine root read-only for the product, and neither
// reads past nor writes over a damaged hive.
#include "platform/Registry.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"

#include <gtest/gtest.h>

#include "ScopedEnv.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

using namespace platform;
using rtl::WideString;
namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own temporary tree and points CORVANTA_REGISTRY_DIR at a
// registry folder inside it. ScopedEnv sits in an optional so TearDown can restore the variable
// before removing the tree.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "cv_registry_XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    // The folder itself is not created. NoFolderReadsAsEmptyAndIsNotMade relies on this, and tests
    // that write hive files first create it.
    dir_ = root_ + "/config/corvanta/registry";
    env_.emplace("CORVANTA_REGISTRY_DIR", dir_.c_str());
  }
  void TearDown() override {
    env_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // One hive per root, named after the root, for example dir_ + "/HKEY_CURRENT_USER.reg".
  std::string HivePath(const char* root) const { return dir_ + "/" + root + ".reg"; }

  std::string root_;
  std::string dir_;
  std::optional<ScopedEnv> env_;
};

// Reads the whole file as bytes, so a comparison catches any change, encoding included.
std::string Read(const std::string& path) { return rtl::ReadFileBytes(path); }

}  // namespace

TEST_F(RegistryTest, TypedValuesReadBackAsWritten) {
  TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  // true creates every missing key along the path.
  ASSERT_TRUE(reg.OpenKey(u"Software\\Corvanta\\Values", true));
  // Non-ASCII text, quotes and a backslash check that the text hive escapes and restores them.
  reg.WriteString(u"S", u"Gr\u00FC\u00DFe \"q\" \\ \u4E2D");
  reg.WriteExpandString(u"E", u"%HOME%/x");
  reg.WriteInteger(u"I", -5);
  reg.WriteBool(u"B", true);
  reg.WriteFloat(u"F", 2.5);
  const unsigned char bin[] = {0, 1, 0xFE, 0xFF};
  reg.WriteBinaryData(u"Bin", bin, sizeof bin);
  // The empty name is the key's default value.
  reg.WriteString(u"", u"default");

  TRegistry other;  // a second object reads what the first wrote
  // A leading backslash makes the path absolute from the root. Reading through a second object
  // shows the values reached the hive.
  ASSERT_TRUE(other.OpenKeyReadOnly(u"\\Software\\Corvanta\\Values"));
  EXPECT_EQ(other.ReadString(u"S"), u"Gr\u00FC\u00DFe \"q\" \\ \u4E2D");
  EXPECT_EQ(other.ReadExpandString(u"E"), u"%HOME%/x");
  // ReadString also accepts an expand string.
  EXPECT_EQ(other.ReadString(u"E"), u"%HOME%/x");
  EXPECT_EQ(other.ReadInteger(u"I"), -5);
  EXPECT_TRUE(other.ReadBool(u"B"));
  EXPECT_EQ(other.ReadFloat(u"F"), 2.5);
  unsigned char buf[8] = {};
  EXPECT_EQ(other.ReadBinaryData(u"Bin", buf, sizeof buf), 4);
  EXPECT_EQ(std::memcmp(buf, bin, 4), 0);
  EXPECT_EQ(other.ReadString(u""), u"default");

  EXPECT_EQ(other.GetDataType(u"S"), rdString);
  EXPECT_EQ(other.GetDataType(u"E"), rdExpandString);
  EXPECT_EQ(other.GetDataType(u"I"), rdInteger);
  // Floats are stored as binary, so their type reads as rdBinary.
  EXPECT_EQ(other.GetDataType(u"F"), rdBinary);
  EXPECT_EQ(other.GetDataType(u"Missing"), rdUnknown);
  EXPECT_EQ(other.GetDataSize(u"E"), 18);  // 8 characters and the NUL, 2 bytes each
  EXPECT_EQ(other.GetDataSize(u"I"), 4);
  EXPECT_EQ(other.GetDataSize(u"Missing"), -1);
  // A missing value has size -1 and sets ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(other.LastError(), rtl::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, TypedReadsRefuseOtherTypesWithTheLibraryTexts) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"T", true));
  reg.WriteString(u"S", u"text");
  reg.WriteInteger(u"I", 7);
  const unsigned char four[] = {1, 2, 3, 4};
  reg.WriteBinaryData(u"B4", four, 4);
  // Update edits the hive tree directly, to store types TRegistry has no writer for. Setting
  // changed makes the tree be written back, and the callback returns an error code.
  RegistryHive(HKEY_CURRENT_USER).Update([](RegKeyNode& root, bool& changed) {
    root.Make({u"T"}).SetValue(u"Q", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    // The multi-string data is two StringData pieces followed by two zero bytes.
    root.Make({u"T"}).SetValue(u"M", REG_MULTI_SZ, StringData(u"a") + StringData(u"b") + std::string(2, '\0'));
    changed = true;
    return rtl::ERROR_SUCCESS;
  });

  struct Case {
    const char* label;
    std::function<void()> read;
    std::string message;
  };
  // Which of the two texts appears does not follow from type alone. An integer read of a string or
  // a qword gives "Failed to get data", but an integer read of 4-byte binary gives "Invalid data
  // type". Binary data too big for the buffer also counts as an invalid type.
  const Case cases[] = {
      {"integer of text", [&] { reg.ReadInteger(u"S"); }, "Failed to get data for 'S'"},
      {"integer of 4-byte binary", [&] { reg.ReadInteger(u"B4"); }, "Invalid data type for 'B4'"},
      {"integer of qword", [&] { reg.ReadInteger(u"Q"); }, "Failed to get data for 'Q'"},
      {"missing integer", [&] { reg.ReadInteger(u"None"); }, "Failed to get data for 'None'"},
      {"bool of text", [&] { reg.ReadBool(u"S"); }, "Failed to get data for 'S'"},
      {"text of integer", [&] { reg.ReadString(u"I"); }, "Invalid data type for 'I'"},
      {"text of multi-string", [&] { reg.ReadString(u"M"); }, "Invalid data type for 'M'"},
      {"float of 4 bytes", [&] { reg.ReadFloat(u"B4"); }, "Invalid data type for 'B4'"},
      {"float of integer", [&] { reg.ReadFloat(u"I"); }, "Invalid data type for 'I'"},
      {"missing float", [&] { reg.ReadFloat(u"None"); }, "Failed to get data for 'None'"},
      {"binary of text", [&] { char b[64]; reg.ReadBinaryData(u"S", b, sizeof b); }, "Invalid data type for 'S'"},
      {"binary too big", [&] { char b[2]; reg.ReadBinaryData(u"B4", b, sizeof b); }, "Invalid data type for 'B4'"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case that caused it.
    SCOPED_TRACE(c.label);
    try {
      c.read();
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.MessageUtf8(), c.message);
    }
  }
  // A missing text reads as empty; a missing binary as 0 bytes.
  EXPECT_EQ(reg.ReadString(u"None"), u"");
  char b[8];
  EXPECT_EQ(reg.ReadBinaryData(u"None", b, sizeof b), 0);
  // Types TRegistry does not name come through as bytes.
  EXPECT_EQ(reg.GetDataType(u"Q"), rdUnknown);
  char q[8];
  // An 8-byte qword comes back as its raw 8 bytes, unchanged.
  ASSERT_EQ(reg.ReadBinaryData(u"Q", q, sizeof q), 8);
  EXPECT_EQ(std::string(q, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
}

TEST_F(RegistryTest, KeyNamesMatchWithoutCaseAndKeepTheirCase) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\MyApp", true));
  reg.WriteString(u"Value", u"1");
  // Names match without regard to case, so this reaches the existing MyApp and creates Sub under
  // it. Case folding also covers non-ASCII letters: the next two paths name one key.
  ASSERT_TRUE(reg.OpenKey(u"\\SOFTWARE\\myapp\\Sub", true));
  ASSERT_TRUE(reg.OpenKey(u"\\software\\\u00C4rger", true));
  ASSERT_TRUE(reg.OpenKey(u"\\SOFTWARE\\\u00E4RGER", true));
  // The value goes into the key first created as "Ärger".
  reg.WriteString(u"VALUE", u"2");

  ASSERT_TRUE(reg.OpenKey(u"\\Software", false));
  rtl::TWideStringList names;
  // Subkey names keep the case they were first created with.
  reg.GetKeyNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), u"MyApp");
  EXPECT_EQ(names.Strings(1), u"\u00C4rger");
  // KeyExists takes a path relative to the open key and matches it without regard to case.
  EXPECT_TRUE(reg.KeyExists(u"MYAPP\\sub"));
  ASSERT_TRUE(reg.OpenKey(u"MyApp", false));
  reg.GetValueNames(names);
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(reg.ReadString(u"vAlUe"), u"1");
  ASSERT_TRUE(reg.OpenKey(u"\\software\\\u00C4RGER", false));
  reg.GetValueNames(names);
  ASSERT_EQ(names.Count(), 1);
  // A value name keeps the case it was written with.
  EXPECT_EQ(names.Strings(0), u"VALUE");
}

TEST_F(RegistryTest, OpenKeyFollowsRelativeAndAbsolutePaths) {
  TRegistry reg;
  // No key is open before the first OpenKey.
  EXPECT_EQ(reg.CurrentKey(), 0u);
  ASSERT_TRUE(reg.OpenKey(u"A", true));
  EXPECT_EQ(reg.CurrentPath(), u"A");
  EXPECT_NE(reg.CurrentKey(), 0u);
  // A relative path is appended to the open one, and a trailing backslash stays in CurrentPath as
  // given.
  ASSERT_TRUE(reg.OpenKey(u"B\\", true));
  EXPECT_EQ(reg.CurrentPath(), u"A\\B\\");
  reg.WriteInteger(u"x", 1);
  // An absolute path replaces the current path instead of appending to it.
  ASSERT_TRUE(reg.OpenKey(u"\\C", true));
  EXPECT_EQ(reg.CurrentPath(), u"C");
  EXPECT_TRUE(reg.KeyExists(u"\\A\\B"));
  EXPECT_FALSE(reg.KeyExists(u"B"));  // relative to C now

  EXPECT_FALSE(reg.OpenKey(u"\\Missing", false));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg.CurrentPath(), u"C");  // a failed open keeps the open key

  // With no key open, reads fail quietly: false or empty, with ERROR_INVALID_HANDLE. Writes throw
  // instead.
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentKey(), 0u);
  EXPECT_EQ(reg.CurrentPath(), u"");
  EXPECT_FALSE(reg.ValueExists(u"x"));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_INVALID_HANDLE);
  EXPECT_EQ(reg.ReadString(u"x"), u"");
  EXPECT_THROW(reg.WriteString(u"x", u"y"), ERegistryException);

  // An empty key opens the root itself.
  ASSERT_TRUE(reg.OpenKey(u"", false));
  EXPECT_EQ(reg.CurrentPath(), u"");
  // The root has subkeys because A and C were made above.
  EXPECT_TRUE(reg.HasSubKeys());

  // With a leading backslash the path is taken from the root.
  EXPECT_TRUE(reg.CreateKey(u"\\D\\E"));
  EXPECT_EQ(reg.CurrentPath(), u"");  // CreateKey leaves the open key alone
  EXPECT_TRUE(reg.KeyExists(u"D\\E"));
}

TEST_F(RegistryTest, BadKeyNamesAreRefused) {
  TRegistry reg;
  struct Case {
    std::u16string key;
    unsigned code;
  };
  // A doubled backslash (an empty part), a newline and a NUL are bad key names. A 256-character
  // name gets a different code, while 255 characters is accepted below.
  const Case cases[] = {
      {u"a\\\\b", rtl::ERROR_BADKEY},
      {u"a\nb", rtl::ERROR_BADKEY},
      {std::u16string(1, u'\0'), rtl::ERROR_BADKEY},
      {std::u16string(256, u'k'), rtl::ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(reg.OpenKey(c.key, true));
    EXPECT_EQ(reg.LastError(), c.code);
    // Where OpenKey returns false, CreateKey throws.
    EXPECT_THROW(reg.CreateKey(c.key), ERegistryException);
  }
  try {
    reg.CreateKey(u"a\\\\b");
  } catch (const ERegistryException& e) {
    // The message holds the key exactly as it was passed.
    EXPECT_EQ(e.MessageUtf8(), "Failed to create key a\\\\b");
  }
  ASSERT_TRUE(reg.OpenKey(std::u16string(255, u'k'), true));
  // A value name the text form cannot hold is refused, not mangled.
  EXPECT_THROW(reg.WriteString(u"two\nlines", u"v"), ERegistryException);
  // The refusal also sets ERROR_INVALID_PARAMETER, and no value is stored.
  EXPECT_EQ(reg.LastError(), rtl::ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(reg.ValueExists(u"two\nlines"));
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeSubtree) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"A\\B\\C", true));
  reg.WriteString(u"v", u"1");
  ASSERT_TRUE(reg.OpenKey(u"\\A\\Keep", true));
  // reg keeps A\B open while a second object deletes it.
  ASSERT_TRUE(reg.OpenKey(u"\\A\\B", false));

  TRegistry other;
  // Deletion matches without regard to case and takes the whole subtree under B, while its sibling
  // Keep stays.
  EXPECT_TRUE(other.DeleteKey(u"A\\b"));
  EXPECT_FALSE(other.KeyExists(u"A\\B\\C"));
  EXPECT_TRUE(other.KeyExists(u"A\\Keep"));
  // Deleting a key that is gone fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(other.DeleteKey(u"A\\B"));
  EXPECT_EQ(other.LastError(), rtl::ERROR_FILE_NOT_FOUND);
  // The empty path names the root.
  EXPECT_FALSE(other.DeleteKey(u""));  // the root itself cannot go

  // The first object's open key is gone.
  EXPECT_FALSE(reg.ValueExists(u"v"));
  // The deleted open key answers reads, writes and opens with ERROR_KEY_DELETED instead of being
  // made again.
  EXPECT_EQ(reg.LastError(), rtl::ERROR_KEY_DELETED);
  EXPECT_THROW(reg.WriteString(u"v", u"2"), ERegistryException);
  EXPECT_EQ(reg.LastError(), rtl::ERROR_KEY_DELETED);
  EXPECT_FALSE(reg.OpenKey(u"New", true));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, ValueNamesKeepOrderAndDeleteValueRemovesOne) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"V", true));
  reg.WriteString(u"b", u"1");
  reg.WriteString(u"a", u"2");
  reg.WriteString(u"", u"3");
  reg.WriteString(u"B", u"4");  // replaces "b" in place
  rtl::TWideStringList names;
  reg.GetValueNames(names);
  // Names come back in the order first written, not sorted.
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Strings(0), u"b");
  EXPECT_EQ(names.Strings(1), u"a");
  EXPECT_EQ(names.Strings(2), u"");
  EXPECT_EQ(reg.ReadString(u"b"), u"4");
  // DeleteValue matches the name without regard to case.
  EXPECT_TRUE(reg.DeleteValue(u"A"));
  EXPECT_FALSE(reg.ValueExists(u"a"));
  EXPECT_FALSE(reg.DeleteValue(u"a"));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(reg.HasSubKeys());
}

TEST_F(RegistryTest, ReadOnlyHandlesRefuseWrites) {
  TRegistry writer;
  ASSERT_TRUE(writer.OpenKey(u"R", true));
  writer.WriteString(u"x", u"1");

  TRegistry reg;
  // A read-only handle can read values.
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"R"));
  EXPECT_EQ(reg.ReadString(u"x"), u"1");
  try {
    reg.WriteString(u"x", u"2");
    ADD_FAILURE() << "written";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.MessageUtf8(), "Failed to set data for 'x'");
  }
  EXPECT_EQ(reg.LastError(), rtl::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(reg.DeleteValue(u"x"));
  EXPECT_FALSE(reg.OpenKey(u"Sub", true));  // no right to make subkeys here
  EXPECT_EQ(reg.LastError(), rtl::ERROR_ACCESS_DENIED);
  // The refused write left the stored value untouched.
  EXPECT_EQ(writer.ReadString(u"x"), u"1");

  // The constructor argument is the access mask. KEY_SET_VALUE alone lacks the query right, so
  // even ValueExists is refused.
  TRegistry noQuery(KEY_SET_VALUE);
  ASSERT_TRUE(noQuery.OpenKey(u"R", false));
  EXPECT_FALSE(noQuery.ValueExists(u"x"));
  EXPECT_EQ(noQuery.LastError(), rtl::ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, MachineRootIsReadOnlyForTheProduct) {
  // Only Installer rights may write to HKEY_LOCAL_MACHINE. Default rights may read it.
  TRegistry installer(KEY_ALL_ACCESS, RegistryRights::Installer);
  installer.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(installer.OpenKey(u"SOFTWARE\\Corvanta", true));
  installer.WriteInteger(u"ProfilesCount", 1);
  // Snapshot used at the end to show that none of the refusals changed the file.
  const std::string before = Read(HivePath("HKEY_LOCAL_MACHINE"));

  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKey(u"SOFTWARE\\Corvanta", false));  // all access asked
  EXPECT_EQ(reg.LastError(), rtl::ERROR_ACCESS_DENIED);
  EXPECT_FALSE(reg.OpenKey(u"SOFTWARE\\New", true));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_ACCESS_DENIED);
  EXPECT_THROW(reg.CreateKey(u"SOFTWARE\\New"), ERegistryException);
  EXPECT_FALSE(reg.DeleteKey(u"SOFTWARE\\Corvanta"));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(reg.KeyExists(u"SOFTWARE\\Corvanta"));

  // A read-only open works for the product.
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"SOFTWARE\\Corvanta"));
  EXPECT_EQ(reg.ReadInteger(u"ProfilesCount"), 1);
  EXPECT_THROW(reg.WriteInteger(u"ProfilesCount", 2), ERegistryException);
  EXPECT_EQ(reg.LastError(), rtl::ERROR_ACCESS_DENIED);

  // Read rights only: an existing key opens even when asked to create.
  TRegistry reader(KEY_READ);
  reader.SetRootKey(HKEY_LOCAL_MACHINE);
  // An existing key opens even though create was asked, since nothing has to be made. A missing
  // key would have to be made and is refused.
  EXPECT_TRUE(reader.OpenKey(u"SOFTWARE\\Corvanta", true));
  EXPECT_FALSE(reader.OpenKey(u"\\SOFTWARE\\Other", true));
  EXPECT_EQ(reader.LastError(), rtl::ERROR_ACCESS_DENIED);

  // A direct Update of this hive is refused too, and the file keeps its bytes.
  EXPECT_EQ(RegistryHive(HKEY_LOCAL_MACHINE).Update([](RegKeyNode&, bool& changed) {
    changed = true;
    return rtl::ERROR_SUCCESS;
  }), rtl::ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read(HivePath("HKEY_LOCAL_MACHINE")), before);
}

TEST_F(RegistryTest, EachRootIsItsOwnFileWithALockBesideIt) {
  const std::pair<HKEY, const char*> roots[] = {
      {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
      {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
      {HKEY_USERS, "HKEY_USERS"},
      {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
  };
  // Writes one value under each of the four roots.
  for (const auto& [root, name] : roots) {
    TRegistry reg;
    reg.SetRootKey(root);
    ASSERT_TRUE(reg.OpenKey(u"K", true));
    reg.WriteString(u"root", rtl::Utf8ToUtf16(name));
  }
  for (const auto& [root, name] : roots) {
    SCOPED_TRACE(name);
    std::string bytes = Read(HivePath(name));
    // Expected start: bytes FF FE, then the header line with each character followed by a zero
    // byte. rfind(header, 0) == 0 tests for a prefix.
    std::string header = "\xFF\xFE";
    for (char c : std::string("Windows Registry Editor Version 5.00\r\n")) header += std::string{c, '\0'};
    EXPECT_EQ(bytes.rfind(header, 0), 0u);
    // Each hive has a lock file beside it.
    EXPECT_TRUE(fs::exists(dir_ + "/" + name + ".lock"));
    TRegistry reg;
    reg.SetRootKey(root);
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"K"));
    EXPECT_EQ(reg.ReadString(u"root"), rtl::Utf8ToUtf16(name));
  }
  // The registry folder is made with mode 0700.
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the hives and their locks: no temporary file is left.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string ext = e.path().extension().string();
    EXPECT_TRUE(ext == ".reg" || ext == ".lock") << e.path();
    ++files;
  }
  // Four hives and four locks. A leftover temporary file would break either the extension check or
  // this count.
  EXPECT_EQ(files, 8);

  TRegistry bad;
  // A root value outside the accepted set makes OpenKey fail with ERROR_INVALID_HANDLE.
  bad.SetRootKey(0x80000004u);
  EXPECT_FALSE(bad.OpenKey(u"K", true));
  EXPECT_EQ(bad.LastError(), rtl::ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, RootKeyChangeClosesTheOpenKey) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"K", true));
  HKEY open = reg.CurrentKey();
  // Setting the root already in use keeps the open key. A different root closes it.
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_EQ(reg.CurrentKey(), open);
  reg.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_EQ(reg.CurrentKey(), 0u);
  EXPECT_EQ(reg.CurrentPath(), u"");
}

TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesKeepEveryValue) {
  constexpr int kPerProcess = 150;
  pid_t pids[2];
  // Two children write 150 distinct names each into one key at the same time. Code 2 means the
  // open failed, 3 means something threw. The final count and reads show no write lost another's.
  for (int p = 0; p < 2; ++p) {
    pids[p] = ::fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      int rc = 0;
      try {
        TRegistry reg;
        if (!reg.OpenKey(u"Software\\Shared", true)) rc = 2;
        for (int i = 0; i < kPerProcess && rc == 0; ++i)
          reg.WriteInteger(rtl::Utf8ToUtf16("p" + std::to_string(p) + "_" + std::to_string(i)), i);
      } catch (...) {
        rc = 3;
      }
      ::_exit(rc);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"Software\\Shared"));
  rtl::TWideStringList names;
  reg.GetValueNames(names);
  // 2 * 150 = 300 names when nothing was lost.
  EXPECT_EQ(names.Count(), 2 * kPerProcess);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kPerProcess; ++i)
      EXPECT_EQ(reg.ReadInteger(rtl::Utf8ToUtf16("p" + std::to_string(p) + "_" + std::to_string(i))), i);
}

TEST_F(RegistryTest, AHiveReplacedBehindTheReaderIsReadAgain) {
  // Each round replaces the file with one of the same size within the same
  // moment, as another process would; a reader must never keep the old tree.
  fs::create_directories(dir_);
  // Builds a UTF-8 hive with one dword. %08x pads every value to eight digits, so rounds 0 to 19
  // give files of one length, for example "v"=dword:00000005 for round 5.
  auto hive = [](int value) {
    char line[64];
    std::snprintf(line, sizeof line, "\"v\"=dword:%08x\n", value);
    return std::string("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n") + line;
  };
  TRegistry reg;
  for (int round = 0; round < 20; ++round) {
    rtl::WriteFileAtomic(HivePath("HKEY_CURRENT_USER"), hive(round));
    ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\K"));
    EXPECT_EQ(reg.ReadInteger(u"v"), round);
    // The key is closed each round, so the next open reads the newly written file.
    reg.CloseKey();
  }
  // Writes through the registry and a removed file are seen as well.
  ASSERT_TRUE(reg.OpenKey(u"\\K", false));
  reg.WriteInteger(u"v", 99);
  // Fresh objects see the key after the write, and a removed hive then reads as empty.
  EXPECT_EQ(TRegistry().KeyExists(u"K"), true);
  EXPECT_EQ(reg.ReadInteger(u"v"), 99);
  fs::remove(HivePath("HKEY_CURRENT_USER"));
  EXPECT_FALSE(TRegistry().KeyExists(u"K"));
}

TEST_F(RegistryTest, DamagedHiveGivesAClearErrorAndIsNeverWrittenOver) {
  fs::create_directories(dir_);
  // The third line holds a byte "zz" that is not hex.
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software]\n"
      "\"x\"=hex:01,zz\n";
  rtl::WriteFileAtomic(HivePath("HKEY_CURRENT_USER"), damaged);
  TRegistry reg;
  try {
    // The message names the hive path, the line and the bad token.
    reg.OpenKey(u"Software", false);
    ADD_FAILURE() << "read";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.MessageUtf8(), "Registry hive \"" + HivePath("HKEY_CURRENT_USER") +
                                   "\" is damaged (line 3): bad byte \"zz\" in a byte list");
  }
  // Creating keys and KeyExists also throw rather than treating the damaged hive as empty.
  EXPECT_THROW(reg.OpenKey(u"Software\\New", true), ERegistryException);
  EXPECT_THROW(reg.KeyExists(u"Software"), ERegistryException);
  // Nothing was written over the damaged file.
  EXPECT_EQ(Read(HivePath("HKEY_CURRENT_USER")), damaged);
  // The lock was given back: another root is not held up, and this one works
  // again once the file is mended.
  rtl::WriteFileAtomic(HivePath("HKEY_CURRENT_USER"), "Windows Registry Editor Version 5.00\n");
  // The same object works again once the file is mended, so the failed calls left no lock held.
  EXPECT_TRUE(reg.OpenKey(u"Software\\New", true));
}

TEST_F(RegistryTest, AHandWrittenUtf8ExportIsReadAndKeptWhenWritten) {
  fs::create_directories(dir_);
  // A hand-written UTF-8 export with no byte order mark, holding a multi-string as hex(7).
  rtl::WriteFileAtomic(HivePath("HKEY_CURRENT_USER"),
                       "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_CURRENT_USER\\Software\\Corvanta\\TaskVars\\123]\n"
                       "\"Name\"=\"J\u00FCrgen\"\n"
                       "\"Multi\"=hex(7):61,00,00,00,00,00\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Corvanta\\TaskVars\\123", false));
  EXPECT_EQ(reg.ReadString(u"Name"), u"J\u00FCrgen");
  // Writing makes the hive be written back in full.
  reg.WriteString(u"Other", u"1");
  TRegistry again;
  ASSERT_TRUE(again.OpenKeyReadOnly(u"Software\\Corvanta\\TaskVars\\123"));
  EXPECT_EQ(again.ReadString(u"Name"), u"J\u00FCrgen");
  char m[6];
  // The hex(7) data survives the rewrite as its 6 bytes.
  EXPECT_EQ(again.ReadBinaryData(u"Multi", m, sizeof m), 6);
  // The rewritten file starts with FF FE even though it was read as UTF-8.
  EXPECT_EQ(Read(HivePath("HKEY_CURRENT_USER")).substr(0, 2), "\xFF\xFE");
}

TEST_F(RegistryTest, NoFolderReadsAsEmptyAndIsNotMade) {
  TRegistry reg;
  // With no registry folder, reads find nothing and the folder is not made.
  EXPECT_FALSE(reg.KeyExists(u"Software"));
  EXPECT_FALSE(reg.OpenKey(u"Software", false));
  EXPECT_FALSE(fs::exists(dir_));
}

TEST(RegistryFolder, ComesFromTheEnvironment) {
  struct Case {
    const char* registryDir;
    const char* configHome;
    const char* home;
    std::string expected;
  };
  // CORVANTA_REGISTRY_DIR wins, with a trailing slash dropped. An empty value counts as unset.
  // XDG_CONFIG_HOME is used only when absolute, plus "corvanta/registry". Otherwise HOME plus
  // "/.config/corvanta/registry". For example "/c/" gives "/c/corvanta/registry".
  const Case cases[] = {
      {"/r/dir/", "/c", "/h", "/r/dir"},
      {"", "/c/", "/h", "/c/corvanta/registry"},
      {nullptr, "/c", "/h", "/c/corvanta/registry"},
      {nullptr, "relative", "/h", "/h/.config/corvanta/registry"},
      {nullptr, nullptr, "/h/", "/h/.config/corvanta/registry"},
  };
  for (const auto& c : cases) {
    // Each ScopedEnv lasts for one loop iteration, so every case starts from the values it lists.
    ScopedEnv a("CORVANTA_REGISTRY_DIR", c.registryDir);
    ScopedEnv b("XDG_CONFIG_HOME", c.configHome);
    ScopedEnv h("HOME", c.home);
    EXPECT_EQ(RegistryFolder(), c.expected);
  }
}

// The registry error codes map to their system message texts.
TEST(RegistryErrors, RegistryCodesHaveTheirTexts) {
  EXPECT_EQ(rtl::SysErrorMessage(rtl::ERROR_KEY_DELETED),
            "Illegal operation attempted on a registry key that has been marked for deletion.");
  EXPECT_EQ(rtl::SysErrorMessage(rtl::ERROR_BADKEY), "The configuration registry key is invalid.");
  EXPECT_EQ(rtl::SysErrorMessage(rtl::ERROR_ACCESS_DENIED), "Access is denied.");
}

TEST_F(RegistryTest, MoveKeyCopiesTheTreeAndRefusesToMoveIntoItself) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"\\Software\\Old\\Sub", true));
  reg.WriteString(u"S", u"deep");
  ASSERT_TRUE(reg.OpenKey(u"\\Software\\Old", false));
  reg.WriteInteger(u"I", 7);
  ASSERT_TRUE(reg.OpenKey(u"\\Software", false));

  reg.MoveKey(u"Old", u"Copy", false);  // relative to the open key
  EXPECT_EQ(reg.LastError(), rtl::ERROR_SUCCESS);
  // With true the source is removed after the copy, and the missing New key on the way is made.
  reg.MoveKey(u"Old", u"New\\Place", true);
  EXPECT_FALSE(reg.KeyExists(u"Old"));
  TRegistry check;
  for (const char16_t* key : {u"\\Software\\Copy", u"\\Software\\New\\Place"}) {
    ASSERT_TRUE(check.OpenKeyReadOnly(key));
    EXPECT_EQ(check.ReadInteger(u"I"), 7);
    // Sub is opened relative to the key just opened.
    ASSERT_TRUE(check.OpenKeyReadOnly(u"Sub"));
    EXPECT_EQ(check.ReadString(u"S"), u"deep");
  }

  // A taken name, a missing source and a target inside the source change nothing.
  const std::string before = Read(HivePath("HKEY_CURRENT_USER"));
  // The target already exists, so nothing is copied. The file snapshot below checks this.
  reg.MoveKey(u"Copy", u"New\\Place", true);
  reg.MoveKey(u"Missing", u"Elsewhere", true);
  EXPECT_EQ(reg.LastError(), rtl::ERROR_FILE_NOT_FOUND);
  // "copy\Inner" lies inside Copy, since names match without regard to case, so the move is
  // refused with ERROR_INVALID_PARAMETER.
  reg.MoveKey(u"Copy", u"copy\\Inner", true);
  EXPECT_EQ(reg.LastError(), rtl::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Read(HivePath("HKEY_CURRENT_USER")), before);
}

TEST_F(RegistryTest, RenameValueKeepsTypeAndDataAndNeverOverwrites) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Rename", true));
  reg.WriteInteger(u"Old", 42);
  reg.WriteString(u"Taken", u"keep");
  reg.RenameValue(u"Old", u"New");
  EXPECT_FALSE(reg.ValueExists(u"Old"));
  EXPECT_EQ(reg.GetDataType(u"New"), rdInteger);
  EXPECT_EQ(reg.ReadInteger(u"New"), 42);
  // Renaming onto a taken name does nothing, and both values stay as they were.
  reg.RenameValue(u"New", u"Taken");
  EXPECT_EQ(reg.ReadInteger(u"New"), 42);
  EXPECT_EQ(reg.ReadString(u"Taken"), u"keep");
  // Renaming a missing value neither throws nor makes the target.
  reg.RenameValue(u"Missing", u"Other");
  EXPECT_FALSE(reg.ValueExists(u"Other"));
}

TEST_F(RegistryTest, CurrencyIsEightBinaryBytes) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Money", true));
  // The value is kept as 8 binary bytes. ReadCurrency refuses an integer value and a missing one.
  reg.WriteCurrency(u"C", -123456789012345);
  EXPECT_EQ(reg.GetDataType(u"C"), rdBinary);
  EXPECT_EQ(reg.GetDataSize(u"C"), 8);
  EXPECT_EQ(reg.ReadCurrency(u"C"), -123456789012345);
  reg.WriteInteger(u"I", 1);
  EXPECT_THROW(reg.ReadCurrency(u"I"), ERegistryException);
  EXPECT_THROW(reg.ReadCurrency(u"Missing"), ERegistryException);
}

TEST_F(RegistryTest, HiveFileOperationsNeedAPrivilegeAndOnlyTheLocalRegistryConnects) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Hive", true));
  const std::string file = root_ + "/saved.hiv";
  // SaveKey is refused with ERROR_PRIVILEGE_NOT_HELD and writes no file. The other hive file
  // operations fail the same way.
  EXPECT_FALSE(reg.SaveKey(u"", rtl::Utf8ToUtf16(file)));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(reg.RestoreKey(u"", rtl::Utf8ToUtf16(file)));
  EXPECT_FALSE(reg.LoadKey(u"Loaded", rtl::Utf8ToUtf16(file)));
  EXPECT_FALSE(reg.UnLoadKey(u"Loaded"));
  EXPECT_FALSE(reg.ReplaceKey(u"", rtl::Utf8ToUtf16(file), u""));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_PRIVILEGE_NOT_HELD);

  // The size passed is one less than the buffer, so a name cut short still ends in the zero
  // already there.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  // An empty name and "\\" plus this host's name connect. Any other host fails with
  // ERROR_BAD_NETPATH, and the open key still works afterwards.
  EXPECT_TRUE(reg.RegistryConnect(u""));
  EXPECT_TRUE(reg.RegistryConnect(u"\\\\" + rtl::Utf8ToUtf16(host)));
  EXPECT_FALSE(reg.RegistryConnect(u"\\\\no-such-host.invalid"));
  EXPECT_EQ(reg.LastError(), rtl::ERROR_BAD_NETPATH);
  EXPECT_TRUE(reg.KeyExists(u"\\Software\\Hive"));
}
