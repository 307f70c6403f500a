// InputFile: the one way a file named from outside is read, whole or in
// blocks. What it guards against, each of which once cost a load:
// - a FIFO or device in the file's place: refused before it is opened,
//   and opened without blocking in case one took the name meanwhile, so no
//   load waits for ever on a writer that never comes or reads an endless one;
// - a file too large for what is made of it: refused by its size before a
//   byte of it is read or mapped (a sparse file is large at no cost to who
//   made it);
// - a read that fails or ends before the size the file had: an error, never
//   the result of a prefix;
// - another program rewriting the file while it is read: the file's
//   identity, size and change times are taken when it is opened and again
//   once the caller is done with the bytes, and any difference is an error,
//   since what was read may be part old and part new.
// A name holding a NUL is refused as naming no file.
#pragma once

#include "rtl/UniqueFd.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rtl {

class InputFile {
 public:
  // What TryOpen gives for an entry that is there but is no regular file
  // (a folder gives EISDIR).
  static constexpr int kNotRegularFile = -1;
  // The share mode of a reader that takes no lock at all, for files that
  // writers lock while they add to them.
  static constexpr unsigned kUnlocked = ~0u;

  // Opens the regular file at `sysPath` for reading, holding the lock of
  // `share` (one of TFileStream's share modes, see Streams.h, or kUnlocked). Nullopt with
  // `err` set (an errno, or kNotRegularFile) when it cannot.
  static std::optional<InputFile> TryOpen(const std::string& sysPath, unsigned share, int& err);
  // The same; a failure sets the last error and throws EFOpenError
  // ("Cannot open file "%s". %s").
  static InputFile Open(const std::string& sysPath, unsigned share);
  // The same for a name as scripts and folder listings give it, converted
  // without loss; a name that stands for no file (a NUL in it) is refused
  // with ERROR_INVALID_NAME rather than cut short into another's.
  static InputFile Open(std::u16string_view fileName, unsigned share);
  // Sets the last error for TryOpen's `err` and throws the EFOpenError
  // that Open throws for it.
  [[noreturn]] static void ThrowOpenError(const std::string& sysPath, int err);

  const std::string& Path() const { return path_; }
  int64_t Size() const { return int64_t(opened_.st_size); }

  // Hands `each` the file's bytes in order, at most `blockSize` at a time,
  // to its end, then checks that it did not change meanwhile (as
  // CheckUnchanged). A read that fails, or an end before the size the file
  // had when opened, throws EReadError.
  void ReadBlocks(size_t blockSize, const std::function<void(const unsigned char*, size_t)>& each);

  // Hands `use` all of the file's bytes at once; they stay valid while it
  // runs. A file larger than `maxSize` is refused before anything of it is
  // read (EFOpenError). Throws EReadError as ReadBlocks does, also when the
  // file was cut short under a mapped read; that error then takes the place
  // of whatever `use` threw, since what `use` saw was not the file.
  void ReadWhole(size_t maxSize, const std::function<void(std::string_view)>& use);

  // Throws EReadError ("Read data error" and the file's name) when the file
  // is no longer what was opened: another file, another size, or changed.
  void CheckUnchanged() const;

 private:
  InputFile(UniqueFd fd, std::string path, const struct stat& opened)
      : fd_(std::move(fd)), path_(std::move(path)), opened_(opened) {}
  bool Unchanged() const;
  [[noreturn]] void ReadDataError() const;

  UniqueFd fd_;
  std::string path_;
  struct stat opened_;
};

}  // namespace rtl
