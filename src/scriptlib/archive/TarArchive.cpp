/*
 * Reads and writes plain tar, gzip-compressed tar and single-file gzip archives behind the
 * ArchiveEngine interface. A Source (a plain file, or a gzip inflater over one) feeds TarReader,
 * which yields entry headers and then their content; TarWriter turns entries into header blocks
 * and padded content for a Sink (an atomic file, or a gzip deflater over one). TarEngine::Save
 * reads any existing archive twice: once to collect its names for TakePending, and once to copy
 * the entries that are not being replaced before it appends the new files. MakeTarEngine picks
 * TarEngine or GzipEngine from the archive's extension.
 */
#include "scriptlib/archive/TarArchive.h"

#include "rtl/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace scriptlib::archive {

namespace {

// Tar headers are one block each, and every entry's content is padded with zeros to a whole number
// of blocks.
constexpr size_t kBlock = 512;
// The size of every read buffer and zlib buffer in this file: 64 KiB.
constexpr size_t kChunk = 1 << 16;
// Records whose content is read into memory (long names, pax headers) are
// small by nature; anything larger is a damaged or hostile archive.
constexpr uint64_t kMaxNameRecord = 1 << 16;
constexpr uint64_t kMaxPaxRecord = 1 << 20;

// Chosen by KindOf from the extension: Gz goes to GzipEngine, Tar and TarGz to TarEngine.
enum class Kind { Tar, TarGz, Gz };

// ---- byte streams ----------------------------------------------------------------------------

class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes; 0 at the end.
  virtual size_t Read(char* p, size_t n) = 0;
  // Bytes of the file left, when that is known (an uncompressed file).
  virtual bool Remaining(uint64_t& left) const = 0;
};

// Counts the bytes it has read so that Remaining can bound an entry's stated size against what the
// file still holds.
class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw EArchiveError("Cannot open archive \"" + path + "\": " + std::strerror(errno));
    struct stat st {};
    // Only a regular file has an fstat size that Remaining can rely on, so anything else is
    // refused.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      throw EArchiveError("Cannot open archive \"" + path + "\": not a regular file");
    }
    size_ = uint64_t(st.st_size);
  }
  ~FileSource() override { ::close(fd_); }
  size_t Read(char* p, size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, p, n);
      // A read interrupted by a signal is retried rather than reported.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EArchiveError("Cannot read archive \"" + path_ + "\": " + std::strerror(errno));
      pos_ += uint64_t(got);
      return size_t(got);
    }
  }
  bool Remaining(uint64_t& left) const override {
    // The min keeps the result at 0 instead of wrapping around when more bytes were read than
    // fstat reported, for example from a file that grew after it was opened.
    left = size_ - std::min(pos_, size_);
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0, pos_ = 0;
};

// Inflates the gzip file on demand into the caller's buffer. Its decompressed length is unknown in
// advance, so Remaining reports false and TarReader skips its size-against-file check.
class GzSource : public Source {
 public:
  explicit GzSource(const std::string& path) : file_(path), path_(path), in_(kChunk, '\0') {
    // A windowBits of 15 + 16 makes zlib expect and check the gzip wrapper: the header and the CRC
    // trailer.
    if (inflateInit2(&z_, 15 + 16) != Z_OK) throw EArchiveError("The decompressor cannot start");
    header_.name = reinterpret_cast<Bytef*>(name_);
    // The buffer starts zeroed and zlib may fill at most its first 1023 bytes, so the last byte
    // stays NUL and Name can build a string from it even when a stored name is cut short.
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
    // Loops until at least one byte has been produced or the last member has ended, so Read
    // returns 0 only at the true end of the data.
    while (z_.avail_out == n && !done_) {
      if (z_.avail_in == 0) {
        z_.avail_in = uInt(file_.Read(in_.data(), kChunk));
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        // Running out of compressed bytes before zlib reports a stream end means the file was cut
        // short.
        if (z_.avail_in == 0) throw EArchiveError("The archive \"" + path_ + "\" is truncated");
      }
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // Concatenated gzip members make one stream.
        uint64_t left = 0;
        file_.Remaining(left);
        // Input still buffered or still in the file means another gzip member follows;
        // inflateReset decodes it with the same settings and keeps the pending input.
        if (z_.avail_in == 0 && left == 0) {
          done_ = true;
        } else {
          inflateReset(&z_);
        }
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw EArchiveError("The archive \"" + path_ + "\" is damaged: " + (z_.msg ? z_.msg : "bad compressed data"));
      }
    }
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

// Takes the archive bytes in order through Write; Commit is called once, after the last Write.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Commit() = 0;
};

