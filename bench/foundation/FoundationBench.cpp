// Foundation readers at growing sizes: each row should grow at most linearly
// from the smaller size to the larger.
//
//   registry hive: opening a key and reading one value from a hive whose one
//     key holds N values (or N subkeys); the first read parses the file, the
//     following ones should cost next to nothing while it is unchanged;
//   ini file: ReadSections over N sections, ReadSection over N keys.
//
//   build/bench/foundation/foundation_bench
#include "platform/HiveFile.h"
#include "platform/Registry.h"
#include "rtl/AtomicFile.h"
#include "rtl/IniFile.h"
#include "rtl/StringList.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

rtl::WideString Name(const char* prefix, int i) { return rtl::Utf8ToUtf16(prefix + std::to_string(i)); }

struct HiveCase {
  bool subkeys;
  int count;
  std::string dir;
  size_t bytes = 0;
};

void HiveTable(const std::string& base) {
  std::vector<HiveCase> cases;
  for (bool subkeys : {false, true})
    for (int n : {1000, 16000, 64000})
      cases.push_back({subkeys, n, base + "/" + (subkeys ? "k" : "v") + std::to_string(n)});
  for (HiveCase& c : cases) {
    platform::RegKeyNode root(u"HKEY_CURRENT_USER");
    platform::RegKeyNode& key = root.Make({u"Software", u"Bench"});
    for (int i = 0; i < c.count; ++i) {
      if (c.subkeys)
        key.SubKey(Name("Key", i)).SetValue(u"v", platform::REG_DWORD, platform::DwordData(uint32_t(i)));
      else
        key.SetValue(Name("Value", i), platform::REG_DWORD, platform::DwordData(uint32_t(i)));
    }
    std::string bytes = platform::FormatHive(root);
    c.bytes = bytes.size();
    std::filesystem::create_directories(c.dir);
    rtl::WriteFileAtomic(c.dir + "/HKEY_CURRENT_USER.reg", bytes);
  }
  // A hive written moments before it is read has its bytes compared on each
  // read (file times are coarse); settled files, the usual case, are not.
  std::this_thread::sleep_for(std::chrono::seconds(3));

  std::printf("\nRegistry hive: open a key and read one value\n");
  std::printf("%-8s %8s %10s %14s %16s\n", "entries", "count", "file MB", "first read ms", "next reads us");
  for (const HiveCase& c : cases) {
    ::setenv("CORVANTA_REGISTRY_DIR", c.dir.c_str(), 1);
    int n = c.count;
    rtl::WideString path = c.subkeys ? u"Software\\Bench\\" + Name("Key", n / 2) : u"Software\\Bench";
    rtl::WideString value = c.subkeys ? rtl::WideString(u"v") : Name("Value", n / 2);
    auto readOnce = [&] {
      platform::TRegistry reg;
      if (!reg.OpenKeyReadOnly(path) || reg.ReadInteger(value) != n / 2) {
        std::fprintf(stderr, "wrong value read\n");
        std::exit(1);
      }
    };
    auto t0 = Clock::now();
    readOnce();
    double first = Seconds(t0);
    constexpr int kReads = 200;
    t0 = Clock::now();
    for (int r = 0; r < kReads; ++r) readOnce();
    double next = Seconds(t0) / kReads;
    std::printf("%-8s %8d %10.2f %14.1f %16.1f\n", c.subkeys ? "subkeys" : "values", n, c.bytes / 1e6, first * 1e3,
                next * 1e6);
  }
}

void IniTable() {
  std::printf("Ini file listings\n");
  std::printf("%-14s %8s %10s %12s\n", "listing", "count", "load ms", "listing ms");
  const int counts[] = {10000, 50000, 200000};
  for (bool sections : {true, false}) {
    for (int n : counts) {
      rtl::WideString text;
      if (!sections) text += u"[Only]\r\n";
      for (int i = 0; i < n; ++i) {
        if (sections)
          text += u"[Section" + Name("", i) + u"]\r\nk=v\r\n";
        else
          text += Name("Key", i) + u"=value\r\n";
      }
      // The best of a few runs: the machine's other work only ever adds time.
      double load = 1e9, listing = 1e9;
      for (int run = 0; run < 3; ++run) {
        rtl::IniFile ini;
        auto t0 = Clock::now();
        ini.LoadFromText(text);
        load = std::min(load, Seconds(t0));
        rtl::TWideStringList list;
        t0 = Clock::now();
        if (sections)
          ini.ReadSections(list);
        else
          ini.ReadSection(u"Only", list);
        listing = std::min(listing, Seconds(t0));
        if (list.Count() != n) {
          std::fprintf(stderr, "wrong listing\n");
          std::exit(1);
        }
      }
      std::printf("%-14s %8d %10.1f %12.1f\n", sections ? "ReadSections" : "ReadSection", n, load * 1e3,
                  listing * 1e3);
    }
  }
}

}  // namespace

int main() {
  std::string dir = (std::filesystem::temp_directory_path() / ("cv_foundation_bench_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  IniTable();
  HiveTable(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
