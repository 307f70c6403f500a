// FileMapping: an open regular file mapped read-only, its pages taken from
// the page cache as they are, so a reader of a large file neither has the
// kernel zero fresh memory for it nor copies it there.
//
// A mapped file that another program cuts short would raise SIGBUS on the
// next read of a lost page. While a FileMapping::Reading object of the
// thread guards the mapping, such a read finds zeros instead (the rest of the
// mapping is replaced by zero pages) and Lost() tells the reader afterwards,
// so it fails with an error rather than the process. A SIGBUS elsewhere goes
// to the handler that was there before, or ends the process as it would have.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace rtl {

class FileMapping {
 public:
  // The first `size` bytes (> 0) of an open regular file, mapped read-only
  // with every page mapped at once; nullopt when the system refuses (the
  // caller reads the file instead).
  static std::optional<FileMapping> Map(int fd, size_t size);

  FileMapping(FileMapping&& from) noexcept;
  FileMapping& operator=(FileMapping&&) = delete;
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  ~FileMapping();

  std::string_view Bytes() const { return {data_, size_}; }
  // Whether the file lost pages under a guarded read (they read as zeros).
  bool Lost() const { return lost_ != 0; }

  // Guards the mapping against a file cut short, on this thread, for the
  // object's life. One at a time per thread; the mapping is not moved
  // meanwhile.
  class Reading {
   public:
    explicit Reading(FileMapping& mapping);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
  };

 private:
  FileMapping(char* data, size_t size, size_t mapped) : data_(data), size_(size), mapped_(mapped) {}

  char* data_;
  size_t size_;
  size_t mapped_;  // whole pages
  volatile int lost_ = 0;
};

}  // namespace rtl
