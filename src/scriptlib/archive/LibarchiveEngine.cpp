#include "scriptlib/archive/LibarchiveEngine.h"

#include "rtl/AtomicFile.h"
#include "rtl/FileSystem.h"
#include "rtl/TempFiles.h"
#include "rtl/UniqueFd.h"
#include "scriptlib/archive/GzipFile.h"
#include "scriptlib/archive/ZipDirectory.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_set>

namespace scriptlib::archive {

namespace {

constexpr size_t kChunk = 1 << 16;

enum class Format { Zip, Tar, Cab, Raw };
enum class Filter { None, Gzip, Bzip2 };

struct Kind {
  Format format;
  Filter filter;
  bool writable;
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

bool EndsWith(const std::string& s, const char* ending) {
  size_t n = std::strlen(ending);
  return s.size() >= n && s.compare(s.size() - n, n, ending) == 0;
}

const char kKnownKinds[] = ".zip, .tar, .tgz, .tar.gz, .gz, .tbz, .tbz2, .tar.bz2, .bz2, .cab, .exe";

Kind KindOf(const std::string& path) {
  const std::string name = Lower(path);
  if (EndsWith(name, ".zip")) return {Format::Zip, Filter::None, true};
  if (EndsWith(name, ".exe")) return {Format::Zip, Filter::None, false};
  if (EndsWith(name, ".tar")) return {Format::Tar, Filter::None, true};
  if (EndsWith(name, ".tgz") || EndsWith(name, ".tar.gz")) return {Format::Tar, Filter::Gzip, true};
  if (EndsWith(name, ".tbz") || EndsWith(name, ".tbz2") || EndsWith(name, ".tar.bz2"))
    return {Format::Tar, Filter::Bzip2, true};
  if (EndsWith(name, ".bz2")) return {Format::Raw, Filter::Bzip2, true};
  if (EndsWith(name, ".cab")) return {Format::Cab, Filter::None, false};
  throw EArchiveError("The archive type of \"" + path + "\" is not supported (known kinds: " + kKnownKinds + ")");
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// libarchive converts entry names to and from the thread's locale; names on
// disk and in our strings are UTF-8 whatever the process's locale is, so
// its calls run in a UTF-8 locale of this thread for the time being.
class Utf8Names {
 public:
  Utf8Names() : old_(::uselocale(Utf8())) {}
  ~Utf8Names() { ::uselocale(old_); }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  static locale_t Utf8() {
    // (locale_t)0 leaves the thread's locale as it is.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return utf8;
  }
  locale_t old_;
};

std::string ErrorText(::archive* a, const char* otherwise) {
  const char* text = archive_error_string(a);
  std::string out = text && *text ? text : otherwise;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

void CheckReadable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EArchiveError("Cannot open archive \"" + path + "\": " + std::strerror(errno));
  struct stat st {};
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) throw EArchiveError("Cannot open archive \"" + path + "\": not a regular file");
}

// libarchive's message for a password its check of an entry refused.
constexpr std::string_view kWrongPassword = "Incorrect passphrase";

EArchiveError Damaged(const std::string& path, const std::string& why) {
  return EArchiveError("The archive \"" + path + "\" is damaged: " + why);
}

// An archive opened for reading in its kind's format and filter only, so a
// file is never read as a kind its name does not say.
class Reader {
 public:
  Reader(const Kind& kind, const std::string& path, const std::string& password) : a_(archive_read_new()) {
    if (!a_) throw EArchiveError("The archive reader cannot start");
    if (kind.filter == Filter::Gzip) archive_read_support_filter_gzip(a_);
    if (kind.filter == Filter::Bzip2) archive_read_support_filter_bzip2(a_);
    switch (kind.format) {
      // The seekable reader goes by the central directory, as the format
      // says, not by the local headers one after another.
      case Format::Zip: archive_read_support_format_zip_seekable(a_); break;
      case Format::Tar: archive_read_support_format_tar(a_); break;
      case Format::Cab: archive_read_support_format_cab(a_); break;
      case Format::Raw: archive_read_support_format_raw(a_); break;
    }
    if (!password.empty()) archive_read_add_passphrase(a_, password.c_str());
    if (archive_read_open_filename(a_, path.c_str(), kChunk) != ARCHIVE_OK) {
      std::string why = ErrorText(a_, "it cannot be read");
      archive_read_free(a_);
      throw EArchiveError("The archive \"" + path + "\" cannot be read: " + why);
    }
  }
  ~Reader() { archive_read_free(a_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ::archive* get() const { return a_; }

 private:
  ::archive* a_;
};

std::string EntryName(::archive_entry* e) {
  const char* utf8 = archive_entry_pathname_utf8(e);
  if (utf8) return utf8;
  const char* name = archive_entry_pathname(e);
  return name ? name : "";
}

// ---- extraction ---------------------------------------------------------------------------

class Extraction {
 public:
  Extraction(const std::string& folder, const std::string& archivePath, bool zip)
      : tree_(RealFolder(folder)), archive_(archivePath), zip_(zip) {}

  // One entry; `name` is what it is called in errors and in the list.
  // True for a file whose content was extracted.
  bool Entry(::archive* in, ::archive_entry* e, const std::string& name) {
    const mode_t type = archive_entry_filetype(e);
    if (archive_entry_hardlink(e))
      // A hard link could stand for a file outside the target folder.
      throw rtl::Exception("the entry \"" + name + "\" is of a kind that is not extracted");
    // Old writers mark folders only by the name's trailing "/".
    const bool folder = type == AE_IFDIR || ((type == AE_IFREG || type == 0) && !name.empty() && name.back() == '/');
    if (folder) {
      tree_.Folder(name);
      return false;
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink_utf8(e);
      if (!target) target = archive_entry_symlink(e);
      MakeSafeSymlink(tree_.Path(), name, target ? target : "");
      links_.push_back(name);
      return false;
    }
    if (type != AE_IFREG)
      // Devices and pipes could stand for things outside the target folder.
      throw rtl::Exception("the entry \"" + name + "\" is of a kind that is not extracted");
    const bool encrypted = zip_ && archive_entry_is_data_encrypted(e);
    if (encrypted && password_.empty()) throw rtl::Exception("the entry is encrypted and no password is set");
    WriteFile(in, e, tree_.File(name), encrypted);
    return true;
  }

  void SetPassword(const std::string& password) { password_ = password; }

  // Every link made is looked at again now that the whole tree stands: a
  // link made later may have changed where an earlier one leads.
  void Finish() {
    for (const std::string& link : links_) {
      if (!LinkStaysInside(tree_.Path(), link)) {
        std::string path = tree_.Path() + "/" + link;
        std::replace(path.begin(), path.end(), '\\', '/');
        ::unlink(path.c_str());
        throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::Archive, link,
                               "the link \"" + link + "\" points outside the target folder");
      }
    }
    // Nothing is flushed here, as archivers do: each file is renamed into
    // place only once whole, and a flush of the whole file system made the
    // extraction wait for what other programs had written.
  }

 private:
  // The folder's own path may pass through links, the script's choice;
  // messages name it as it really is.
  static std::string RealFolder(const std::string& folder) {
    std::unique_ptr<char, void (*)(void*)> real(::realpath(folder.c_str(), nullptr), std::free);
    return real ? std::string(real.get()) : folder;
  }

  // The password check of traditional zip encryption is one byte of its
  // header, so a wrong password passes it once in 256: the data it then
  // decrypts fails on its CRC, its decompression or its size instead. For
  // an encrypted entry, whose password was given, such a failure of its
  // data is a wrong password or damaged data.
  static rtl::Exception EntryDataError(const std::string& why, bool encrypted) {
    if (!encrypted || why.starts_with(kWrongPassword)) return rtl::Exception(why);
    return rtl::Exception(std::string(kWrongPassword) + ", or the entry's data is damaged: " + why);
  }

  // A file's content goes to a temporary name beside it, made only where
  // no file is, renamed over the target once whole.
  void WriteFile(::archive* in, ::archive_entry* e, const TargetTree::Place& at, bool encrypted) {
    const std::string target = tree_.PathOf(at.name);
    const mode_t mode = archive_entry_perm(e) & 0777;
    rtl::TempFile tmp;  // removed with its holder unless renamed over the target
    if (int err = rtl::MakeTempBeside(at.name, "extract", mode, tmp, at.dir))
      throw rtl::EStreamError("the file \"" + target + "\" cannot be created: " + std::strerror(err));
    const int fd = tmp.Fd();
    const bool sized = archive_entry_size_is_set(e);
    const uint64_t stated = sized ? uint64_t(std::max<la_int64_t>(archive_entry_size(e), 0)) : UINT64_MAX;
    const bool sparse = archive_entry_sparse_count(e) > 0;
    uint64_t end = 0;
    for (;;) {
      const void* buffer = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int r = archive_read_data_block(in, &buffer, &size, &offset);
      if (r == ARCHIVE_EOF) break;
      if (r != ARCHIVE_OK) {
        std::string why = ErrorText(in, "the entry's data is damaged");
        if (zip_) throw EntryDataError(why, encrypted);
        throw Damaged(archive_, why);
      }
      // More than the stated size is a damaged or hostile entry; stop
      // before it fills the disk.
      if (offset < 0 || uint64_t(offset) > stated || size > stated - uint64_t(offset))
        throw EntryDataError("the entry holds more data than its stated size", encrypted);
      WriteAt(fd, static_cast<const char*>(buffer), size, uint64_t(offset), target);
      end = std::max(end, uint64_t(offset) + size);
    }
    if (sized && end != stated) {
      // Only a sparse entry may end in a hole.
      if (!sparse) throw EntryDataError("the entry is shorter than its stated size", encrypted);
      if (::ftruncate(fd, off_t(stated)) != 0)
        throw rtl::EStreamError("the file \"" + target + "\" cannot be written: " + std::strerror(errno));
    }
    timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    if (archive_entry_atime_is_set(e)) times[0] = {archive_entry_atime(e), archive_entry_atime_nsec(e)};
    if (archive_entry_mtime_is_set(e)) times[1] = {archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
    ::futimens(fd, times);
    if (int err = tmp.CheckWritten())
      throw rtl::EStreamError("the file \"" + target + "\" cannot be written: " + std::strerror(err));
    if (int err = tmp.RenameOver(at.name)) {
      if (err == EISDIR) throw rtl::Exception("\"" + target + "\" exists and is a folder");
      throw rtl::EStreamError("the file \"" + target + "\" cannot be created: " + std::strerror(err));
    }
  }

  static void WriteAt(int fd, const char* p, size_t size, uint64_t offset, const std::string& target) {
    if (!rtl::WriteAllAt(fd, std::string_view(p, size), int64_t(offset)))
      throw rtl::EStreamError("the file \"" + target + "\" cannot be written: " + std::strerror(errno));
  }

  TargetTree tree_;
  std::string archive_;
  bool zip_;
  std::string password_;
  std::vector<std::string> links_;
};

// ---- writing --------------------------------------------------------------------------------

// libarchive writes through C callbacks: an exception may not pass them, so
// it waits here until the call that failed has returned.
struct OutputFile {
  rtl::AtomicFileWriter file;
  std::exception_ptr failure;

  static la_ssize_t Write(::archive*, void* self, const void* buffer, size_t size) {
    auto* out = static_cast<OutputFile*>(self);
    try {
      out->file.Write(std::string_view(static_cast<const char*>(buffer), size));
      return la_ssize_t(size);
    } catch (...) {
      out->failure = std::current_exception();
      return -1;
    }
  }
};

class Writer {
 public:
  Writer(const Kind& kind, const EngineSettings& s) : a_(archive_write_new()), out_{rtl::AtomicFileWriter(s.archive), {}} {
    if (!a_) throw EArchiveError("The archive writer cannot start");
    const int level = DeflateLevel(s.compressionLevel);
    const std::string levelText = std::to_string(level < 0 ? 6 : level);
    switch (kind.format) {
      case Format::Zip:
        archive_write_set_format_zip(a_);
        // Names are UTF-8, and flagged so where they are not plain ASCII.
        Option("zip", "hdrcharset", "UTF-8");
        Option("zip", "compression", level < 0 ? "store" : "deflate");
        if (level >= 0) Option("zip", "compression-level", levelText.c_str());
        if (!s.password.empty()) {
          Option("zip", "encryption", "zipcrypt");
          archive_write_set_passphrase(a_, s.password.c_str());
        }
        break;
      case Format::Tar: archive_write_set_format_pax_restricted(a_); break;
      case Format::Raw: archive_write_set_format_raw(a_); break;
      case Format::Cab: throw EArchiveError("Cabinet files cannot be written");
    }
    if (kind.filter == Filter::Gzip) archive_write_add_filter_gzip(a_);
    if (kind.filter == Filter::Bzip2) archive_write_add_filter_bzip2(a_);
    if (kind.filter != Filter::None) {
      const std::string filterLevel = std::to_string(std::clamp(level < 0 ? 6 : level, 1, 9));
      archive_write_set_filter_option(a_, nullptr, "compression-level", filterLevel.c_str());
    }
    // Whole blocks matter to tapes only; the file ends where its data does.
    archive_write_set_bytes_in_last_block(a_, 1);
    if (archive_write_open(a_, &out_, nullptr, &OutputFile::Write, nullptr) != ARCHIVE_OK) Fail("open");
  }
  ~Writer() { archive_write_free(a_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Header(::archive_entry* e) {
    if (archive_write_header(a_, e) < ARCHIVE_WARN) Fail("write");
  }
  void Data(const void* buffer, size_t size) {
    if (archive_write_data(a_, buffer, size) < 0) Fail("write");
  }
  void Finish() {
    if (archive_write_close(a_) != ARCHIVE_OK) Fail("close");
    out_.file.Commit();
  }
  ::archive* get() const { return a_; }

 private:
  void Option(const char* module, const char* name, const char* value) {
    if (archive_write_set_format_option(a_, module, name, value) < ARCHIVE_WARN) Fail("set up");
  }
  [[noreturn]] void Fail(const char* step) {
    if (out_.failure) std::rethrow_exception(out_.failure);
    throw EArchiveError(std::string("The archive cannot be written (") + step + "): " + ErrorText(a_, "unknown error"));
  }

  ::archive* a_;
  OutputFile out_;
};

class LibarchiveEngine : public ArchiveEngine {
 public:
  LibarchiveEngine(EngineSettings settings, Kind kind) : ArchiveEngine(std::move(settings)), kind_(kind) {}

  void Save() override {
    if (!NeedsWrite()) return;
    const std::string& path = settings_.archive;
    if (!kind_.writable)
      throw EArchiveError("The archive \"" + path + "\" is of a kind that is read, not written");
    Utf8Names utf8;
    const bool exists = ArchiveExists();
    std::unordered_set<std::string> names;
    const bool entries = exists && CheckOld(path);
    if (entries) {
      Reader in(kind_, path, settings_.password);
      ::archive_entry* e;
      while (Next(in, e)) names.insert(StoredName(e));
    }
    std::vector<AddItem> items = TakePending([&](const std::string& n) { return names.count(OwnName(n)) > 0; });
    if (kind_.format == Format::Raw && items.size() > 1)
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::Archive, items.back().diskPath,
                             "a bzip2 archive holds one file");
    if (kind_.format == Format::Raw && items.empty() && exists) return;
    std::unordered_set<std::string> replaced;
    for (const AddItem& item : items) replaced.insert(OwnName(item.storedName));

    Writer w(kind_, settings_);
    if (entries && kind_.format != Format::Raw) {
      // Entries are copied through: decompressed and written again.
      Reader in(kind_, path, settings_.password);
      ::archive_entry* e;
      std::string buffer(kChunk, '\0');
      while (Next(in, e)) {
        if (replaced.count(StoredName(e))) continue;
        w.Header(e);
        for (;;) {
          la_ssize_t n = archive_read_data(in.get(), buffer.data(), buffer.size());
          if (n < 0) throw Damaged(path, ErrorText(in.get(), "an entry cannot be read"));
          if (n == 0) break;
          w.Data(buffer.data(), size_t(n));
        }
      }
    }
    for (const AddItem& item : items) AddFile(w, item);
    w.Finish();
  }

  void ExtractAll(const std::string& folder, const std::function<void(const std::string&)>& extracted) override {
    const std::string& path = settings_.archive;
    if (!CheckOld(path)) return;
    Utf8Names utf8;
    Reader in(kind_, path, settings_.password);
    Extraction x(folder, path, kind_.format == Format::Zip);
    x.SetPassword(settings_.password);
    ::archive_entry* e;
    while (Next(in, e)) {
      const std::string name = StoredName(e);
      bool file = false;
      try {
        file = x.Entry(in.get(), e, name);
      } catch (const ArchiveItemError&) {
        throw;
      } catch (const EArchiveError&) {
        throw;
      } catch (const rtl::EStreamError& ex) {
        throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::FileCreate, name, ex.MessageUtf8());
      } catch (const rtl::Exception& ex) {
        throw ArchiveItemError(ItemStep::Extracting, ItemErrorClass::Archive, name, ex.MessageUtf8());
      }
      if (file && extracted) extracted(name);
    }
    x.Finish();
  }

 private:
  // Our own look at the archive before libarchive reads it: a zip's
  // directory (damaged, overlapping entries), a gzip stream's check sums,
  // which libarchive does not compare.
  // False for a zip archive without entries, which libarchive does not
  // take for a zip archive at all.
  bool CheckOld(const std::string& path) const {
    CheckReadable(path);
    if (kind_.format == Format::Zip && ReadZipDirectory(path).empty()) return false;
    if (kind_.filter == Filter::Gzip) VerifyGzipStream(path);
    return true;
  }

  bool Next(Reader& in, ::archive_entry*& e) const {
    const la_int64_t before = archive_filter_bytes(in.get(), 0);
    int r = archive_read_next_header(in.get(), &e);
    if (r == ARCHIVE_EOF) {
      // libarchive takes the end of the file for the end of the archive; a
      // tar archive cut off right after an entry would pass for whole.
      // The end blocks, when read, are at least one block more.
      if (kind_.format == Format::Tar && archive_filter_bytes(in.get(), 0) - before < 512)
        throw Damaged(settings_.archive, "it ends without its end blocks");
      return false;
    }
    // A warning is no less a damaged header (a pax record that does not
    // fit, a name that cannot be read).
    if (r != ARCHIVE_OK) throw Damaged(settings_.archive, ErrorText(in.get(), "a header cannot be read"));
    return true;
  }

  // A single compressed file has no name of its own: the archive's, less
  // its ending.
  std::string StoredName(::archive_entry* e) const {
    if (kind_.format != Format::Raw) return EntryName(e);
    std::string base = BaseName(settings_.archive);
    return base.substr(0, base.size() - 4);
  }
  std::string OwnName(const std::string& storedName) const {
    return kind_.format == Format::Raw ? StoredName(nullptr) : storedName;
  }

  void AddFile(Writer& w, const AddItem& item) {
    rtl::UniqueFd file(::open(item.diskPath.c_str(), O_RDONLY | O_CLOEXEC));
    const int fd = file.Get();
    if (fd < 0)
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::FileOpen, item.diskPath, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0)
      throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::FileOpen, item.diskPath, std::strerror(errno));
    std::unique_ptr<::archive_entry, void (*)(::archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), OwnName(item.storedName).c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), st.st_mode & 07777);
    archive_entry_set_size(e.get(), st.st_size);
    archive_entry_set_mtime(e.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    w.Header(e.get());
    std::string buffer(kChunk, '\0');
    uint64_t left = uint64_t(st.st_size);
    // Exactly the size the header states: a file that grows while it is
    // read is cut there, one that shrinks fails the save.
    while (left > 0) {
      ssize_t n = ::read(fd, buffer.data(), size_t(std::min<uint64_t>(left, kChunk)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::InOut, item.diskPath, std::strerror(errno));
      if (n == 0)
        throw ArchiveItemError(ItemStep::Adding, ItemErrorClass::InOut, item.diskPath, "the file shrank while read");
      w.Data(buffer.data(), size_t(n));
      left -= uint64_t(n);
    }
  }

  Kind kind_;
};

}  // namespace

std::unique_ptr<ArchiveEngine> MakeArchiveEngine(EngineSettings settings) {
  if (EndsWith(Lower(settings.archive), ".gz") && !EndsWith(Lower(settings.archive), ".tar.gz"))
    return MakeGzipFileEngine(std::move(settings));
  Kind kind = KindOf(settings.archive);
  return std::make_unique<LibarchiveEngine>(std::move(settings), kind);
}

}  // namespace scriptlib::archive
