/*
 * Reads and rewrites zip archives, including Zip64 sizes and offsets and the traditional password
 * encryption. ReadDirectoryFd finds the end record at the file's tail, follows the Zip64 locator
 * when there is one and parses the central directory into ZipEntry values. DataOffset and
 * ReadContent then use each entry's local header to stream, decrypt, inflate and verify its
 * content. Save rebuilds the whole archive through Writer: kept entries are copied byte for byte,
 * new files are compressed and appended by AddFile, and Finish writes the directory and end
 * records and commits.
 */
#include "scriptlib/archive/ZipArchive.h"

#include "rtl/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_set>

namespace scriptlib::archive {

namespace {

// Record signatures, read and written as the little-endian first four bytes of each record.
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kDescriptorSig = 0x08074b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
// A 32-bit size or offset field holding this value means the real value is in the Zip64 extra
// field.
constexpr uint32_t kMax32 = 0xffffffff;
// Files from this size on get the 64-bit local records from the start:
// the data descriptor's form must be chosen before the size is known.
constexpr uint64_t kZip64From = 0xffff0000;
constexpr uint16_t kFlagEncrypted = 1u << 0;
// With this flag, the CRC and sizes follow the data in a descriptor and the local header holds
// zeros for them.
constexpr uint16_t kFlagDescriptor = 1u << 3;
constexpr uint16_t kFlagStrongEncryption = 1u << 6;
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr size_t kChunk = 1 << 16;
// The longest link target read from an archive.
constexpr uint32_t kMaxLinkTarget = 4096;

// Little-endian readers: the bytes 0x50 0x4b 0x05 0x06 give kEndSig.
uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const unsigned char* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
// Appends the low 16 bits of v, least significant byte first; Put32 and Put64 build on it.
void Put16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xff));
  s.push_back(char(v >> 8 & 0xff));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}

// Closes the descriptor when it leaves scope, including when a throw unwinds past it.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Returns the file size, which ReadDirectoryFd needs to find the tail. On a throw after open, f's
// destructor closes the file.
uint64_t OpenForReading(Fd& f, const std::string& path) {
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) throw EArchiveError("Cannot open archive \"" + path + "\": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw EArchiveError("Cannot open archive \"" + path + "\": not a regular file");
  return uint64_t(st.st_size);
}

// The format's traditional encryption: three keys stirred by each plain
// byte. Weak by today's measure; built because the format defines it.
class ZipCrypto {
 public:
  // The three keys start from fixed values and are then stirred by each byte of the password.
  explicit ZipCrypto(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
  // Both directions stir the keys with the plain byte, so a stream decrypts only when its bytes
  // pass through in the same order as they were encrypted, starting from the same password.
  unsigned char Decrypt(unsigned char c) {
    unsigned char plain = c ^ Stream();
    Update(plain);
    return plain;
  }
  unsigned char Encrypt(unsigned char plain) {
    unsigned char c = plain ^ Stream();
    Update(plain);
    return c;
  }

 private:
  static uint32_t Crc(uint32_t crc, unsigned char b) { return uint32_t(get_crc_table()[(crc ^ b) & 0xff]) ^ (crc >> 8); }
  void Update(unsigned char c) {
    k0_ = Crc(k0_, c);
    k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1;
    k2_ = Crc(k2_, uint8_t(k1_ >> 24));
  }
  // Derives the next key byte from k2_ alone; Update then advances all three keys.
  unsigned char Stream() const {
    uint16_t t = uint16_t(k2_ | 2);
    return uint8_t((t * (t ^ 1)) >> 8);
  }
  uint32_t k0_ = 0x12345678, k1_ = 0x23456789, k2_ = 0x34567890;
};

// Encrypted data starts with 12 header bytes; the last one, once decrypted, is checked against the
// entry as a password test.
constexpr size_t kCryptHeader = 12;

// DOS dates hold the year since 1980 in 7 bits, the month in 4 and the day in 5; times hold the
// hour in 5 bits, the minute in 6 and the seconds halved in 5. The result is read as local time,
// with mktime deciding daylight saving.
int64_t DosToUnix(uint16_t time, uint16_t date) {
  std::tm tm{};
  tm.tm_year = (date >> 9) + 80;
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm));
}

