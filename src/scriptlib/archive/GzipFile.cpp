/*
 * Reads and writes a gzip file that holds one file, using zlib directly so the header's file name
 * and time are kept. GzSource inflates the bytes a FileSource pulls from disk and treats
 * concatenated members as one stream. It throws EArchiveError when the data is damaged or ends
 * early. GzSink deflates into an AtomicFileWriter that is finished by Commit. GzipEngine joins the
 * two: Save rewrites the archive from at most one pending file, ExtractAll writes the content
 * under the header's name, and VerifyGzipStream drains a GzSource so that zlib checks every
 * trailer.
 */
#include "scriptlib/archive/GzipFile.h"

#include "rtl/AtomicFile.h"
#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scriptlib::archive {

namespace {

// Buffer size (64 KiB) of every read and write in this file.
constexpr size_t kChunk = 1 << 16;

// ---- byte streams ----------------------------------------------------------------------------

class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes; 0 at the end.
  virtual size_t Read(char* p, size_t n) = 0;
  // Bytes of the file left, when that is known (an uncompressed file).
  virtual bool Remaining(uint64_t& left) const = 0;
};

class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path) : path_(path) {
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.Valid()) throw EArchiveError("Cannot open archive \"" + path + "\": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode))
      throw EArchiveError("Cannot open archive \"" + path + "\": not a regular file");
    // Taken once, at open; Remaining compares it with the bytes read so far to tell whether more
    // members may follow.
    size_ = uint64_t(st.st_size);
  }
  size_t Read(char* p, size_t n) override {
    ssize_t got = rtl::RetryAfterSignal([&] { return ::read(fd_.Get(), p, n); });
    if (got < 0) throw EArchiveError("Cannot read archive \"" + path_ + "\": " + std::strerror(errno));
    pos_ += uint64_t(got);
    return size_t(got);
  }
  bool Remaining(uint64_t& left) const override {
    // Clamped, so a file that grew past its size at open gives 0 instead of wrapping below zero.
    left = size_ - std::min(pos_, size_);
    return true;
  }

 private:
  std::string path_;
  rtl::UniqueFd fd_;
  uint64_t size_ = 0, pos_ = 0;
};

class GzSource : public Source {
 public:
  explicit GzSource(const std::string& path) : file_(path), path_(path), in_(kChunk, '\0') {
    // 15 + 16 asks for the largest window and accepts only the gzip wrapper, so zlib itself checks
    // each member's CRC-32 and length trailer.
    if (inflateInit2(&z_, 15 + 16) != Z_OK) throw EArchiveError("The decompressor cannot start");
    header_.name = reinterpret_cast<Bytef*>(name_);
    // One byte is held back: name_ starts zeroed, so a name cut at name_max still ends in a
    // terminator.
    header_.name_max = sizeof name_ - 1;
    inflateGetHeader(&z_, &header_);
  }
  // The file name the first member's header carries, once read; empty when
  // it has none.
  std::string Name() const { return header_.done == 1 && header_.name ? std::string(name_) : std::string(); }
  ~GzSource() override { inflateEnd(&z_); }
  size_t Read(char* p, size_t n) override {
    z_.next_out = reinterpret_cast<Bytef*>(p);
    z_.avail_out = uInt(n);
    // Loops until at least one byte is produced or the stream is done, so Read returns 0 only at
    // the real end.
    while (z_.avail_out == n && !done_) {
      if (z_.avail_in == 0) {
        z_.avail_in = uInt(file_.Read(in_.data(), kChunk));
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        // Input ran out before the member ended, so the file was cut short.
        if (z_.avail_in == 0) throw EArchiveError("The archive \"" + path_ + "\" is truncated");
      }
      // Z_BUF_ERROR only means no progress was possible with the buffers given; the loop refills
      // the input and tries again.
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // Concatenated gzip members make one stream.
        uint64_t left = 0;
        file_.Remaining(left);
        // The stream ends only when neither buffered input nor file bytes remain. With two members
        // back to back, the second's bytes are still in avail_in or on disk, so zlib is reset to
        // read another header.
        if (z_.avail_in == 0 && left == 0) {
          done_ = true;
        } else {
          inflateReset(&z_);
        }
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw EArchiveError("The archive \"" + path_ + "\" is damaged: " + (z_.msg ? z_.msg : "bad compressed data"));
      }
    }
    // Bytes produced by this call, at most n.
    return n - z_.avail_out;
  }
  bool Remaining(uint64_t&) const override { return false; }

 private:
  FileSource file_;
  std::string path_;
  std::string in_;
  z_stream z_{};
  gz_header header_{};
  char name_[1024] = {};
  bool done_ = false;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Commit() = 0;
};

