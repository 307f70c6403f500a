// Foundation readers at growing sizes: each row should grow at most linearly
// from the smaller size to the larger.
//
//   registry hive: opening a key and reading one value from a hive whose one
//     key holds N values (or N subkeys); the first read parses the file, the
//     following ones should cost next to nothing while it is unchanged;
//   ini file: ReadSections over N sections, ReadSection over N keys;
//   files of short lines: loading 10 MB and 100 MB into an ini file and both
//     string lists, time and peak memory (each load in a child process of
//     its own, so one load's peak is not another's);
//   XML: a process of this program loading a file of 40,000 and of 200,000
//     elements in the binary form, and one loading the same document as
//     text with pugixml's load_file (which reads the file and parses it in
//     place), and one with our text reader: whole processes, timed from
//     outside the same way (time, page faults and peak memory, the ratio and
//     the growth); then a small document loaded many times from memory, all
//     readers in-process;
//   plug-in folder: LoadAll of 100 and of 500 copies of the sample product's
//     plug-ins (SampleProduct.h) in a process of this program, against cat
//     and a plain read of the same files, whole processes (the ratio and the
//     growth); SaveAll against writing the same bytes the safe way, each the
//     step alone in a process of its own; LoadAll of 100 plug-ins carrying a
//     growing function-group list.
//
//   build/bench/foundation/foundation_bench [lines] [xml] [plugins] [ini] [hive]
//   foundation_bench --xml-load binary|text|pugixml <file>    one load and nothing else
//   foundation_bench --xml-child binary|text|pugixml <file>   one load with its figures, for perf
//   foundation_bench --xml-child make[N] <dir>   only the files of N (200,000) elements
//   foundation_bench --plugin-child make[N]|load|save|safe <dir>  one step, for perf
//     (make: <dir>/product<N>/Plugins, N (500) copies of the sample's plug-ins)
#include "SampleProduct.h"
#include "WholeProcess.h"

#include "controls/ControlClasses.h"
#include "designer/DsClasses.h"
#include "designer/PluginFiles.h"
#include "forall/BinaryXml.h"
#include "forall/XmlTextWriter.h"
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

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <fstream>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// User and system time of this process so far.
double CpuSeconds() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(ru.ru_utime) + s(ru.ru_stime);
}

long MinorFaults() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

rtl::WideString Name(const char* prefix, int i) { return rtl::Utf8ToUtf16(prefix + std::to_string(i)); }

// Resident memory of this process now, in bytes.
size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * size_t(::sysconf(_SC_PAGESIZE));
}

// The peak resident size of this process since its last reset. A forked
// child inherits its parent's high-water mark (the parent built and freed
// the large inputs), so the child resets it first and reads its own.
void ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}
size_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      size_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

struct ChildRun {
  double seconds = 0;
  double peakMB = 0;  // above what the child had when it started
  bool ok = false;
};

// Runs the work in a child process: its time and the growth of its peak
// resident memory.
ChildRun InChild(const std::function<void()>& work) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) std::exit(1);
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    // Memory the parent freed is handed back first, so the child's growth is
    // memory it really took, not memory it found free in the heap.
    ::malloc_trim(0);
    ResetPeakResident();
    size_t base = ResidentBytes();
    auto t0 = Clock::now();
    work();
    double result[3] = {Seconds(t0), double(base), double(PeakResidentBytes())};
    if (::write(pipeFd[1], result, sizeof result) != sizeof result) ::_exit(1);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  double result[3] = {0, 0, 0};
  ChildRun run;
  bool got = ::read(pipeFd[0], result, sizeof result) == sizeof result;
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.seconds = result[0];
  run.peakMB = (result[2] - result[1]) / 1e6;
  return run;
}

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
    // The first read in a child of its own, best of three: in this process
    // it would find the heap the previous case left behind, free for the
    // smaller hives and too small for the larger, so the rows would measure
    // the heap's history rather than the parse.
    double first = 1e9;
    for (int run = 0; run < 3; ++run) {
      ChildRun one = InChild(readOnce);
      if (!one.ok) std::exit(1);
      first = std::min(first, one.seconds);
    }
    readOnce();
    constexpr int kReads = 200;
    auto t0 = Clock::now();
    for (int r = 0; r < kReads; ++r) readOnce();
    double next = Seconds(t0) / kReads;
    std::printf("%-8s %8d %10.2f %14.1f %16.1f\n", c.subkeys ? "subkeys" : "values", n, c.bytes / 1e6, first * 1e3,
                next * 1e6);
  }
}

