// Check: a file too large for the memory a process may use fails to load with
// the reader's ordinary error, and the object keeps what it held.
#include "rtl/AtomicFile.h"
#include "rtl/Exceptions.h"
#include "rtl/IniFile.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include "InChildProcess.h"
#include "TempDirTest.h"

#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <new>

using namespace rtl;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimitWorks = false;  // the sanitizer reserves far more address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif
#else
constexpr bool kAddressLimitWorks = true;
#endif

// The process's address space now, from /proc.
size_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * size_t(::sysconf(_SC_PAGESIZE));
}

class LowMemoryLoad : public TempDirTest {};

TEST_F(LowMemoryLoad, ReadersReportTheirOwnErrorAndKeepTheirContent) {
  if (!kAddressLimitWorks) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
  // 48 MB of short lines under a UTF-8 mark: the bytes fit in the limit, the
  // decoded text (twice as large) does not, even in memory the process
  // freed before and still holds.
  constexpr size_t kSize = 48u << 20;
  std::string bytes = "\xEF\xBB\xBF[S]\r\n";
  while (bytes.size() < kSize) bytes += "key=value\r\n";
  WriteFileAtomic(Path("big.txt"), bytes);
  std::string().swap(bytes);

  struct Reader {
    const char* name;
    std::function<void(const std::string&)> load;  // throws on failure, checks content kept
  };
  const Reader readers[] = {
      {"ini file",
       [](const std::string& path) {
         IniFile ini;
         ini.LoadFromText(u"[Keep]\r\nk=v\r\n");
         try {
           ini.LoadFromFile(path);
         } catch (const EFOpenError&) {
           EXPECT_EQ(ini.ReadString(u"Keep", u"k", u""), u"v");
           throw;
         }
       }},
      {"wide list from a file",
       [](const std::string& path) {
         TWideStringList list;
         list.Add(u"keep");
         try {
           list.LoadFromFile(path);
         } catch (const EFOpenError&) {
           EXPECT_EQ(list.Count(), 1);
           throw;
         }
       }},
      {"8-bit list from a stream",
       [](const std::string& path) {
         TStringList list;
         list.Add("keep");
         TFileStream stream(path, fmOpenRead);
         try {
           list.LoadFromStream(stream);
         } catch (const EReadError&) {
           EXPECT_EQ(list.Count(), 1);
           throw;
         }
       }},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    std::string path = Path("big.txt");
    int status = RunInChildProcess([&] {
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = AddressSpaceBytes() + kSize + kSize / 4;
      ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
      try {
        reader.load(path);
        ADD_FAILURE() << "loaded within the limit";
      } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("Not enough memory"), std::string::npos) << e.what();
      } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "std::bad_alloc escaped";
      }
    });
    EXPECT_EQ(status, 0);
  }
}

}  // namespace
