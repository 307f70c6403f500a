// Check: streams read short at the end and raise on short buffers, seek from every origin, and file streams honour open modes and emulated share modes without damaging a file they refuse.
#include "rtl/Streams.h"

#include "rtl/AtomicFile.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"

#include <gtest/gtest.h>

#include "TempDirTest.h"

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace rtl;

namespace {

using TempDir = TempDirTest;

// Sizes the buffer from what lies between the position and the end, then reads exactly that with
// ReadBuffer, so a stream that yields fewer bytes raises EReadError instead of returning a short
// string; at the end it reads nothing and returns an empty string.
std::string ReadAll(TStream& s) {
  std::string out(size_t(s.Size() - s.Position()), '\0');
  s.ReadBuffer(out.data(), int64_t(out.size()));
  return out;
}

// ---- memory streams ----------------------------------------------------------

TEST(MemoryStream, ReadPastTheEndIsShortAndReadBufferRaises) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  m.SetPosition(4);
  char buf[10] = {};
  // From position 4 of six bytes, Read asks for 10 but gets only the two left and moves to 6; a
  // second Read at the end returns 0 without moving.
  EXPECT_EQ(m.Read(buf, 10), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(m.Read(buf, 10), 0);
  EXPECT_EQ(m.Position(), 6);

  m.SetPosition(3);
  try {
    // From position 3 only three bytes remain, so asking ReadBuffer for four raises rather than
    // reading short.
    m.ReadBuffer(buf, 4);
    FAIL() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(MemoryStream, SeekFromEveryOrigin) {
  TMemoryStream m;
  m.WriteBuffer("0123456789", 10);
  struct Case {
    int64_t start, offset;
    TSeekOrigin origin;
    int64_t expected;
  };
  // In this 10-byte stream at 5: current+2 is 7, end-3 is 7, end+4 is 14; current-6 and end-11
  // both land below zero, so Seek returns -1 and the position is expected to stay at its start.
  const Case cases[] = {
      {5, 2, soFromBeginning, 2}, {5, 2, soFromCurrent, 7},   {5, -2, soFromCurrent, 3},
      {5, -3, soFromEnd, 7},      {5, 0, soFromEnd, 10},      {5, 4, soFromEnd, 14},  // past the end is allowed
      {5, -6, soFromCurrent, -1}, {5, -11, soFromEnd, -1},                            // before the start is refused
  };
  for (const auto& c : cases) {
    m.SetPosition(c.start);
    EXPECT_EQ(m.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
    EXPECT_EQ(m.Position(), c.expected < 0 ? c.start : c.expected);
  }
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
  TMemoryStream m;
  m.WriteBuffer("ab", 2);
  // Three past the end of two bytes is position 5; writing there grows the stream to 6 and the
  // three bytes skipped read as zeros.
  m.Seek(3, soFromEnd);
  m.WriteBuffer("z", 1);
  ASSERT_EQ(m.Size(), 6);
  EXPECT_EQ(std::string(m.Memory(), 6), std::string("ab\0\0\0z", 6));
}

TEST(MemoryStream, SetSizeTruncatesAndPullsThePositionBack) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  // Shrinking to 3 while at 6 pulls the position back to the new end; growing to 10 later keeps
  // position 1 and zero-fills the new bytes.
  m.SetSize(3);
  EXPECT_EQ(m.Position(), 3);
  EXPECT_EQ(m.Size(), 3);
  m.SetPosition(1);
  m.SetSize(10);
  EXPECT_EQ(m.Position(), 1);
  EXPECT_EQ(std::string(m.Memory(), 10), std::string("abc\0\0\0\0\0\0\0", 10));
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, CopyFromWithCountZeroCopiesTheWholeSource) {
  TStringStream src("hello world");
  src.SetPosition(6);
  TMemoryStream dst;
  dst.WriteBuffer(">", 1);
  // Count 0 copies all eleven bytes of the source, not the five after position 6, and appends them
  // after the '>' already written; it returns the number copied.
  EXPECT_EQ(dst.CopyFrom(src, 0), 11);
  EXPECT_EQ(std::string(dst.Memory(), size_t(dst.Size())), ">hello world");

  src.SetPosition(6);
  TMemoryStream part;
  // A positive count copies from the source's current position: from 6, three bytes give "wor".
  EXPECT_EQ(part.CopyFrom(src, 3), 3);
  EXPECT_EQ(std::string(part.Memory(), 3), "wor");
  // Asking for more than is left raises and says so.
  src.SetPosition(8);
  EXPECT_THROW(part.CopyFrom(src, 5), EReadError);
}

TEST(StringStream, DataStringFollowsWrites) {
  // A stream built from a string holds it as content and starts at 0, so the write after seeking
  // to the end appends.
  TStringStream s("abc");
  EXPECT_EQ(s.Position(), 0);
  s.Seek(0, soFromEnd);
  s.WriteBuffer("de", 2);
  EXPECT_EQ(s.DataString(), "abcde");
  s.SetPosition(1);
  EXPECT_EQ(ReadAll(s), "bcde");
}

// ---- memory streams and files -------------------------------------------------

using MemoryStreamFile = TempDir;

TEST_F(MemoryStreamFile, SaveAndLoadRoundTripAndAFailedLoadChangesNothing) {
  TMemoryStream m;
  std::string bytes("bin\0ary\xff", 8);
  m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  m.SaveToFile(Path("m.bin"));
  EXPECT_EQ(ReadFileBytes(Path("m.bin")), bytes);

  TMemoryStream n;
  n.WriteBuffer("old", 3);
  // The load that cannot open its file raises before changing the stream, so its three old bytes
  // remain.
  EXPECT_THROW(n.LoadFromFile(Path("missing.bin")), EFOpenError);
  EXPECT_EQ(std::string(n.Memory(), size_t(n.Size())), "old");
  n.LoadFromFile(Path("m.bin"));
  // A load that succeeds replaces the content and rewinds to 0.
  EXPECT_EQ(n.Position(), 0);
  EXPECT_EQ(std::string(n.Memory(), size_t(n.Size())), bytes);

  TStringStream out;
  n.SaveToStream(out);
  EXPECT_EQ(out.DataString(), bytes);
}

// ---- file streams -------------------------------------------------------------

using FileStream = TempDir;

TEST_F(FileStream, CreateWriteReopenReadSeek) {
  {
    // An fmCreate stream reads too: after writing ten bytes, four back from the end is 6, and the
    // byte read there is '6'.
    TFileStream f(Path("a.txt"), fmCreate);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    EXPECT_EQ(f.Seek(-4, soFromEnd), 6);
    char c;
    f.ReadBuffer(&c, 1);
    EXPECT_EQ(c, '6');
  }
  TFileStream f(Path("a.txt"), fmOpenRead);
  EXPECT_EQ(f.Seek(3, soFromBeginning), 3);
  EXPECT_EQ(f.Seek(2, soFromCurrent), 5);
  EXPECT_EQ(ReadAll(f), "56789");
  char buf[4];
  // At the end Read returns 0 while ReadBuffer raises, and a seek before the start returns -1.
  EXPECT_EQ(f.Read(buf, 4), 0);
  EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
  EXPECT_EQ(f.Seek(-1, soFromBeginning), -1);
  EXPECT_EQ(f.FileName(), Path("a.txt"));
}

TEST_F(FileStream, CreateEmptiesAnExistingFileAndSetSizeMovesThePosition) {
  WriteFileAtomic(Path("b.txt"), "long old content");
  // fmCreate empties the existing 16-byte file; SetSize(2) while at 6 then pulls the position back
  // to 2.
  TFileStream f(Path("b.txt"), fmCreate);
  EXPECT_EQ(f.Size(), 0);
  f.WriteBuffer("abcdef", 6);
  f.SetSize(2);
  EXPECT_EQ(f.Position(), 2);
  EXPECT_EQ(f.Size(), 2);
}

TEST_F(FileStream, ReadOnlyStreamRefusesWrites) {
  WriteFileAtomic(Path("r.txt"), "data");
  TFileStream f(Path("r.txt"), fmOpenRead);
  // On a read-only stream Write does not raise: it returns 0 and sets the last error; only
  // WriteBuffer raises, and the file keeps its bytes.
  EXPECT_EQ(f.Write("x", 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  try {
    f.WriteBuffer("x", 1);
    FAIL() << "no exception";
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error");
  }
  EXPECT_EQ(ReadFileBytes(Path("r.txt")), "data");
}

TEST_F(FileStream, WriteOnlyOpenKeepsTheRestOfTheFile) {
  WriteFileAtomic(Path("w.txt"), "abcdef");
  {
    // fmOpenWrite does not truncate: the two bytes overwrite the first two and the other four
    // stay.
    TFileStream f(Path("w.txt"), fmOpenWrite);
    f.WriteBuffer("XY", 2);
  }
  EXPECT_EQ(ReadFileBytes(Path("w.txt")), "XYcdef");
}

TEST_F(FileStream, OpenErrorsCarryTheSystemTextAndCode) {
  struct Case {
    std::string path;
    unsigned mode;
    bool create;
    unsigned code;
  };
  fs::create_directories(dir_ / "sub");
  WriteFileAtomic(Path("plain"), "x");
  // A path through a regular file as if it were a folder gives path not found, as does any path
  // under a missing folder; only the fmCreate row expects the create message and EFCreateError.
  const Case cases[] = {
      {Path("missing.txt"), fmOpenRead, false, ERROR_FILE_NOT_FOUND},
      {Path("plain/inside.txt"), fmOpenRead, false, ERROR_PATH_NOT_FOUND},
      {Path("sub"), fmOpenRead, false, ERROR_ACCESS_DENIED},  // a folder
      {Path("nofolder/new.txt"), fmCreate, true, ERROR_PATH_NOT_FOUND},
      {Path("nofolder/old.txt"), fmOpenRead, false, ERROR_PATH_NOT_FOUND},
      {Path("plain"), 0x0003, false, ERROR_INVALID_PARAMETER},  // no such access value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared first so the check below proves the failed open itself set the case's code.
    SetLastError(0);
    try {
      TFileStream f(c.path, c.mode);
      ADD_FAILURE() << "opened";
    } catch (const EStreamError& e) {
      std::string expected = std::string(c.create ? "Cannot create file \"" : "Cannot open file \"") + c.path +
                             "\". " + SysErrorMessage(c.code);
      EXPECT_EQ(e.what(), expected);
      EXPECT_STREQ(e.ClassName(), c.create ? "EFCreateError" : "EFOpenError");
      EXPECT_EQ(GetLastError(), c.code);
    }
  }
}

// Each row: a stream already open with the first mode; can a second open
// with the second mode be had?
TEST_F(FileStream, ShareModesAdmitOrRefuseASecondOpen) {
  struct Case {
    unsigned held, asked;
    bool admitted;
  };
  // Exclusive and compat holders refuse any second open; a deny-write holder admits readers but
  // refuses a writer; a deny-none holder takes no lock, so even an exclusive second open is
  // admitted.
  const Case cases[] = {
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyWrite, true},  // flock cannot see the access
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareExclusive, false},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareExclusive, true},  // advisory: nothing held
      {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
  };
  WriteFileAtomic(Path("s.txt"), "shared");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.held << " then " << c.asked);
    // The holder lives for the whole row and is closed at the end of the loop body, so each row
    // starts with no lock held; the second stream, if admitted, is closed at once.
    TFileStream first(Path("s.txt"), c.held);
    bool admitted = true;
    try {
      TFileStream second(Path("s.txt"), c.asked);
    } catch (const EFOpenError& e) {
      admitted = false;
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Path("s.txt") + "\". " +
                                           SysErrorMessage(ERROR_SHARING_VIOLATION));
    }
    EXPECT_EQ(admitted, c.admitted);
  }
}

TEST_F(FileStream, ClosingReleasesTheShareLock) {
  WriteFileAtomic(Path("c.txt"), "x");
  { TFileStream first(Path("c.txt"), fmOpenRead | fmShareExclusive); }
  TFileStream again(Path("c.txt"), fmOpenRead | fmShareExclusive);
  EXPECT_EQ(again.Size(), 1);
}

TEST_F(FileStream, RefusedCreateLeavesTheFileIntact) {
  // The share check comes before the file is emptied: a create that is
  // refused must not have truncated the other holder's file.
  WriteFileAtomic(Path("keep.txt"), "precious");
  TFileStream holder(Path("keep.txt"), fmOpenRead | fmShareDenyWrite);
  try {
    // The holder's deny-write refuses this create with a sharing violation, reported through
    // EFCreateError and the create message.
    TFileStream f(Path("keep.txt"), fmCreate);
    FAIL() << "created";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + Path("keep.txt") + "\". " + SysErrorMessage(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(ReadFileBytes(Path("keep.txt")), "precious");
}

}  // namespace