void IniTable() {
  std::printf("\nIni file listings\n");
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

void ShortLinesTable(const std::string& dir) {
  std::printf("\nFiles of short lines: load time and peak memory\n");
  std::printf("%-18s %8s %10s %10s %10s\n", "reader", "file MB", "load ms", "peak MB", "peak/file");
  for (size_t mb : {10, 100}) {
    std::string path = dir + "/lines" + std::to_string(mb) + ".ini";
    size_t bytes = 0;
    {
      std::string text = "[Lines]\r\n";
      for (int i = 0; text.size() < mb * 1000000; ++i) text += "k" + std::to_string(i) + "=v\r\n";
      bytes = text.size();
      rtl::WriteFileAtomic(path, text);
    }
    struct Reader {
      const char* name;
      std::function<void()> load;
    };
    const Reader readers[] = {
        {"IniFile", [&] {
           rtl::IniFile ini;
           ini.LoadFromFile(path);
           if (ini.ReadString(u"Lines", u"k7", u"") != u"v") std::exit(1);
         }},
        {"TWideStringList", [&] {
           rtl::TWideStringList list;
           list.LoadFromFile(path);
           if (list.Count() < 2) std::exit(1);
         }},
        {"TStringList", [&] {
           rtl::TStringList list;
           list.LoadFromFile(path);
           if (list.Count() < 2) std::exit(1);
         }},
    };
    for (const Reader& r : readers) {
      ChildRun run = InChild(r.load);
      if (!run.ok) {
        std::fprintf(stderr, "%s failed to load\n", r.name);
        std::exit(1);
      }
      std::printf("%-18s %8.0f %10.1f %10.1f %10.1f\n", r.name, bytes / 1e6, run.seconds * 1e3, run.peakMB,
                  run.peakMB / (bytes / 1e6));
    }
    std::filesystem::remove(path);
  }
}

// ---- XML --------------------------------------------------------------------

forall::XmlDocument BenchDocument(int elements) {
  forall::XmlDocument doc = forall::XmlDocument::Create(u"Root");
  forall::XmlElement* root = doc.DocumentElement();
  forall::XmlElement* group = nullptr;
  for (int i = 0; i < elements; ++i) {
    if (i % 100 == 0) group = &root->AppendElement(u"Group");
    forall::XmlElement& e = group->AppendElement(i % 3 ? u"Item" : u"Entry");
    e.SetAttr(u"Name", u"item number " + Name("", i));
    e.SetIntAttr(u"Index", i);
    e.SetAttr(u"Caption", u"A caption of some length for item " + Name("", i));
    if (i % 2) e.SetBoolAttr(u"Enabled", true);
    if (i % 4 == 0) e.SetAttr(u"Hint", u"hint text");
  }
  return doc;
}

// The bench document of this many elements in the binary form and as text:
// <dir>/doc<elements>.xmlb and .xml.
std::pair<std::string, std::string> MakeXmlFiles(const std::string& dir, int elements) {
  std::string binary = dir + "/doc" + std::to_string(elements) + ".xmlb";
  std::string text = dir + "/doc" + std::to_string(elements) + ".xml";
  forall::XmlDocument doc = BenchDocument(elements);
  forall::SaveXmlToFile(doc, rtl::Utf8ToUtf16(binary));
  rtl::WriteFileAtomic(text, forall::SaveXmlToAnsiText(doc));
  return {binary, text};
}

// One load of an XML file in a process of its own, started as the designer
// is: "binary" and "text" through the reader every own XML load goes
// through, "pugixml" its in-place parse of the file it reads. Prints wall
// and processor seconds, page faults and the growth of the peak resident
// size, all of the load alone (the document is freed after the figures).
int XmlChild(const std::string& reader, const std::string& path) {
  if (reader.rfind("make", 0) == 0) {  // "make", or "make<elements>"
    MakeXmlFiles(path, reader.size() > 4 ? std::atoi(reader.c_str() + 4) : 200000);
    return 0;
  }
  ::malloc_trim(0);
  ResetPeakResident();
  size_t base = ResidentBytes();
  forall::XmlDocument doc;
  pugi::xml_document peer;
  auto t0 = Clock::now();
  double c0 = CpuSeconds();
  long f0 = MinorFaults();
  bool ok = reader == "pugixml" ? bool(peer.load_file(path.c_str()))
                                : forall::LoadXmlDocument(doc, rtl::Utf8ToUtf16(path)) && doc.DocumentElement();
  double wall = Seconds(t0), cpu = CpuSeconds() - c0;
  long faults = MinorFaults() - f0;
  if (!ok) return 1;
  std::printf("%.6f %.6f %ld %.3f\n", wall, cpu, faults, (double(PeakResidentBytes()) - double(base)) / 1e6);
  return 0;
}

// One load of the document and nothing more, for a whole-process timing.
int XmlLoad(const std::string& reader, const std::string& path) {
  if (reader == "pugixml") {
    pugi::xml_document peer;
    return peer.load_file(path.c_str()) ? 0 : 1;
  }
  forall::XmlDocument doc;
  return forall::LoadXmlDocument(doc, rtl::Utf8ToUtf16(path)) && doc.DocumentElement() ? 0 : 1;
}

struct StepResult {
  double wall, cpu;
  long faults;
  double peakMB = 0;
};

// The best of runs: each figure its own minimum, since the machine's other
// work only ever adds to it.
void KeepBest(StepResult& into, const StepResult& r) {
  if (r.wall < into.wall) {
    into.wall = r.wall;
    into.faults = r.faults;
    into.peakMB = r.peakMB;
  }
  into.cpu = std::min(into.cpu, r.cpu);
}

std::string SelfPath() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) std::exit(1);
  self[n] = 0;
  return self;
}