class FileSink : public Sink {
 public:
  explicit FileSink(const std::string& path) : out_(path) {}
  void Write(std::string_view bytes) override { out_.Write(bytes); }
  void Commit() override { out_.Commit(); }

 private:
  rtl::AtomicFileWriter out_;
};

// Deflates into an AtomicFileWriter with a gzip wrapper; the header fields are set only when a
// name is given.
class GzSink : public Sink {
 public:
  // `name` and `mtime`: what the header says of the one file it holds, if
  // anything.
  GzSink(const std::string& path, int level, const std::string& name = {}, int64_t mtime = 0)
      : out_(path), buf_(kChunk, '\0'), name_(name) {
    if (deflateInit2(&z_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EArchiveError("The compressor cannot start");
    if (!name_.empty()) {
      // zlib keeps this pointer to the member's own string until the header is written, so name_
      // must not change after construction.
      header_.name = reinterpret_cast<Bytef*>(name_.data());
      header_.time = uLong(mtime);
      header_.os = 3;
      deflateSetHeader(&z_, &header_);
    }
  }
  ~GzSink() override { deflateEnd(&z_); }
  void Write(std::string_view bytes) override { Pump(bytes, Z_NO_FLUSH); }
  void Commit() override {
    // Z_FINISH flushes the rest of the compressed data and the gzip trailer; only then is the file
    // committed.
    Pump({}, Z_FINISH);
    out_.Commit();
  }

 private:
  // Runs deflate until a pass leaves room in the output buffer, which means all input was taken
  // (or, with Z_FINISH, the stream ended). For example, 200 KiB of output leaves in three full 64
  // KiB passes and one partial pass.
  void Pump(std::string_view bytes, int flush) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z_.avail_in = uInt(bytes.size());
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

// ---- the tar format ---------------------------------------------------------------------------

struct TarEntry {
  std::string name;
  std::string linkName;
  char type = '0';
  uint32_t mode = 0644;
  int64_t mtime = 0;
  uint64_t size = 0;
};

// Sources may return fewer bytes than asked, so it loops until n bytes arrive; it returns false if
// the source ends first, leaving a partial read in p.
bool ReadFull(Source& in, char* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    size_t r = in.Read(p + got, n - got);
    if (r == 0) return false;
    got += r;
  }
  return true;
}

// Decodes a numeric header field. With the high bit of the first byte set, the low 6 bits of that
// byte and all the following bytes form a big-endian number; otherwise the field holds octal
// digits after optional spaces, so "0000644 " gives 420. Both branches stop before a shift would
// lose bits and set ok to false.
uint64_t ParseNumber(const char* field, size_t len, bool& ok) {
  ok = true;
  auto* u = reinterpret_cast<const unsigned char*>(field);
  if (u[0] & 0x80) {
    // Base-256, big-endian, for values beyond the octal field.
    uint64_t v = u[0] & 0x3f;
    for (size_t i = 1; i < len; ++i) {
      if (v >> 56) {
        ok = false;
        return 0;
      }
      v = v << 8 | u[i];
    }
    return v;
  }
  uint64_t v = 0;
  size_t i = 0;
  while (i < len && field[i] == ' ') ++i;
  for (; i < len && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (v >> 60) {
      ok = false;
      return 0;
    }
    v = v * 8 + uint64_t(field[i] - '0');
  }
  // Digits must be followed by NUL, a space or the end of the field, so "12x" fails; a field of
  // only NULs reads as 0 with ok kept true.
  if (i < len && field[i] != '\0' && field[i] != ' ') ok = false;
  return v;
}

// Header strings fill their whole width with no terminator when they are exactly that long, so the
// length is capped at len.
std::string Field(const char* p, size_t len) { return std::string(p, strnlen(p, len)); }

// The value of `key` in a pax record set ("<len> key=value\n" lines).
bool PaxValue(const std::string& records, const std::string& key, std::string& value) {
  size_t pos = 0;
  while (pos < records.size()) {
    size_t space = records.find(' ', pos);
    if (space == std::string::npos) return false;
    uint64_t len = std::strtoull(records.c_str() + pos, nullptr, 10);
    // A zero length or a record that runs past the end stops the search, so a malformed set yields
    // no value instead of a wrong one.
    if (len == 0 || pos + len > records.size()) return false;
    std::string line = records.substr(space + 1, pos + len - space - 2);
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      value = line.substr(key.size() + 1);
      return true;
    }
    pos += len;
  }
  return false;
}

// Reads a tar stream in order. After each Next that returns true, the caller must call Content or
// Skip exactly once for that entry, so that the stream stands at the next header.
class TarReader {
 public:
  TarReader(Source& in, const std::string& path) : in_(in), path_(path) {}

