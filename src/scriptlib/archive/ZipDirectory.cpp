/*
 * Reads a zip archive's central directory straight from the file and checks it against the file's
 * size before anything else relies on it. ReadZipDirectory opens the path, and ReadDirectoryFd
 * finds the end record among the file's last bytes, follows a Zip64 locator when one precedes it,
 * and corrects the offsets of an archive with a prefix. It then parses each entry, filling
 * saturated fields from the Zip64 extra field. Every entry's fixed header and compressed data must
 * end before the directory, and, sorted by offset, no entry's data may run into the next one's
 * header; any breach throws EArchiveError.
 */
#include "scriptlib/archive/ZipDirectory.h"

#include "rtl/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scriptlib::archive {

namespace {

constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kLocator64Sig = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t kMax32 = 0xffffffff;
// A local header's fixed part; its name and extra field follow.
constexpr uint64_t kLocalHeader = 30;

// Zip fields are little-endian; these helpers build values from raw bytes, so the host's byte
// order does not matter.
uint16_t Get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Get64(const unsigned char* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }
// Returns the file's size, which all later bounds checks are made against; only a regular file is
// accepted.
uint64_t OpenForReading(rtl::UniqueFd& f, const std::string& path) {
  f.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f.Valid()) throw EArchiveError("Cannot open archive \"" + path + "\": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(f.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw EArchiveError("Cannot open archive \"" + path + "\": not a regular file");
  return uint64_t(st.st_size);
}

struct Directory {
  std::vector<ZipEntry> entries;
  uint64_t directoryOffset = 0;  // every entry's data lies before it
};