// One step in a fresh process of this program (flag "--plugin-child"): the
// figures it prints of the step alone.
StepResult RunChild(const char* flag, const std::string& step, const std::string& path) {
  std::string command = "'" + SelfPath() + "' " + flag + " " + step + " '" + path + "'";
  FILE* child = ::popen(command.c_str(), "r");
  StepResult r{};
  int got = child ? std::fscanf(child, "%lf %lf %ld %lf", &r.wall, &r.cpu, &r.faults, &r.peakMB) : 0;
  if (!child || got < 3 || ::pclose(child) != 0) {
    std::fprintf(stderr, "%s %s failed\n", flag, step.c_str());
    std::exit(1);
  }
  return r;
}

void XmlTable(const std::string& dir) {
  constexpr int kRuns = 7;
  const std::string self = SelfPath();
  std::printf("\nXML files: the binary form against pugixml's load_file of the same document as text\n");
  std::printf("(whole processes of this program doing one load each, timed from outside, median of %d rounds,\n"
              " the order turning each round; %s)\n", kRuns, bench::LoadAverage().c_str());
  std::printf("%-9s %-9s %10s %10s %10s %9s %10s\n", "elements", "reader", "file MB", "wall ms", "cpu ms", "faults",
              "peak MB");
  const char* readers[] = {"binary", "pugixml", "text"};
  const int sizes[] = {40000, 200000};
  bench::ProcessRun median[2][3];
  for (int s = 0; s < 2; ++s) {
    // Made by a process of its own, so this one stays small: a program it
    // starts counts this one's resident memory before its exec as its own.
    bench::RunProcess({self, "--xml-child", "make" + std::to_string(sizes[s]), dir});
    const std::string binary = dir + "/doc" + std::to_string(sizes[s]) + ".xmlb";
    const std::string text = dir + "/doc" + std::to_string(sizes[s]) + ".xml";
    std::vector<bench::ProcessRun> runs[3];
    for (int run = 0; run < kRuns; ++run)
      for (int k = 0; k < 3; ++k) {
        int r = (k + run) % 3;  // each reader goes first in turn
        runs[r].push_back(bench::RunProcess({self, "--xml-load", readers[r], r == 0 ? binary : text}));
      }
    for (int r = 0; r < 3; ++r) {
      median[s][r] = bench::MedianRun(runs[r]);
      std::printf("%-9d %-9s %10.2f %10.1f %10.1f %9ld %10.1f\n", sizes[s], readers[r],
                  std::filesystem::file_size(r == 0 ? binary : text) / 1e6, median[s][r].wall * 1e3,
                  median[s][r].cpu * 1e3, median[s][r].faults, median[s][r].peakMB);
    }
  }
  for (int s = 0; s < 2; ++s)
    std::printf("binary / pugixml at %d elements: %.2f (processor time %.2f); text / pugixml %.2f\n", sizes[s],
                median[s][0].wall / median[s][1].wall, median[s][0].cpu / median[s][1].cpu,
                median[s][2].wall / median[s][1].wall);
  for (int r = 0; r < 3; ++r)
    std::printf("growth of %-8s for 5 x the elements: %.2f (processor time %.2f)\n", readers[r],
                median[1][r].wall / median[0][r].wall, median[1][r].cpu / median[0][r].cpu);

  // Small documents from memory, many times over: the per-document cost.
  std::printf("\nSmall XML documents from memory, 10000 loads, every reader in-process (best of 3)\n");
  std::printf("%-16s %10s %12s\n", "reader", "bytes", "each us");
  std::string binary, text;
  {
    forall::XmlDocument doc = BenchDocument(20);
    binary = forall::SaveXmlToBytes(doc);
    text = forall::SaveXmlToAnsiText(doc);
  }
  struct Reader {
    const char* name;
    const std::string* input;
    std::function<void()> load;
  };
  const Reader small[] = {
      {"binary", &binary, [&] {
         forall::XmlDocument doc;
         forall::LoadXmlFromBytes(doc, binary);
       }},
      {"text", &text, [&] {
         forall::XmlDocument doc;
         forall::LoadXmlFromBytes(doc, text);
       }},
      {"pugixml (text)", &text, [&] {
         pugi::xml_document doc;
         if (!doc.load_buffer(text.data(), text.size())) std::exit(1);
       }},
  };
  constexpr int kLoads = 10000;
  for (const Reader& r : small) {
    double seconds = 1e9;
    for (int run = 0; run < 3; ++run) {
      ChildRun one = InChild([&] {
        for (int i = 0; i < kLoads; ++i) r.load();
      });
      if (!one.ok) std::exit(1);
      seconds = std::min(seconds, one.seconds);
    }
    std::printf("%-16s %10zu %12.2f\n", r.name, r.input->size(), seconds / kLoads * 1e6);
  }
}