  // The next file, folder or link entry; false at the end.
  bool Next(TarEntry& e) {
    std::string longName, longLink;
    for (;;) {
      char h[kBlock];
      // Only an all-zero block marks the end, so a stream that stops at a block boundary without
      // one is still damaged.
      if (!ReadFull(in_, h, kBlock)) throw Damaged("it ends without its end blocks");
      // The first all-zero block ends the listing; the second end block is never read.
      if (std::all_of(h, h + kBlock, [](char c) { return c == 0; })) return false;
      bool ok = true;
      uint64_t stated = ParseNumber(h + 148, 8, ok);
      unsigned sum = 0;
      // The checksum is the sum of all bytes as unsigned values, with the checksum field itself
      // counted as eight spaces.
      for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
      if (!ok || stated != sum) throw Damaged("a header's checksum is wrong");
      e = TarEntry{};
      // A NUL type is the old way of marking a regular file.
      e.type = h[156] == '\0' ? '0' : h[156];
      e.size = ParseNumber(h + 124, 12, ok);
      if (!ok) throw Damaged("a header's size is unreadable");
      // The mask drops the file-type bits and keeps the permission, setuid, setgid and sticky
      // bits.
      e.mode = uint32_t(ParseNumber(h + 100, 8, ok)) & 07777;
      e.mtime = int64_t(ParseNumber(h + 136, 12, ok));
      uint64_t left = 0;
      // An entry cannot hold more than the file has left.
      if (in_.Remaining(left) && e.size > left) throw Damaged("an entry is larger than the file");
      e.name = Field(h, 100);
      // Only headers carrying the ustar magic have a prefix field; the prefix and name are joined
      // with "/".
      if (std::memcmp(h + 257, "ustar", 5) == 0) {
        std::string prefix = Field(h + 345, 155);
        if (!prefix.empty()) e.name = prefix + "/" + e.name;
      }
      e.linkName = Field(h + 157, 100);
      // Long-name and pax records apply to the next real entry. Their content is read into memory
      // under a size limit, and the loop goes on to the following header.
      if (e.type == 'L' || e.type == 'K' || e.type == 'x') {
        uint64_t limit = e.type == 'x' ? kMaxPaxRecord : kMaxNameRecord;
        if (e.size > limit) throw Damaged("a name record is too large");
        std::string content(size_t(e.size), '\0');
        if (!ReadFull(in_, content.data(), content.size())) throw Damaged("it is truncated");
        SkipPadding(e.size);
        // c_str() stops at the first NUL, which drops the terminator that the long-name writer
        // stores.
        if (e.type == 'L') longName = content.c_str();
        if (e.type == 'K') longLink = content.c_str();
        if (e.type == 'x') {
          // A key missing from the pax record leaves any value found earlier for this entry.
          PaxValue(content, "path", longName);
          PaxValue(content, "linkpath", longLink);
        }
        continue;
      }
      // Global pax headers are skipped and their settings are not applied.
      if (e.type == 'g') {
        Skip(e.size);
        continue;
      }
      // Both overrides are locals of this call, so they apply to one entry only.
      if (!longName.empty()) e.name = longName;
      if (!longLink.empty()) e.linkName = longLink;
      return true;
    }
  }

