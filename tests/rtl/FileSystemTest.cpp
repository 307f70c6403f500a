// Check: a temporary name beside a file fits in one folder entry whatever
// the file's name, keeps the folder, and is cut between whole characters.
#include "rtl/FileSystem.h"

#include <gtest/gtest.h>

#include <climits>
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
