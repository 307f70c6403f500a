// Byte streams with the class library's behaviour: TStream (abstract),
// TMemoryStream, TFileStream and TStringStream.
//
// Sharing. Windows refuses to open a file whose other holders' share modes
// exclude the access asked for; TFileStream emulates that with flock on the
// file itself:
//   fmShareExclusive, fmShareCompat, fmShareDenyRead  hold LOCK_EX
//   fmShareDenyWrite                                 holds LOCK_SH
//   fmShareDenyNone                                  holds no lock, but first
//     probes: a writer must be able to take LOCK_EX (nobody denies writing),
//     a reader LOCK_SH (nobody holds the file exclusively)
// and a conflict fails the open with ERROR_SHARING_VIOLATION. flock is
// advisory: it binds only programs that take these locks (all of ours do
// through this class), not other programs. Two limits of two lock kinds: an
// open for deny-write is still granted while a deny-none writer has the file
// open, and deny-read is as strict as exclusive.
#pragma once

#include "rtl/UniqueFd.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

enum TSeekOrigin : int {
  soFromBeginning = 0,
  soFromCurrent = 1,
  soFromEnd = 2,
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads or writes up to count bytes at the position and moves it; returns
  // the bytes moved (fewer at the end of the data, 0 on failure).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Returns the new position, or -1 when the stream cannot move there.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position();
  void SetPosition(int64_t position);
  virtual int64_t Size();
  virtual void SetSize(int64_t size) = 0;

  // Exactly count bytes or EReadError "Stream read error" / EWriteError
  // "Stream write error".
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies count bytes from source's position; count 0 copies the whole
  // source from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory. Writing past the end grows it
// (a gap left by seeking past the end reads as zero bytes).
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(data_.size()); }
  // Keeps the position unless it lies past the new end, then moves it there.
  void SetSize(int64_t size) override;

  char* Memory() { return data_.data(); }
  const char* Memory() const { return data_.data(); }
  void Clear();

  // Replace the content, position 0; on failure the stream is unchanged.
  // LoadFromFile opens for reading and denies writing to others.
  void LoadFromFile(const std::string& path);
  void LoadFromStream(TStream& source);
  // SaveToFile writes atomically (AtomicFile.h); SaveToStream writes the
  // whole content at the target's position.
  void SaveToFile(const std::string& path) const;
  void SaveToStream(TStream& target) const;

 protected:
  std::string data_;
  int64_t position_ = 0;
};

// An 8-bit string seen as a stream.
class TStringStream : public TMemoryStream {
 public:
  explicit TStringStream(std::string_view data = {}) { data_.assign(data); }
  const std::string& DataString() const { return data_; }
};

// Open modes: one access value, or fmCreate, combined with one share value.
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

// Takes on an open file the lock that stands for the share mode (see
// above) for an opening that `writes` or only reads; 0, or the errno of
// the refusal (EWOULDBLOCK: another holder's mode excludes it).
int ApplyShareMode(int fd, unsigned share, bool writes);

// A stream over an open file. fmCreate creates the file or empties an
// existing one (only after the share check passed, so a refused create
// leaves the file as it was) and opens it for reading and writing.
// Failures set the last error (ErrorCodes.h) and throw EFCreateError
// "Cannot create file \"%s\". %s" or EFOpenError "Cannot open file \"%s\". %s"
// with the system's text (a missing folder is ERROR_PATH_NOT_FOUND, a missing
// file in an existing folder ERROR_FILE_NOT_FOUND, a folder opened as a file
// ERROR_ACCESS_DENIED, as Windows reports them). Read and Write failures return 0 and set the last
// error; SetSize failures raise EOSError.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& path, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Moves the position to the new end, as the class library does.
  void SetSize(int64_t size) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_.Get(); }

 private:
  std::string fileName_;
  UniqueFd fd_;
};

}  // namespace rtl