  // The entry's content to `out` in chunks; then the padding.
  void Content(const TarEntry& e, const std::function<void(std::string_view)>& out) {
    uint64_t left = e.size;
    while (left > 0) {
      size_t n = size_t(std::min<uint64_t>(left, kChunk));
      if (!ReadFull(in_, buf_.data(), n)) throw Damaged("it is truncated");
      out(std::string_view(buf_.data(), n));
      left -= n;
    }
    SkipPadding(e.size);
  }
  // Goes through Content with a consumer that ignores the bytes, so the skipped data and its
  // padding are both consumed.
  void Skip(uint64_t size) {
    TarEntry e;
    e.size = size;
    Content(e, [](std::string_view) {});
  }

 private:
  EArchiveError Damaged(const std::string& why) const {
    return EArchiveError("The archive \"" + path_ + "\" is damaged: " + why);
  }
  void SkipPadding(uint64_t size) {
    // Pads to the next block: a size of 1000 gives (512 - 488) % 512 = 24, and a size of 1024
    // gives 0.
    size_t pad = size_t((kBlock - size % kBlock) % kBlock);
    char tmp[kBlock];
    if (pad && !ReadFull(in_, tmp, pad)) throw Damaged("it is truncated");
  }

  Source& in_;
  std::string path_;
  std::string buf_ = std::string(kChunk, '\0');
};

// Writes len - 1 zero-padded octal digits plus snprintf's NUL; a size of 1000 becomes
// "00000001750". Eleven octal digits reach only below 2^33, so larger 12-byte values use the
// base-256 form that ParseNumber reads: a 0x80 marker byte, then 11 big-endian bytes.
void PutOctal(char* field, size_t len, uint64_t v) {
  if (len == 12 && v >= (1ull << 33)) {
    field[0] = char(0x80);
    for (size_t i = len - 1; i > 0; --i, v >>= 8) field[i] = char(v & 0xff);
    return;
  }
  std::snprintf(field, len, "%0*llo", int(len - 1), static_cast<unsigned long long>(v));
}

class TarWriter {
 public:
  explicit TarWriter(Sink& out) : out_(out) {}

  // Writes any long-name records and the header block. The caller then gives the content with
  // Data, e.size bytes (none for folders and symlinks), and ends it with EndData.
  void Entry(const TarEntry& e) {
    std::string name = e.name;
    // Folders get a trailing "/", which readers such as ExtractEntry also use to recognise them.
    if (e.type == '5' && (name.empty() || name.back() != '/')) name += '/';
    std::string prefix;
    if (name.size() > 100) {
      // Split at a "/" into a prefix of at most 155 and a name of at most 100.
      size_t cut = name.rfind('/', std::min<size_t>(name.size() - 1, 155));
      if (cut != std::string::npos && cut > 0 && name.size() - cut - 1 <= 100 && name.size() - cut - 1 > 0) {
        prefix = name.substr(0, cut);
        name = name.substr(cut + 1);
      } else {
        // With no usable "/", a long-name record carries the full name and the header keeps only
        // the first 100 bytes.
        LongRecord('L', name);
        name = name.substr(0, 100);
      }
    }
    if (e.linkName.size() > 100) LongRecord('K', e.linkName);
    char h[kBlock] = {};
    std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
    // Folders and symlinks are written with size 0, so no content or padding follows their header.
    Header(h, e.mode, e.type == '5' || e.type == '2' ? 0 : e.size, e.mtime, e.type);
    std::memcpy(h + 157, e.linkName.data(), std::min<size_t>(e.linkName.size(), 100));
    std::memcpy(h + 345, prefix.data(), prefix.size());
    Seal(h);
  }
  // Counts the content bytes so that EndData knows how much padding to add.
  void Data(std::string_view bytes) {
    out_.Write(bytes);
    written_ += bytes.size();
  }
  void EndData() {
    // written_ is reset here, so every entry's padding is counted from that entry's own start.
    size_t pad = size_t((kBlock - written_ % kBlock) % kBlock);
    out_.Write(std::string(pad, '\0'));
    written_ = 0;
  }
  void Finish() {
    // Two zero blocks end the archive; Commit then finishes the gzip stream, if there is one, and
    // the file.
    out_.Write(std::string(2 * kBlock, '\0'));
    out_.Commit();
  }