// Times before 1980 cannot be stored, so they become day 1 of month 1 of the first DOS year at
// midnight. Seconds are rounded down to even.
void UnixToDos(time_t t, uint16_t& time, uint16_t& date) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  if (tm.tm_year < 80) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

struct Directory {
  std::vector<ZipEntry> entries;
  uint64_t directoryOffset = 0;  // every entry's data lies before it
};

// The end record is 22 bytes plus a comment of up to 65535 bytes, so it lies within that many
// bytes of the end, and only that tail is read to find it.
Directory ReadDirectoryFd(int fd, uint64_t fileSize, const std::string& path) {
  if (fileSize < 22) throw EArchiveError("The file \"" + path + "\" is not a zip archive");
  size_t tail = size_t(std::min<uint64_t>(fileSize, 22 + 0xffff));
  std::string buf(tail, '\0');
  ReadAt(fd, fileSize - tail, buf.data(), tail, path);
  auto* b = reinterpret_cast<const unsigned char*>(buf.data());
  // The end record is the last signature whose comment reaches the end of
  // the file exactly; a comment may itself hold the signature's bytes.
  size_t at = std::string::npos;
  // Scans backwards from the last position where a 22-byte record fits.
  for (size_t i = tail - 22 + 1; i-- > 0;) {
    if (Get32(b + i) == kEndSig && i + 22 + Get16(b + i + 20) == tail) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) throw EArchiveError("The file \"" + path + "\" is not a zip archive");
  const unsigned char* e = b + at;
  uint64_t endPos = fileSize - tail + at;
  uint64_t count = Get16(e + 10), cdSize = Get32(e + 12), cdOffset = Get32(e + 16);
  // Any non-zero disk number, or a per-disk count that differs from the total, means the archive
  // spans several volumes.
  bool spanned = Get16(e + 4) != 0 || Get16(e + 6) != 0 || Get16(e + 8) != count;
  uint64_t directoryEnd = endPos;
  auto damaged = [&](const std::string& why) { return EArchiveError("The archive \"" + path + "\" is damaged: " + why); };
  // The Zip64 end record, when a locator stands right before the end record.
  unsigned char loc[20] = {};
  // A Zip64 locator, when present, is the 20 bytes right before the classic end record.
  if (endPos >= 20) ReadAt(fd, endPos - 20, loc, sizeof loc, path);
  if (endPos >= 20 && Get32(loc) == kLocator64Sig) {
    uint64_t recordAt = Get64(loc + 8);
    // The Zip64 end record must lie before the locator with room for its 56 bytes.
    if (recordAt > endPos - 20 || endPos - 20 - recordAt < 56) throw damaged("its Zip64 end record is misplaced");
    unsigned char rec[56];
    ReadAt(fd, recordAt, rec, sizeof rec, path);
    if (Get32(rec) != kEnd64Sig) throw damaged("its Zip64 end record is missing");
    count = Get64(rec + 32);
    cdSize = Get64(rec + 40);
    cdOffset = Get64(rec + 48);
    spanned = Get32(rec + 16) != 0 || Get32(rec + 20) != 0 || Get64(rec + 24) != count;
    // The directory must then end before the Zip64 record, which is a tighter bound than the
    // classic end record.
    directoryEnd = recordAt;
  } else if (cdSize == kMax32 || cdOffset == kMax32) {
    throw damaged("its Zip64 end record is missing");
  }
  if (spanned) throw EArchiveError("The archive \"" + path + "\" spans several volumes, which is not supported");
  // Every central entry takes at least 46 bytes, so the count is limited by the directory's size
  // before memory is reserved; for example, 460 bytes allow at most 10 entries.
  if (cdOffset > directoryEnd || cdSize > directoryEnd - cdOffset || count > cdSize / 46)
    throw damaged("its directory does not fit in the file");
  std::string cd(size_t(cdSize), '\0');
  ReadAt(fd, cdOffset, cd.data(), cd.size(), path);
  auto* c = reinterpret_cast<const unsigned char*>(cd.data());
  Directory dir;
  dir.directoryOffset = cdOffset;
  dir.entries.reserve(size_t(count));
  size_t pos = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (pos + 46 > cdSize || Get32(c + pos) != kCentralSig)
      throw damaged("bad directory entry " + std::to_string(i + 1));
    const unsigned char* h = c + pos;
    size_t nameLen = Get16(h + 28), extraLen = Get16(h + 30), commentLen = Get16(h + 32);
    if (pos + 46 + nameLen + extraLen + commentLen > cdSize) throw damaged("bad directory entry " + std::to_string(i + 1));
    ZipEntry entry;
    entry.madeBy = Get16(h + 4);
    entry.flags = Get16(h + 8);
    entry.method = Get16(h + 10);
    entry.dosTime = Get16(h + 12);
    entry.dosDate = Get16(h + 14);
    entry.crc = Get32(h + 16);
    entry.compressedSize = Get32(h + 20);
    entry.size = Get32(h + 24);
    entry.externalAttributes = Get32(h + 38);
    entry.localOffset = Get32(h + 42);
    // Saturated fields stand in the Zip64 extra field, in this order.
    if (entry.size == kMax32 || entry.compressedSize == kMax32 || entry.localOffset == kMax32) {
      const unsigned char* x = h + 46 + nameLen;
      const unsigned char* xEnd = x + extraLen;
      bool found = false;
      while (xEnd - x >= 4) {
        uint16_t id = Get16(x), len = Get16(x + 2);
        // A block whose length runs past the extra data stops the scan, which then ends in the
        // "lacks its Zip64 field" error.
        if (len > xEnd - x - 4) break;
        if (id == kZip64Extra) {
          const unsigned char* v = x + 4;
          const unsigned char* vEnd = v + len;
          for (uint64_t* field : {&entry.size, &entry.compressedSize, &entry.localOffset}) {
            if (*field != kMax32) continue;
            if (vEnd - v < 8) throw damaged("bad Zip64 field of entry " + std::to_string(i + 1));
            *field = Get64(v);
            v += 8;
          }
          found = true;
          entry.zip64 = true;
          break;
        }
        x += 4 + len;
      }
      if (!found) throw damaged("entry " + std::to_string(i + 1) + " lacks its Zip64 field");
    }
    entry.name.assign(reinterpret_cast<const char*>(h + 46), nameLen);
    // The local header of at least 30 bytes and the compressed data must fit before the directory.
    // The tests are ordered so that no subtraction can underflow.
    if (entry.localOffset > cdOffset || cdOffset - entry.localOffset < 30 ||
        entry.compressedSize > cdOffset - entry.localOffset - 30)
      throw damaged("the data of \"" + entry.name + "\" does not fit in the file");
    dir.entries.push_back(std::move(entry));
    pos += 46 + nameLen + extraLen + commentLen;
  }
  return dir;
}