// ---- plug-in folders ----------------------------------------------------------

// The plug-ins of the larger folder; the smaller has a fifth of them.
constexpr int kPlugins = 500;

class NullTree : public designer::TDsTree {
 public:
  Node AddChild(Node, designer::TDsObject*) override { return this; }
  void DeleteChildren(Node) override {}
  void Expand(Node) override {}
};

// <base>/product<plugins>/Plugins: copies of the sample product's plug-ins,
// the set carrying `groups` function groups more; the folder's path.
std::string MakePluginFolder(const std::string& base, int plugins, int groups) {
  return std::filesystem::path(bench::MakeProduct(base, plugins, groups)).parent_path().string() + "/Plugins";
}

void LoadAllInto(designer::TDsStruct& set, designer::TDsAT& root, NullTree& tree, const std::string& dir,
                 int expected) {
  root.SetName(designer::kActionsTreeRootName);
  std::vector<std::string> problems = set.LoadAll(tree, &tree, root, &tree, dir);
  if (!problems.empty() || set.Count() != expected) {
    std::fprintf(stderr, "LoadAll failed\n");
    std::exit(1);
  }
}

double LoadAllSeconds(const std::string& dir, int expected) {
  designer::TDsStruct set;
  designer::TDsAT root;
  NullTree tree;
  auto t0 = Clock::now();
  LoadAllInto(set, root, tree, dir, expected);
  return Seconds(t0);
}