 private:
  // Fills the numeric fields and the ustar magic. Owner ids are written as 0, and a negative mtime
  // is clamped to 0 because the octal form cannot hold it.
  static void Header(char* h, uint32_t mode, uint64_t size, int64_t mtime, char type) {
    PutOctal(h + 100, 8, mode & 07777);
    PutOctal(h + 108, 8, 0);
    PutOctal(h + 116, 8, 0);
    PutOctal(h + 124, 12, size);
    PutOctal(h + 136, 12, uint64_t(std::max<int64_t>(mtime, 0)));
    h[156] = type;
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
  }
  void Seal(char* h) {
    // The checksum is summed over the field filled with spaces. It is then written as six octal
    // digits, a NUL from snprintf and a space.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(h[i]);
    std::snprintf(h + 148, 8, "%06o", sum);
    h[155] = ' ';
    out_.Write(std::string_view(h, kBlock));
  }
  // Emits a GNU long-name or long-link record whose content is the text plus a NUL. It goes
  // through Data and EndData, so it must come between entries, when written_ is 0.
  void LongRecord(char type, const std::string& text) {
    char h[kBlock] = {};
    std::memcpy(h, "././@LongLink", 13);
    Header(h, 0644, text.size() + 1, 0, type);
    Seal(h);
    Data(text);
    Data(std::string_view("\0", 1));
    EndData();
  }

  Sink& out_;
  uint64_t written_ = 0;
};

// Matches the suffix without regard to case. ".tar.gz" is tested before ".gz", so "a.TAR.GZ" is
// TarGz; any other suffix throws.
Kind KindOf(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  auto ends = [&](const std::string& ext) {
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  };
  if (ends(".tar")) return Kind::Tar;
  if (ends(".tgz") || ends(".tar.gz")) return Kind::TarGz;
  if (ends(".gz")) return Kind::Gz;
  throw EArchiveError("The archive type of \"" + path +
                      "\" is not supported (known kinds: .zip, .tar, .tgz, .tar.gz, .gz)");
}

// Gz never reaches this function, because GzipEngine opens a GzSource itself; everything except
// TarGz is read as a plain file.
std::unique_ptr<Source> OpenSource(Kind kind, const std::string& path) {
  if (kind == Kind::TarGz) return std::make_unique<GzSource>(path);
  return std::make_unique<FileSource>(path);
}

class TarEngine : public ArchiveEngine {
 public:
  TarEngine(EngineSettings settings, Kind kind) : ArchiveEngine(std::move(settings)), kind_(kind) {}

  // Sources are read-once streams, so the old archive is opened twice. The first pass collects its
  // names for TakePending; the second copies the kept entries to the writer, and the new files are
  // appended after them.
  void Save() override {
    if (!NeedsWrite()) return;
    const std::string& path = settings_.archive;
    bool exists = ArchiveExists();
    std::unordered_set<std::string> names;
    if (exists) {
      std::unique_ptr<Source> in = OpenSource(kind_, path);
      TarReader r(*in, path);
      TarEntry e;
      while (r.Next(e)) {
        names.insert(e.name);
        r.Skip(e.size);
      }
    }
    // The predicate tells TakePending which names are already in the archive. The stored names of
    // the returned items mark the old entries that are dropped.
    std::vector<AddItem> items = TakePending([&](const std::string& n) { return names.count(n) > 0; });
    std::unordered_set<std::string> replaced;
    for (const AddItem& item : items) replaced.insert(item.storedName);

    std::unique_ptr<Sink> sink;
    int level = DeflateLevel(settings_.compressionLevel);
    // gzip has no stored mode, so a negative DeflateLevel becomes zlib's default level.
    if (kind_ == Kind::TarGz) {
      sink = std::make_unique<GzSink>(path, level < 0 ? Z_DEFAULT_COMPRESSION : level);
    } else {
      sink = std::make_unique<FileSink>(path);
    }
    TarWriter w(*sink);
    if (exists) {
      std::unique_ptr<Source> in = OpenSource(kind_, path);
      TarReader r(*in, path);
      TarEntry e;
      while (r.Next(e)) {
        // A replaced entry is dropped where it stood; its new version is written after all the
        // kept entries.
        if (replaced.count(e.name)) {
          r.Skip(e.size);
          continue;
        }
        // Kept entries are rewritten through Entry, which splits long names again and writes fresh
        // header blocks.
        w.Entry(e);
        r.Content(e, [&](std::string_view b) { w.Data(b); });
        w.EndData();
      }
    }
    for (const AddItem& item : items) AddFile(w, item);
    w.Finish();
  }