// Where an entry's data begins, after its local header.
uint64_t DataOffset(int fd, const ZipEntry& entry, uint64_t directoryOffset, const std::string& path) {
  unsigned char h[30];
  ReadAt(fd, entry.localOffset, h, sizeof h, path);
  if (Get32(h) != kLocalSig) throw rtl::Exception("the entry's local header is missing");
  uint64_t data = uint64_t(entry.localOffset) + 30 + Get16(h + 26) + Get16(h + 28);
  if (data > directoryOffset || entry.compressedSize > directoryOffset - data)
    throw rtl::Exception("the entry's data does not fit in the file");
  return data;
}

// Reads an entry's stored bytes in chunks, decrypted when it is
// encrypted, and hands the plain content to `out`; checks its length and
// CRC. Throws a message for the item.
void ReadContent(int fd, const ZipEntry& entry, uint64_t data, const std::string& password, const std::string& path,
                 const std::function<void(const char*, size_t)>& out) {
  if (entry.flags & kFlagStrongEncryption) throw rtl::Exception("the entry uses an encryption that is not supported");
  if (entry.method != 0 && entry.method != 8)
    throw rtl::Exception("compression method " + std::to_string(entry.method) + " is not supported");
  uint64_t remaining = entry.compressedSize;
  std::unique_ptr<ZipCrypto> crypto;
  if (entry.Encrypted()) {
    if (password.empty()) throw rtl::Exception("the entry is encrypted and no password is set");
    if (remaining < kCryptHeader) throw rtl::Exception("the entry's encryption header is truncated");
    crypto = std::make_unique<ZipCrypto>(password);
    unsigned char head[kCryptHeader];
    ReadAt(fd, data, head, kCryptHeader, path);
    for (unsigned char& c : head) c = crypto->Decrypt(c);
    // When the descriptor flag is set, the CRC was not known as the header was written, so the
    // check byte is the high byte of dosTime, as AddFile writes it. Otherwise it is the CRC's high
    // byte.
    uint8_t check = (entry.flags & kFlagDescriptor) ? uint8_t(entry.dosTime >> 8) : uint8_t(entry.crc >> 24);
    if (head[kCryptHeader - 1] != check) throw rtl::Exception("wrong password");
    data += kCryptHeader;
    remaining -= kCryptHeader;
  }
  z_stream z{};
  bool inflating = entry.method == 8;
  // Zip stores raw deflate without a zlib wrapper, hence the negative windowBits.
  if (inflating && inflateInit2(&z, -MAX_WBITS) != Z_OK) throw rtl::Exception("the decompressor cannot start");
  // The guard calls inflateEnd on every exit, a throw included; for stored entries it holds null,
  // so the deleter is not called.
  std::unique_ptr<z_stream, void (*)(z_stream*)> guard(inflating ? &z : nullptr, [](z_stream* s) { inflateEnd(s); });
  std::string in(kChunk, '\0'), outBuf(kChunk, '\0');
  uint64_t written = 0;
  uLong crc = crc32(0, nullptr, 0);
  auto emit = [&](const char* p, size_t n) {
    // More than the stated size is a damaged or hostile entry; stop before
    // it fills the disk.
    if (written + n > entry.size) throw rtl::Exception("the entry holds more data than its stated size");
    written += n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), uInt(n));
    out(p, n);
  };
  // Some writers store an empty file as deflated with no data at all.
  bool ended = !inflating || (remaining == 0 && entry.size == 0);
  // Stops when the compressed bytes run out or inflate reports the stream's end; bytes after that
  // end are not read. Stored entries start with ended true, so only remaining limits them.
  while (remaining > 0 && !(inflating && ended)) {
    size_t n = size_t(std::min<uint64_t>(remaining, kChunk));
    ReadAt(fd, data, in.data(), n, path);
    data += n;
    remaining -= n;
    if (crypto)
      for (size_t i = 0; i < n; ++i) in[i] = char(crypto->Decrypt(uint8_t(in[i])));
    if (!inflating) {
      emit(in.data(), n);
      continue;
    }
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = uInt(n);
    // Keeps inflating while input is left or the last call filled the output buffer, which means
    // more output may be pending.
    while (z.avail_in > 0 || z.avail_out == 0) {
      z.next_out = reinterpret_cast<Bytef*>(outBuf.data());
      z.avail_out = uInt(kChunk);
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw rtl::Exception("the compressed data is damaged");
      emit(outBuf.data(), kChunk - z.avail_out);
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
      // Z_BUF_ERROR means nothing more can come from this input, so the next chunk is read.
      if (rc == Z_BUF_ERROR) break;
    }
  }
  // Checked in this order: deflate data cut short, then a length differing from the stated size,
  // then the CRC.
  if (!ended) throw rtl::Exception("the compressed data ends early");
  if (written != entry.size) throw rtl::Exception("the entry is shorter than its stated size");
  if (uint32_t(crc) != entry.crc) throw rtl::Exception("CRC error");
}