Directory ReadDirectoryFd(int fd, uint64_t fileSize, const std::string& path) {
  if (fileSize < 22) throw EArchiveError("The file \"" + path + "\" is not a zip archive");
  // The end record's 22 fixed bytes plus the longest comment, 65535, give 65557, so its signature
  // lies in that many last bytes or the file is no zip archive.
  size_t tail = size_t(std::min<uint64_t>(fileSize, 22 + 0xffff));
  std::string buf(tail, '\0');
  ReadAt(fd, fileSize - tail, buf.data(), tail, path);
  auto* b = reinterpret_cast<const unsigned char*>(buf.data());
  // The end record is the last signature whose comment reaches the end of
  // the file exactly; a comment may itself hold the signature's bytes.
  size_t at = std::string::npos;
  // Scans backwards from the last place a 22-byte record fits: for a 100-byte archive without a
  // comment, tail is 100 and the match is at 78, since 78 + 22 + 0 = 100.
  for (size_t i = tail - 22 + 1; i-- > 0;) {
    if (Get32(b + i) == kEndSig && i + 22 + Get16(b + i + 20) == tail) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) throw EArchiveError("The file \"" + path + "\" is not a zip archive");
  const unsigned char* e = b + at;
  uint64_t endPos = fileSize - tail + at;
  // The total entry count, directory size and offset; a Zip64 record replaces all three when
  // present.
  uint64_t count = Get16(e + 10), cdSize = Get32(e + 12), cdOffset = Get32(e + 16);
  // An archive of one volume has both disk numbers zero and this disk's entry count equal to the
  // total.
  bool spanned = Get16(e + 4) != 0 || Get16(e + 6) != 0 || Get16(e + 8) != count;
  uint64_t directoryEnd = endPos;
  auto damaged = [&](const std::string& why) { return EArchiveError("The archive \"" + path + "\" is damaged: " + why); };
  // The Zip64 end record, when a locator stands right before the end record.
  unsigned char loc[20] = {};
  if (endPos >= 20) ReadAt(fd, endPos - 20, loc, sizeof loc, path);
  if (endPos >= 20 && Get32(loc) == kLocator64Sig) {
    uint64_t recordAt = Get64(loc + 8);
    // The 56-byte record must end no later than the locator, which fills the 20 bytes before the
    // end record.
    if (recordAt > endPos - 20 || endPos - 20 - recordAt < 56) throw damaged("its Zip64 end record is misplaced");
    unsigned char rec[56];
    ReadAt(fd, recordAt, rec, sizeof rec, path);
    if (Get32(rec) != kEnd64Sig) throw damaged("its Zip64 end record is missing");
    count = Get64(rec + 32);
    cdSize = Get64(rec + 40);
    cdOffset = Get64(rec + 48);
    spanned = Get32(rec + 16) != 0 || Get32(rec + 20) != 0 || Get64(rec + 24) != count;
    // The directory then ends where the Zip64 record starts, not at the end record.
    directoryEnd = recordAt;
  } else if (cdSize == kMax32 || cdOffset == kMax32) {
    // A saturated size or offset without a locator leaves the real value unknown.
    throw damaged("its Zip64 end record is missing");
  }
  if (spanned) throw EArchiveError("The archive \"" + path + "\" spans several volumes, which is not supported");
  // A self-extracting archive is a program with the archive appended; when
  // its offsets were not moved along, they all fall short by the program's
  // length, which the directory's real place tells.
  uint64_t shift = 0;
  // Example: a 1000-byte program, and a 200-byte directory that ends at 5000 but has 3800 stored
  // as its offset; no signature is found there, so the shift is 5000 - 200 - 3800 = 1000.
  if (count > 0 && cdSize <= directoryEnd && cdOffset < directoryEnd - cdSize) {
    unsigned char sig[4];
    ReadAt(fd, cdOffset, sig, sizeof sig, path);
    if (Get32(sig) != kCentralSig) shift = directoryEnd - cdSize - cdOffset;
  }
  cdOffset += shift;
  // Each directory entry takes at least 46 bytes, so a count above cdSize / 46 is refused before
  // the reserve below; a 4600-byte directory holds at most 100 entries.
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
      // The extra field follows the 46-byte fixed part and the name; only saturated fields appear
      // in the Zip64 block, 8 bytes each, so with just the offset saturated its first 8 bytes are
      // the offset.
      const unsigned char* x = h + 46 + nameLen;
      const unsigned char* xEnd = x + extraLen;
      bool found = false;
      while (xEnd - x >= 4) {
        uint16_t id = Get16(x), len = Get16(x + 2);
        // A block whose length runs past the extra field ends the search, which then counts as the
        // Zip64 field being absent.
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
    // The shift is added to every local offset; this check keeps that sum from wrapping.
    if (entry.localOffset > UINT64_MAX - shift) throw damaged("the data of \"" + entry.name + "\" does not fit in the file");
    entry.localOffset += shift;
    // At least a local header's fixed part and the compressed data must fit between the entry's
    // start and the directory.
    if (entry.localOffset > cdOffset || cdOffset - entry.localOffset < kLocalHeader ||
        entry.compressedSize > cdOffset - entry.localOffset - kLocalHeader)
      throw damaged("the data of \"" + entry.name + "\" does not fit in the file");
    dir.entries.push_back(std::move(entry));
    pos += 46 + nameLen + extraLen + commentLen;
  }
  // Each entry's data lies before the next entry's local header: entries
  // sharing data would let a small archive write the same bytes out again
  // and again (40 entries over one record of 64 MiB write 2.5 GiB).
  std::vector<const ZipEntry*> byOffset;
  byOffset.reserve(dir.entries.size());
  for (const ZipEntry& entry : dir.entries) byOffset.push_back(&entry);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const ZipEntry* a, const ZipEntry* b) { return a->localOffset < b->localOffset; });
  for (size_t i = 1; i < byOffset.size(); ++i) {
    const ZipEntry& before = *byOffset[i - 1];
    // Example: an entry at 0 with 100 compressed bytes and the next one at 120 fail, since 120 <
    // 30 + 100; two entries at the same offset always fail.
    if (byOffset[i]->localOffset - before.localOffset < kLocalHeader + before.compressedSize)
      throw damaged("the entries \"" + before.name + "\" and \"" + byOffset[i]->name + "\" overlap");
  }
  return dir;
}

}  // namespace


std::vector<ZipEntry> ReadZipDirectory(const std::string& path) {
  rtl::UniqueFd f;
  uint64_t size = OpenForReading(f, path);
  // Only the entries are returned; the directory offset is dropped.
  return ReadDirectoryFd(f.Get(), size, path).entries;
}

}  // namespace scriptlib::archive