  // Extracts entries in stream order and stops at the first failure. Archive-level errors pass
  // through unchanged; stream errors become FileCreate item errors and other rtl exceptions become
  // Archive item errors, both naming the entry.
  void ExtractAll(const std::string& folder, const std::function<void(const std::string&)>& extracted) override {
    const std::string& path = settings_.archive;
    std::unique_ptr<Source> in = OpenSource(kind_, path);
    TarReader r(*in, path);
    TarEntry e;
    while (r.Next(e)) {
      try {
        ExtractEntry(r, e, folder);
      } catch (const ArchiveItemError&) {
        throw;
      } catch (const EArchiveError&) {
        throw;
      } catch (const rtl::EStreamError& ex) {
        throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::FileCreate, e.name, ex.MessageUtf8());
      } catch (const rtl::Exception& ex) {
        throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::Archive, e.name, ex.MessageUtf8());
      }
      // The callback is made only for regular-file entries, not for folders or links.
      if (extracted && (e.type == '0' || e.type == '7') && e.name.back() != '/') extracted(e.name);
    }
  }

 private:
  // Every branch that returns also consumes the entry's content through Skip or Content, which
  // keeps the reader aligned on the next header.
  void ExtractEntry(TarReader& r, const TarEntry& e, const std::string& folder) {
    // Old writers mark folders only by the name's trailing "/".
    bool isFolder = e.type == '5' || ((e.type == '0' || e.type == '7') && !e.name.empty() && e.name.back() == '/');
    switch (isFolder ? '5' : e.type) {
      case '5':
        PrepareTarget(folder, e.name, true);
        r.Skip(e.size);
        return;
      case '2':
        MakeSafeSymlink(folder, e.name, e.linkName);
        r.Skip(e.size);
        return;
      case '0':
      case '7': {
        // PrepareTarget gives the path to write inside folder. The content goes through an
        // AtomicFileWriter and is committed before the mode and time are set.
        std::string target = PrepareTarget(folder, e.name, false);
        rtl::AtomicFileWriter out(target);
        r.Content(e, [&](std::string_view b) { out.Write(b); });
        out.Commit();
        SetFileMode(target, e.mode);
        SetFileTime(target, e.mtime);
        return;
      }
      default:
        // Hard links, devices and pipes could reach or stand for things
        // outside the target folder.
        throw rtl::Exception("the entry \"" + e.name + "\" is of a kind that is not extracted");
    }
  }

  // Takes the header's mode, time and size from fstat before reading, because Entry must be
  // written before any content.
  void AddFile(TarWriter& w, const AddItem& item) {
    int fd = ::open(item.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::FileOpen, item.diskPath, std::strerror(errno));
    struct stat st {};
    ::fstat(fd, &st);
    TarEntry e;
    e.name = item.storedName;
    e.mode = st.st_mode & 07777;
    e.mtime = st.st_mtim.tv_sec;
    e.size = uint64_t(st.st_size);
    w.Entry(e);
    // Reads are capped at what the header still expects, so the loop stops at exactly e.size
    // bytes.
    std::string buf(kChunk, '\0');
    uint64_t left = e.size;
    // Exactly the size the header states: a file that grows while it is
    // read is cut there, one that shrinks fails the save.
    while (left > 0) {
      ssize_t n = ::read(fd, buf.data(), size_t(std::min<uint64_t>(left, kChunk)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::InOut, item.diskPath, std::strerror(err));
      }
      if (n == 0) {
        ::close(fd);
        throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::InOut, item.diskPath, "the file shrank while read");
      }
      w.Data(std::string_view(buf.data(), size_t(n)));
      left -= uint64_t(n);
    }
    ::close(fd);
    w.EndData();
  }

  Kind kind_;
};

