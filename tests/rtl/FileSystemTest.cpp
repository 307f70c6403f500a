// Check: a temporary name beside a file fits in one folder entry whatever
// the file's name, keeps the folder, and is cut between whole characters;
// a name reaches the system as the bytes it was read as, and a name that
// would reach another file (a NUL in it) is refused by every routine that
// hands a name to the system, which leaves the file it would have cut to
// untouched.
#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/Streams.h"
#include "rtl/Text.h"

#include "TempDirTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

TEST(FileSystem, TempNameBesideFitsAndCutsBetweenCharacters) {
  const std::string suffix = ".~tmpXXXXXX";  // 11 bytes
  const size_t room = NAME_MAX - suffix.size();
  std::string e = "x";  // then U+00E9 up to 255 bytes: the room's end splits one
  while (e.size() < NAME_MAX) e += "\xc3\xa9";
  std::string euro;  // three-byte characters, one split by the room
  while (euro.size() < NAME_MAX) euro += "\xe2\x82\xac";
  struct Case {
    const char* what;
    std::string path, want;
  } cases[] = {
      {"a short name in a folder", "/tmp/dir/a.txt", "/tmp/dir/a.txt" + suffix},
      {"a name alone", "a.txt", "a.txt" + suffix},
      {"a name of the full length", "/d/" + std::string(NAME_MAX, 'n'), "/d/" + std::string(room, 'n') + suffix},
      {"a name that just fits", std::string(room, 'n'), std::string(room, 'n') + suffix},
      {"a long folder is kept whole", std::string(300, 'f') + "/x", std::string(300, 'f') + "/x" + suffix},
      {"two-byte characters", "/d/" + e, "/d/" + e.substr(0, room - 1) + suffix},
      {"three-byte characters", euro, euro.substr(0, room - room % 3) + suffix},
      {"bytes that are no UTF-8", std::string(NAME_MAX, '\x80'), std::string(room - 3, '\x80') + suffix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got = rtl::TempNameBeside(c.path, suffix);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size() - (got.rfind('/') + 1), size_t(NAME_MAX));
  }
  // A suffix longer than an entry leaves nothing of the name to cut.
  EXPECT_EQ(rtl::TempNameBeside("/d/name", std::string(NAME_MAX + 1, 's')), "/d/" + std::string(NAME_MAX + 1, 's'));
}

TEST(FileSystem, ToSysPathKeepsTheBytesOfANameReadFromTheDisk) {
  const std::string bytes = "/d/caf\xe9 \xc3\xa9t\xc3";  // Latin-1, then UTF-8, then a cut character
  const std::u16string read = rtl::FileNameToUtf16(bytes);
  std::string sys;
  ASSERT_TRUE(rtl::ToSysPath(read, sys));
  EXPECT_EQ(sys, bytes);
  ASSERT_TRUE(rtl::ToSysPath(u"/d/\u00e9\U0001F600.txt", sys));
  EXPECT_EQ(sys, "/d/\xc3\xa9\xf0\x9f\x98\x80.txt");
  // A lone surrogate that stands for no byte names no file.
  rtl::SetLastError(0);
  EXPECT_FALSE(rtl::ToSysPath(std::u16string(u"/d/a") + char16_t(0xD800), sys));
  EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_INVALID_NAME);
}

namespace {
struct NulNames : TempDirTest {
  std::string Content(const std::string& name) const { return rtl::ReadFileBytes(Path(name)); }
  size_t Entries() const { return size_t(std::distance(std::filesystem::directory_iterator(dir_), {})); }
};
}  // namespace

TEST_F(NulNames, EveryEntryPointRefusesANameWithANul) {
  const std::string cut = Path("a.txt");
  const std::string named = cut + std::string(1, '\0') + ".other";
  const std::u16string wide = rtl::Utf8ToUtf16(named);
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"ToSysPath",
       [&] {
         std::string sys = "left";
         if (rtl::ToSysPath(wide, sys)) throw std::runtime_error("accepted as " + sys);
         throw rtl::EOSError(rtl::SysErrorMessage(rtl::GetLastError()), rtl::GetLastError());
       }},
      {"SysPathOrRaise", [&] { (void)rtl::SysPathOrRaise(wide); }},
      {"AtomicFileWriter",
       [&] {
         rtl::AtomicFileWriter w(named);
         w.Write("new");
         w.Commit();
       }},
      {"WriteFileAtomic", [&] { rtl::WriteFileAtomic(named, "new"); }},
      {"WriteFileAtomic with a mode", [&] { rtl::WriteFileAtomic(named, "new", 0600); }},
      {"TFileStream to create", [&] { rtl::TFileStream f(named, rtl::fmCreate); }},
      {"TFileStream to write", [&] { rtl::TFileStream f(named, rtl::fmOpenWrite); }},
      {"TFileStream to read", [&] { rtl::TFileStream f(named, rtl::fmOpenRead); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rtl::WriteFileAtomic(cut, "old");
    rtl::SetLastError(0);
    try {
      c.call();
      ADD_FAILURE() << "the name was taken";
    } catch (const rtl::Exception& e) {
      EXPECT_NE(e.MessageUtf8().find(rtl::SysErrorMessage(rtl::ERROR_INVALID_NAME)), std::string::npos)
          << e.MessageUtf8();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(rtl::GetLastError(), rtl::ERROR_INVALID_NAME);
    EXPECT_EQ(Content("a.txt"), "old");
    EXPECT_EQ(Entries(), 1u);  // no temporary file either
  }
}