class GzSink : public Sink {
 public:
  // `name` and `mtime`: what the header says of the one file it holds, if
  // anything.
  GzSink(const std::string& path, int level, const std::string& name = {}, int64_t mtime = 0)
      : out_(path), buf_(kChunk, '\0'), name_(name) {
    if (deflateInit2(&z_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EArchiveError("The compressor cannot start");
    // Without a name, no header is set and zlib writes its default one; Save takes this path for
    // an empty archive.
    if (!name_.empty()) {
      header_.name = reinterpret_cast<Bytef*>(name_.data());
      header_.time = uLong(mtime);
      header_.os = 3;
      deflateSetHeader(&z_, &header_);
    }
  }
  ~GzSink() override { deflateEnd(&z_); }
  void Write(std::string_view bytes) override { Pump(bytes, Z_NO_FLUSH); }
  void Commit() override {
    Pump({}, Z_FINISH);
    out_.Commit();
  }

 private:
  void Pump(std::string_view bytes, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = uInt(bytes.size());
    // With Z_FINISH this repeats until zlib leaves room in the buffer, meaning all output and the
    // trailer have been written; each pass writes whatever it produced, possibly nothing.
    do {
      z_.next_out = reinterpret_cast<Bytef*>(buf_.data());
      z_.avail_out = uInt(kChunk);
      deflate(&z_, flush);
      out_.Write(std::string_view(buf_.data(), kChunk - z_.avail_out));
    } while (z_.avail_out == 0);
  }
  rtl::AtomicFileWriter out_;
  std::string buf_;
  std::string name_;
  gz_header header_{};
  z_stream z_{};
};

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A gzip file: one file's content, its name in the header.
class GzipEngine : public ArchiveEngine {
 public:
  using ArchiveEngine::ArchiveEngine;

  void Save() override {
    if (!NeedsWrite()) return;
    const std::string& path = settings_.archive;
    std::string held;
    if (ArchiveExists()) held = StoredName();
    // The predicate tells TakePending which pending names match the file already held, compared by
    // base name.
    std::vector<AddItem> items = TakePending([&](const std::string& n) { return !held.empty() && BaseName(n) == held; });
    // A gzip file holds one file, so the second pending item is the one refused.
    if (items.size() > 1)
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::Archive, items[1].diskPath,
                             "a gzip archive holds one file");
    // Nothing is pending and an archive already exists, so it stays as it is.
    if (items.empty() && ArchiveExists()) return;
    int level = DeflateLevel(settings_.compressionLevel);
    level = level < 0 ? Z_DEFAULT_COMPRESSION : level;
    if (items.empty()) {
      // No file and no archive yet: an empty gzip stream is created with no name in its header.
      GzSink(path, level).Commit();
      return;
    }
    const AddItem& item = items[0];
    rtl::UniqueFd fd(::open(item.diskPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid())
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::FileOpen, item.diskPath, std::strerror(errno));
    struct stat st {};
    ::fstat(fd.Get(), &st);
    // The header records the base name and the source's modification seconds; st stays zeroed if
    // fstat fails, which gives time 0.
    GzSink out(path, level, BaseName(item.storedName), st.st_mtim.tv_sec);
    std::string buf(kChunk, '\0');
    for (;;) {
      ssize_t n = rtl::RetryAfterSignal([&] { return ::read(fd.Get(), buf.data(), kChunk); });
      if (n < 0) throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::InOut, item.diskPath, std::strerror(errno));
      if (n == 0) break;
      out.Write(std::string_view(buf.data(), size_t(n)));
    }
    // The old content is not copied, so the archive is rewritten to hold just this file; the
    // source is closed before the commit.
    fd.Reset();
    out.Commit();
  }

  void ExtractAll(const std::string& folder, const std::function<void(const std::string&)>& extracted) override {
    GzSource in(settings_.archive);
    std::string buf(kChunk, '\0');
    // The header is read with the first bytes of content.
    size_t n = in.Read(buf.data(), kChunk);
    // Name() is filled only after the first Read has parsed the header.
    std::string name = NameOr(in.Name());
    // EArchiveError from decompression passes through unchanged; stream errors count as file
    // creation, and other rtl exceptions as archive errors.
    try {
      std::string target = PrepareTarget(folder, name, false);
      rtl::AtomicFileWriter out(target);
      for (; n > 0; n = in.Read(buf.data(), kChunk)) out.Write(std::string_view(buf.data(), n));
      out.Commit();
      SetFileMode(target, 0666);
    } catch (const EArchiveError&) {
      throw;
    } catch (const rtl::EStreamError& ex) {
      throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::FileCreate, name, ex.MessageUtf8());
    } catch (const rtl::Exception& ex) {
      throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::Archive, name, ex.MessageUtf8());
    }
    // Reported only after the file has been committed.
    if (extracted) extracted(name);
  }

 private:
  // The name the header gives, as a plain file name; without one, the
  // archive's name less its ".gz".
  std::string NameOr(const std::string& fromHeader) const {
    if (!fromHeader.empty()) return BaseName(fromHeader);
    std::string base = BaseName(settings_.archive);
    // Names reaching this engine end in ".gz" (MakeArchiveEngine routes them here), so three
    // characters are dropped: "/data/notes.txt.gz" gives "notes.txt".
    return base.substr(0, base.size() - 3);
  }
  std::string StoredName() const {
    GzSource in(settings_.archive);
    char probe[1];
    // Reading one byte is enough to make zlib parse the header.
    in.Read(probe, sizeof probe);
    return NameOr(in.Name());
  }
};

}  // namespace

std::unique_ptr<ArchiveEngine> MakeGzipFileEngine(EngineSettings settings) {
  return std::make_unique<GzipEngine>(std::move(settings));
}

void VerifyGzipStream(const std::string& path) {
  GzSource in(path);
  std::string buffer(kChunk, '\0');
  // The content is discarded; only the exceptions GzSource throws on damaged or truncated data
  // matter.
  while (in.Read(buffer.data(), buffer.size()) > 0) {
  }
}

}  // namespace scriptlib::archive