// Returns the part after the last "/", or the whole string when there is none.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A gzip file: one file's content, its name in the header.
class GzipEngine : public ArchiveEngine {
 public:
  using ArchiveEngine::ArchiveEngine;

  // Holds one file, so adding means replacing the whole archive. A pending item counts as existing
  // when its base name equals the name held now, and more than one item is refused.
  void Save() override {
    if (!NeedsWrite()) return;
    const std::string& path = settings_.archive;
    std::string held;
    if (ArchiveExists()) held = StoredName();
    std::vector<AddItem> items = TakePending([&](const std::string& n) { return !held.empty() && BaseName(n) == held; });
    if (items.size() > 1)
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::Archive, items[1].diskPath,
                             "a gzip archive holds one file");
    // Nothing pending and an archive already present means there is nothing to write.
    if (items.empty() && ArchiveExists()) return;
    int level = DeflateLevel(settings_.compressionLevel);
    level = level < 0 ? Z_DEFAULT_COMPRESSION : level;
    if (items.empty()) {
      // With no archive yet and nothing to add, an empty gzip stream is written.
      GzSink(path, level).Commit();
      return;
    }
    const AddItem& item = items[0];
    int fd = ::open(item.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::FileOpen, item.diskPath, std::strerror(errno));
    struct stat st {};
    ::fstat(fd, &st);
    // The header gets only the base name, so no folder path is stored.
    GzSink out(path, level, BaseName(item.storedName), st.st_mtim.tv_sec);
    std::string buf(kChunk, '\0');
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), kChunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        int err = errno;
        ::close(fd);
        throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::InOut, item.diskPath, std::strerror(err));
      }
      if (n == 0) break;
      out.Write(std::string_view(buf.data(), size_t(n)));
    }
    ::close(fd);
    out.Commit();
  }

  void ExtractAll(const std::string& folder, const std::function<void(const std::string&)>& extracted) override {
    GzSource in(settings_.archive);
    std::string buf(kChunk, '\0');
    // The header is read with the first bytes of content.
    size_t n = in.Read(buf.data(), kChunk);
    // Name() is read only after the first Read, because the header is parsed along with the first
    // bytes of content.
    std::string name = NameOr(in.Name());
    try {
      std::string target = PrepareTarget(folder, name, false);
      rtl::AtomicFileWriter out(target);
      // The loop starts from the bytes already read, so empty content yields an empty file.
      for (; n > 0; n = in.Read(buf.data(), kChunk)) out.Write(std::string_view(buf.data(), n));
      out.Commit();
      // gzip keeps no permissions, so a fixed 0666 is applied.
      SetFileMode(target, 0666);
    } catch (const EArchiveError&) {
      throw;
    } catch (const rtl::EStreamError& ex) {
      throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::FileCreate, name, ex.MessageUtf8());
    } catch (const rtl::Exception& ex) {
      throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::Archive, name, ex.MessageUtf8());
    }
    if (extracted) extracted(name);
  }

 private:
  // The name the header gives, as a plain file name; without one, the
  // archive's name less its ".gz".
  std::string NameOr(const std::string& fromHeader) const {
    // "x/notes.txt" in the header gives "notes.txt"; without a header name, an archive
    // "notes.txt.gz" gives "notes.txt". KindOf guarantees the ".gz" suffix that is cut off.
    if (!fromHeader.empty()) return BaseName(fromHeader);
    std::string base = BaseName(settings_.archive);
    return base.substr(0, base.size() - 3);
  }
  // Reading a single byte is enough to make inflate parse the header, which fills in the name.
  std::string StoredName() const {
    GzSource in(settings_.archive);
    char probe[1];
    in.Read(probe, sizeof probe);
    return NameOr(in.Name());
  }
};

}  // namespace

// KindOf throws for unknown suffixes, so no engine is made for them.
std::unique_ptr<ArchiveEngine> MakeTarEngine(EngineSettings settings) {
  Kind kind = KindOf(settings.archive);
  if (kind == Kind::Gz) return std::make_unique<GzipEngine>(std::move(settings));
  return std::make_unique<TarEngine>(std::move(settings), kind);
}

}  // namespace scriptlib::archive