// The archive being written: keeps its own offset and the directory.
class Writer {
 public:
  explicit Writer(const std::string& path) : out_(path) {}

  void Write(std::string_view bytes) {
    out_.Write(bytes);
    offset_ += bytes.size();
  }
  uint64_t Offset() const { return offset_; }

  // For descriptor entries the CRC and sizes are written as zero. Zip64 entries put kMax32 in both
  // size fields and add a 20-byte extra field (a 4-byte block header and two 8-byte sizes), and
  // ask for version 45 instead of 20.
  void LocalHeader(const ZipEntry& e) {
    std::string h;
    Put32(h, kLocalSig);
    Put16(h, e.zip64 ? 45 : 20);
    Put16(h, e.flags);
    Put16(h, e.method);
    Put16(h, e.dosTime);
    Put16(h, e.dosDate);
    bool later = e.flags & kFlagDescriptor;
    Put32(h, later ? 0 : e.crc);
    Put32(h, e.zip64 ? kMax32 : later ? 0 : uint32_t(e.compressedSize));
    Put32(h, e.zip64 ? kMax32 : later ? 0 : uint32_t(e.size));
    Put16(h, uint32_t(e.name.size()));
    Put16(h, e.zip64 ? 20 : 0);
    h += e.name;
    if (e.zip64) {
      Put16(h, kZip64Extra);
      Put16(h, 16);
      Put64(h, later ? 0 : e.size);
      Put64(h, later ? 0 : e.compressedSize);
    }
    Write(h);
  }
  // Writes 64-bit sizes exactly when the local header carried the Zip64 extra field, which is why
  // AddFile must choose zip64 before the size is known.
  void Descriptor(const ZipEntry& e) {
    std::string d;
    Put32(d, kDescriptorSig);
    Put32(d, e.crc);
    if (e.zip64) {
      Put64(d, e.compressedSize);
      Put64(d, e.size);
    } else {
      Put32(d, uint32_t(e.compressedSize));
      Put32(d, uint32_t(e.size));
    }
    Write(d);
  }
  // Writes the central directory from the final entries, then the end records. Each entry gets a
  // Zip64 extra field holding only what overflows 32 bits: 16 bytes for the sizes, 8 for the
  // offset, 24 for both.
  void Finish(const std::vector<ZipEntry>& entries) {
    uint64_t start = offset_;
    std::string cd;
    for (const ZipEntry& e : entries) {
      bool sizes64 = e.zip64 || e.size >= kMax32 || e.compressedSize >= kMax32;
      bool offset64 = e.localOffset >= kMax32;
      std::string extra;
      if (sizes64 || offset64) {
        Put16(extra, kZip64Extra);
        Put16(extra, (sizes64 ? 16 : 0) + (offset64 ? 8 : 0));
        if (sizes64) {
          Put64(extra, e.size);
          Put64(extra, e.compressedSize);
        }
        if (offset64) Put64(extra, e.localOffset);
      }
      Put32(cd, kCentralSig);
      Put16(cd, e.madeBy);
      Put16(cd, extra.empty() ? 20 : 45);
      Put16(cd, e.flags);
      Put16(cd, e.method);
      Put16(cd, e.dosTime);
      Put16(cd, e.dosDate);
      Put32(cd, e.crc);
      Put32(cd, sizes64 ? kMax32 : uint32_t(e.compressedSize));
      Put32(cd, sizes64 ? kMax32 : uint32_t(e.size));
      Put16(cd, uint32_t(e.name.size()));
      Put16(cd, uint32_t(extra.size()));
      // Comment length, starting disk and internal attributes are all written as zero.
      Put16(cd, 0);
      Put16(cd, 0);
      Put16(cd, 0);
      Put32(cd, e.externalAttributes);
      Put32(cd, offset64 ? kMax32 : uint32_t(e.localOffset));
      cd += e.name;
      cd += extra;
    }
    Write(cd);
    std::string end;
    // A Zip64 end record is added when the entry count, the directory size or its offset reaches
    // the limit of its classic field.
    bool zip64 = entries.size() >= 0xffff || cd.size() >= kMax32 || start >= kMax32;
    if (zip64) {
      uint64_t recordAt = offset_;
      Put32(end, kEnd64Sig);
      // 44 is the record's length after its first 12 bytes, out of the 56 that ReadDirectoryFd
      // reads.
      Put64(end, 44);
      Put16(end, 3 << 8 | 45);
      Put16(end, 45);
      Put32(end, 0);
      Put32(end, 0);
      Put64(end, entries.size());
      Put64(end, entries.size());
      Put64(end, cd.size());
      Put64(end, start);
      // The locator names disk 0, the Zip64 record's offset and a total of one disk.
      Put32(end, kLocator64Sig);
      Put32(end, 0);
      Put64(end, recordAt);
      Put32(end, 1);
    }
    Put32(end, kEndSig);
    Put16(end, 0);
    Put16(end, 0);
    // The saturated values in the classic record send readers to the Zip64 record for the real
    // ones.
    Put16(end, zip64 ? 0xffff : uint32_t(entries.size()));
    Put16(end, zip64 ? 0xffff : uint32_t(entries.size()));
    Put32(end, zip64 ? kMax32 : uint32_t(cd.size()));
    Put32(end, zip64 ? kMax32 : uint32_t(start));
    Put16(end, 0);
    Write(end);
    // Committed only after the end record, so an exception earlier in the save never commits the
    // new file.
    out_.Commit();
  }