// One timed step of the plug-in table in a process of its own, started as
// the designer is, so its heap is as fresh as the designer's would be:
// "load" times LoadAll; "save" loads, marks every pattern changed and times
// SaveAll; "safe" reads every file and times writing the same bytes back the
// safe way. Prints wall seconds, processor seconds and page faults.
// "make" only makes the folder, for profiling the other steps by hand.
int PluginChild(const std::string& step, const std::string& dir) {
  if (step.rfind("make", 0) == 0) {  // "make", or "make<plug-ins>"
    std::printf("%s\n", MakePluginFolder(dir, step.size() > 4 ? std::atoi(step.c_str() + 4) : kPlugins, 800).c_str());
    return 0;
  }
  int expected = 0;
  for (const auto& f : std::filesystem::directory_iterator(dir)) expected += f.path().extension() == designer::kPluginFileExt;
  designer::TDsStruct set;
  designer::TDsAT root;
  NullTree tree;
  std::vector<std::pair<std::string, std::string>> files;
  if (step == "save") {
    LoadAllInto(set, root, tree, dir, expected);
    for (int i = 0; i < set.Count(); ++i)
      for (int j = 0; j < set.Plugin(i)->Count(); ++j) set.Plugin(i)->Pattern(j)->SetModified(true);
  } else if (step == "safe") {
    for (const auto& f : std::filesystem::directory_iterator(dir))
      files.emplace_back(f.path().string(), rtl::ReadFileBytes(f.path().string()));
  }
  auto t0 = Clock::now();
  double c0 = CpuSeconds();
  long f0 = MinorFaults();
  if (step == "load") LoadAllInto(set, root, tree, dir, expected);
  else if (step == "save") set.SaveAll(root, dir);
  else
    for (const auto& [path, content] : files) rtl::WriteFileAtomic(path, content);
  std::printf("%.6f %.6f %ld\n", Seconds(t0), CpuSeconds() - c0, MinorFaults() - f0);
  return 0;
}

StepResult RunPluginChild(const std::string& step, const std::string& dir) {
  return RunChild("--plugin-child", step, dir);
}