 private:
  rtl::AtomicFileWriter out_;
  uint64_t offset_ = 0;
};

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Adds one file from disk: compressed (or stored) and encrypted in one pass.
ZipEntry AddFile(Writer& w, const AddItem& item, const EngineSettings& s) {
  auto fail = [&](ItemErrorClass cls, const std::string& what) -> ArchiveItemError {
    return ArchiveItemError(ItemStep::Adding, cls, item.diskPath, what);
  };
  Fd f;
  f.fd = ::open(item.diskPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) throw fail(ItemErrorClass::FileOpen, std::string("Cannot open file: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throw fail(ItemErrorClass::FileOpen, std::strerror(errno));
  ZipEntry e;
  e.name = item.storedName;
  e.madeBy = 3 << 8 | 20;
  // Always uses a descriptor, because the CRC and compressed size are known only after streaming.
  // Non-ASCII names are marked UTF-8, and a set password turns on encryption.
  e.flags = kFlagDescriptor | (IsAscii(e.name) ? 0 : kFlagUtf8) | (s.password.empty() ? 0 : kFlagEncrypted);
  int level = DeflateLevel(s.compressionLevel);
  // A negative DeflateLevel means the file is stored without compression.
  e.method = level < 0 ? 0 : 8;
  UnixToDos(st.st_mtim.tv_sec, e.dosTime, e.dosDate);
  // The Unix mode goes in the high 16 bits and the low bit marks the file read-only when the owner
  // write bit is clear: a mode of 0100444 gives 0x81240001.
  e.externalAttributes = uint32_t(st.st_mode & 0xffff) << 16 | ((st.st_mode & 0200) ? 0 : 1);
  // Recorded before the header is written, because the header starts at this offset.
  e.localOffset = w.Offset();
  e.zip64 = uint64_t(st.st_size) >= kZip64From;
  w.LocalHeader(e);

  std::unique_ptr<ZipCrypto> crypto;
  uint64_t compressed = 0;
  std::string buf;
  // Encrypts a copy of the bytes when a password is set, then writes it. Every byte counts toward
  // the compressed size, including the 12-byte encryption header.
  auto put = [&](const char* p, size_t n) {
    buf.assign(p, n);
    if (crypto)
      for (char& c : buf) c = char(crypto->Encrypt(uint8_t(c)));
    w.Write(buf);
    compressed += n;
  };
  if (!s.password.empty()) {
    crypto = std::make_unique<ZipCrypto>(s.password);
    unsigned char head[kCryptHeader];
    // Eleven random bytes and a check byte taken from dosTime, because the CRC is not yet known
    // when the header is written.
    if (::getrandom(head, kCryptHeader - 1, 0) != ssize_t(kCryptHeader - 1))
      throw fail(ItemErrorClass::Archive, "no random bytes for the encryption header");
    head[kCryptHeader - 1] = uint8_t(e.dosTime >> 8);
    put(reinterpret_cast<const char*>(head), kCryptHeader);
  }

  z_stream z{};
  if (e.method == 8 && deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw fail(ItemErrorClass::Archive, "the compressor cannot start");
  std::unique_ptr<z_stream, void (*)(z_stream*)> guard(e.method == 8 ? &z : nullptr,
                                                       [](z_stream* p) { deflateEnd(p); });
  std::string in(kChunk, '\0'), out(kChunk, '\0');
  uLong crc = crc32(0, nullptr, 0);
  uint64_t size = 0;
  // Loops until read returns 0. That last pass of zero bytes leaves the CRC unchanged and, for
  // deflate, triggers Z_FINISH.
  for (;;) {
    ssize_t n = ::read(f.fd, in.data(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(ItemErrorClass::InOut, std::string("Read error: ") + std::strerror(errno));
    size += uint64_t(n);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(in.data()), uInt(n));
    if (e.method == 0) {
      if (n == 0) break;
      put(in.data(), size_t(n));
      continue;
    }
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = uInt(n);
    int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // Repeats while deflate fills the whole output buffer, since more output may then be waiting.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(kChunk);
      rc = deflate(&z, flush);
      put(out.data(), kChunk - z.avail_out);
    } while (z.avail_out == 0);
    if (n == 0) {
      if (rc != Z_STREAM_END) throw fail(ItemErrorClass::Archive, "the compressor failed");
      break;
    }
  }
  // A file that grew past the classic limit while read no longer fits the
  // descriptor form chosen for it.
  if (!e.zip64 && (size >= kMax32 || compressed >= kMax32))
    throw fail(ItemErrorClass::InOut, "the file grew beyond 4 GiB while it was read");
  // The measured values, not the fstat size, go into the descriptor and the central directory.
  e.crc = uint32_t(crc);
  e.size = size;
  e.compressedSize = compressed;
  w.Descriptor(e);
  return e;
}

// Copies an entry of the old archive as it is stored (compressed and, when
// it was, encrypted), under a fresh local header.
ZipEntry CopyEntry(Writer& w, int fd, const ZipEntry& old, uint64_t directoryOffset, const std::string& path) {
  uint64_t data;
  try {
    // A damaged old entry fails the whole save as an EArchiveError instead of an error for one
    // item.
    data = DataOffset(fd, old, directoryOffset, path);
  } catch (const EArchiveError&) {
    throw;
  } catch (const rtl::Exception& e) {
    throw EArchiveError("The archive \"" + path + "\" is damaged at \"" + old.name + "\": " + e.MessageUtf8());
  }
  ZipEntry e = old;
  e.localOffset = w.Offset();
  w.LocalHeader(e);
  std::string buf(kChunk, '\0');
  uint64_t remaining = old.compressedSize;
  while (remaining > 0) {
    size_t n = size_t(std::min<uint64_t>(remaining, kChunk));
    ReadAt(fd, data, buf.data(), n, path);
    w.Write(std::string_view(buf.data(), n));
    data += n;
    remaining -= n;
  }
  // Copying stops at compressedSize, so the old descriptor is not copied; a new one is written
  // from the central directory's values.
  if (e.flags & kFlagDescriptor) w.Descriptor(e);
  return e;
}

}  // namespace

// Only entries whose madeBy high byte is 3 carry a Unix mode in the high 16 bits, and only those
// can be links.
bool ZipEntry::IsSymlink() const { return (madeBy >> 8) == 3 && S_ISLNK(externalAttributes >> 16); }

std::vector<ZipEntry> ReadZipDirectory(const std::string& path) {
  Fd f;
  uint64_t size = OpenForReading(f, path);
  return ReadDirectoryFd(f.fd, size, path).entries;
}

// Copies the kept entries in their old order and then appends the new files. The old file stays
// open through old.fd while Writer builds the new archive, which Finish commits at the end.
void ZipEngine::Save() {
  const std::string& path = settings_.archive;
  if (!NeedsWrite()) return;
  Fd old;
  Directory dir;
  if (ArchiveExists()) {
    uint64_t size = OpenForReading(old, path);
    dir = ReadDirectoryFd(old.fd, size, path);
  }
  std::unordered_set<std::string> names;
  for (const ZipEntry& e : dir.entries) names.insert(e.name);
  // The predicate tells TakePending which names are already in the archive; the stored names it
  // returns mark the old entries that are not copied.
  std::vector<AddItem> items = TakePending([&](const std::string& n) { return names.count(n) > 0; });
  std::unordered_set<std::string> replaced;
  for (const AddItem& item : items) replaced.insert(item.storedName);

  Writer w(path);
  std::vector<ZipEntry> written;
  for (const ZipEntry& e : dir.entries)
    if (!replaced.count(e.name)) written.push_back(CopyEntry(w, old.fd, e, dir.directoryOffset, path));
  for (const AddItem& item : items) written.push_back(AddFile(w, item, settings_));
  w.Finish(written);
}

// Handles entries in directory order and stops at the first failure. Item errors pass through, and
// other rtl exceptions become Archive item errors naming the entry.
void ZipEngine::ExtractAll(const std::string& folder, const std::function<void(const std::string&)>& extracted) {
  const std::string& path = settings_.archive;
  Fd f;
  uint64_t size = OpenForReading(f, path);
  Directory dir = ReadDirectoryFd(f.fd, size, path);
  for (const ZipEntry& e : dir.entries) {
    try {
      if (e.IsDir()) {
        PrepareTarget(folder, e.name, true);
        continue;
      }
      uint64_t data = DataOffset(f.fd, e, dir.directoryOffset, path);
      if (e.IsSymlink()) {
        // The link target is collected in memory, so its stated size is capped before any reading.
        if (e.size > kMaxLinkTarget) throw rtl::Exception("the link target is too long");
        std::string target;
        ReadContent(f.fd, e, data, settings_.password, path, [&](const char* p, size_t n) { target.append(p, n); });
        MakeSafeSymlink(folder, e.name, target);
        continue;
      }
      std::string target = PrepareTarget(folder, e.name, false);
      // The content goes to a temporary file renamed into place once its
      // CRC checked out, so a damaged entry leaves no half file behind.
      rtl::AtomicFileWriter out(target);
      ReadContent(f.fd, e, data, settings_.password, path,
                  [&](const char* p, size_t n) { out.Write(std::string_view(p, n)); });
      out.Commit();
      // Archives made elsewhere carry no Unix mode, only the read-only bit.
      bool unixMode = (e.madeBy >> 8) == 3 && (e.externalAttributes >> 16) != 0;
      // Without a Unix mode, the read-only bit gives 0444 and its absence gives 0666.
      SetFileMode(target, unixMode ? e.externalAttributes >> 16 : (e.externalAttributes & 1) ? 0444 : 0666);
      SetFileTime(target, DosToUnix(e.dosTime, e.dosDate));
      if (extracted) extracted(e.name);
    } catch (const ArchiveItemError&) {
      throw;
    } catch (const rtl::Exception& ex) {
      throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::Archive, e.name, ex.MessageUtf8());
    }
  }
}

}  // namespace scriptlib::archive