void PluginTable(const std::string& base) {
  constexpr int kRuns = 5;
  const std::string self = SelfPath();
  std::printf("\nPlug-in folders: LoadAll against cat and a plain read of the same files\n");
  std::printf("(whole processes, LoadAll in one of this program, median of %d rounds, the order turning each round;\n"
              " %s)\n", kRuns, bench::LoadAverage().c_str());
  std::printf("%-8s %8s %-10s %10s %10s %9s %12s\n", "plug-ins", "MB", "step", "wall ms", "cpu ms", "faults",
              "us a file");
  const int counts[] = {kPlugins / 5, kPlugins};
  const char* steps[] = {"cat", "plain read", "LoadAll"};
  bench::ProcessRun median[2][3];
  std::string dir;
  for (int c = 0; c < 2; ++c) {
    bench::RunProcess({self, "--plugin-child", "make" + std::to_string(counts[c]), base});
    dir = base + "/product" + std::to_string(counts[c]) + "/Plugins";
    const auto files = bench::FilesOf({dir});
    size_t bytes = 0;
    for (const auto& f : files) bytes += std::filesystem::file_size(f);
    std::vector<bench::ProcessRun> runs[3];
    for (int run = 0; run < kRuns; ++run)
      for (int k = 0; k < 3; ++k) {
        int s = (k + run) % 3;
        runs[s].push_back(s == 0   ? bench::ReadFilesWith("cat", files)
                          : s == 1 ? bench::ReadFilesWith(CV_PLAIN_READ, files)
                                   : bench::RunProcess({self, "--plugin-child", "load", dir}));
      }
    for (int s = 0; s < 3; ++s) {
      median[c][s] = bench::MedianRun(runs[s]);
      std::printf("%-8d %8.1f %-10s %10.1f %10.1f %9ld %12.1f\n", counts[c], bytes / 1e6, steps[s],
                  median[c][s].wall * 1e3, median[c][s].cpu * 1e3, median[c][s].faults,
                  median[c][s].wall / double(files.size()) * 1e6);
    }
    if (c == 0) std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
  }
  for (int c = 0; c < 2; ++c)
    std::printf("LoadAll at %d plug-ins: %.2f x cat, %.2f x a plain read (processor time %.2f x cat, %.2f x read)\n",
                counts[c], median[c][2].wall / median[c][0].wall, median[c][2].wall / median[c][1].wall,
                median[c][2].cpu / median[c][0].cpu, median[c][2].cpu / median[c][1].cpu);
  std::printf("growth for 5 x the plug-ins: LoadAll %.2f, cat %.2f, plain read %.2f\n",
              median[1][2].wall / median[0][2].wall, median[1][0].wall / median[0][0].wall,
              median[1][1].wall / median[0][1].wall);

  std::printf("\nSaveAll of %d plug-ins against writing the same bytes the safe way\n", kPlugins);
  StepResult save{1e9, 1e9, 0}, safe{1e9, 1e9, 0};
  auto best = [](StepResult& into, const StepResult& r) { KeepBest(into, r); };
  for (int run = 0; run < 4; ++run) {
    // Each goes first in every other run: the file system's state after
    // one writer (inodes just freed, the journal) is the other's to meet.
    if (run % 2 == 0) {
      best(save, RunPluginChild("save", dir));
      best(safe, RunPluginChild("safe", dir));
    } else {
      best(safe, RunPluginChild("safe", dir));
      best(save, RunPluginChild("save", dir));
    }
  }
  std::printf("%-28s %10s %10s %8s\n", "operation", "ms", "baseline", "ratio");
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "SaveAll vs safe write", save.wall * 1e3, safe.wall * 1e3,
              save.wall / safe.wall);
  // The same in processor time: waiting for the disk to sync, which swings
  // with whatever else writes to it, left out.
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "  processor time only", save.cpu * 1e3, safe.cpu * 1e3,
              save.cpu / safe.cpu);
  std::printf("%-28s %10ld %10ld\n", "  page faults", save.faults, safe.faults);
  std::filesystem::remove_all(std::filesystem::path(dir).parent_path());

  std::printf("\nLoadAll of 100 plug-ins by function groups\n");
  std::printf("%8s %10s\n", "groups", "ms");
  for (int groups : {200, 800, 2000}) {
    std::string gdir = MakePluginFolder(base + "/groups" + std::to_string(groups), 100, groups);
    double best = 1e9;
    for (int run = 0; run < 3; ++run) best = std::min(best, LoadAllSeconds(gdir, 100));
    std::printf("%8d %10.1f\n", groups, best * 1e3);
    std::filesystem::remove_all(base + "/groups" + std::to_string(groups));
  }
}

}  // namespace

// With arguments, only the named tables run: lines, xml, plugins, ini, hive.
int main(int argc, char** argv) {
  // The sample's forms name their controls' classes.
  controls::RegisterControlClasses();
  if (argc == 4 && std::string(argv[1]) == "--plugin-child") return PluginChild(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--xml-child") return XmlChild(argv[2], argv[3]);
  if (argc == 4 && std::string(argv[1]) == "--xml-load") return XmlLoad(argv[2], argv[3]);
  auto wanted = [&](const char* table) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]) == table) return true;
    return false;
  };
  std::string dir = (std::filesystem::temp_directory_path() / ("cv_foundation_bench_" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  // First, while this process is small: the children's memory is measured.
  if (wanted("lines")) ShortLinesTable(dir);
  if (wanted("xml")) XmlTable(dir);
  if (wanted("plugins")) PluginTable(dir);
  if (wanted("ini")) IniTable();
  if (wanted("hive")) HiveTable(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
