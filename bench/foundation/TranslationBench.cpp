// The designer itself at the product's scale, as whole processes, against
// reading the same files, in one run:
//   window    CorvanDesigner started until its main window is mapped, under
//             an Xvfb server this benchmark starts (settings, LoadAll of the
//             plug-ins, the merge of every plug-in translation file, Qt and
//             the window), then ended;
//   savelngs  CorvanDesigner /SAVELNGS: the same load, then every plug-in
//             translation file written, no window;
//   LoadAll   the plug-in folder's LoadAll alone, in a process of this
//             program, against reading the plug-in folder.
// The peers read the same files as whole processes: cat, and a plain read
// (plain_read: each file read whole into memory), with cat's cost per file
// shown, as cat's start-up and per-file cost differ from machine to machine.
// The plug-ins are copies of the sample product's (samples/Product), see
// SampleProduct.h. Every program runs once a round, the order turning each
// round; medians of the rounds. Prints seconds, the ratios, the peak
// resident memory (of a small program, mostly this one's few MB, which the
// kernel counts as the started program's until its exec) and the growth
// from the smallest to the largest size, which is linear work at 5 x for
// 5 x the plug-ins.
//
//   translation_bench [work-dir] [plug-in counts ...]   (default 1000 5000)
//   translation_bench --make <dir> <count>               only make the folder, for perf
//   translation_bench --loadall <product folder>         LoadAll alone, one process
#include "SampleProduct.h"
#include "WholeProcess.h"

#include "controls/ControlClasses.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::ProcessRun;

constexpr int kRounds = 3;

// A tree that keeps nothing: LoadAll alone, without a window's tree.
class NullTree : public designer::TDsTree {
 public:
  Node AddChild(Node, designer::TDsObject*) override { return this; }
  void DeleteChildren(Node) override {}
  void Expand(Node) override {}
};

// LoadAll of the product's plug-in folder, as the window's start-up runs it
// before the translations are merged.
int LoadAllOnly(const std::string& product) {
  designer::TDsStruct set;
  designer::TDsAT root;
  root.SetName(designer::kActionsTreeRootName);
  NullTree tree;
  if (!set.LoadAll(tree, &tree, root, &tree, product + "/Plugins").empty() || set.Count() == 0) {
    std::fprintf(stderr, "LoadAll failed\n");
    return 1;
  }
  return 0;
}

// An Xvfb server of our own, on a display number it picks, watched for the
// first top-level window a client maps.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(1);
    pid_ = bench::StartProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp"});
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    name_ = ":" + number;
    display_ = number.empty() ? nullptr : XOpenDisplay(name_.c_str());
    if (!display_) {
      std::fprintf(stderr, "Xvfb did not start\n");
      std::exit(1);
    }
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~XServer() {
    XCloseDisplay(display_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& Name() const { return name_; }

  // Forgets the events of earlier clients.
  void Drain() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
    }
  }
  // The moment the first top-level window that is not a pop-up was mapped;
  // false after `seconds` without one.
  bool WaitForMappedWindow(double seconds, Clock::time_point& at) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == MapNotify && !e.xmap.override_redirect) {
          at = Clock::now();
          return true;
        }
      }
      const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&p, 1, int(left * 1000) + 1);
    }
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

// This environment with the display set to the server's and Qt on X.
std::vector<std::string> EnvironmentFor(const XServer& x) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.push_back(*e);
  env.push_back("DISPLAY=" + x.Name());
  env.push_back("QT_QPA_PLATFORM=xcb");
  return env;
}

// The designer from its start until its main window is mapped, then ended.
ProcessRun WindowRun(XServer& x, const std::string& designer, std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  x.Drain();
  const auto t0 = Clock::now();
  pid_t pid = bench::StartProcess({designer}, envp.data());
  Clock::time_point mapped;
  if (!x.WaitForMappedWindow(300, mapped)) {
    std::fprintf(stderr, "the designer mapped no window\n");
    ::kill(pid, SIGKILL);
    std::exit(1);
  }
  ::kill(pid, SIGTERM);
  return bench::FinishProcess(pid, t0, "CorvanDesigner", SIGTERM, &mapped);
}

// The designer's program in the product folder, whose settings file its
// start-up reads from the folder it runs from.
std::string PlaceDesigner(const std::string& product) {
  const std::string designer = product + "/CorvanDesigner";
  std::error_code ec;
  fs::remove(designer, ec);
  fs::create_hard_link(CV_DESIGNER, designer, ec);
  if (ec) fs::copy_file(CV_DESIGNER, designer);
  return designer;
}

}  // namespace

int main(int argc, char** argv) {
  controls::RegisterControlClasses();
  if (argc == 4 && std::string(argv[1]) == "--make") {
    std::printf("%s\n", bench::MakeProduct(argv[2], std::atoi(argv[3])).c_str());
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--loadall") return LoadAllOnly(argv[2]);
  std::string base = argc > 1 ? argv[1] : (fs::temp_directory_path() / "translation_bench").string();
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 5000};
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  XServer x;
  std::vector<std::string> env = EnvironmentFor(x);
  enum Step { kCat, kRead, kWindow, kSave, kCatPlugins, kReadPlugins, kLoadAll, kSteps };
  struct Row {
    int plugins;
    size_t files, pluginFiles;
    ProcessRun step[kSteps];
  };
  std::vector<Row> rows;
  std::printf("CorvanDesigner and LoadAll against cat and a plain read of the same files, whole processes,\n"
              "median of %d rounds, the order turning each round (%s at the start)\n",
              kRounds, bench::LoadAverage().c_str());
  for (int plugins : counts) {
    // Made by a process of its own, so this one stays small: a program it
    // starts counts this one's resident memory before its exec as its own.
    bench::RunProcess({self, "--make", base, std::to_string(plugins)});
    const std::string product = base + "/product" + std::to_string(plugins);
    const std::string designer = PlaceDesigner(product);
    const auto all = bench::FilesOf({product + "/Plugins", product + "/Languages"});
    const auto pluginFiles = bench::FilesOf({product + "/Plugins"});
    std::vector<ProcessRun> runs[kSteps];
    for (int r = 0; r < kRounds; ++r)
      for (int k = 0; k < kSteps; ++k) {
        const int s = (k + r) % kSteps;
        ProcessRun run;
        switch (s) {
          case kCat: run = bench::ReadFilesWith("cat", all); break;
          case kRead: run = bench::ReadFilesWith(CV_PLAIN_READ, all); break;
          case kWindow: run = WindowRun(x, designer, env); break;
          case kSave: run = bench::RunProcess({designer, "/SAVELNGS"}); break;
          case kCatPlugins: run = bench::ReadFilesWith("cat", pluginFiles); break;
          case kReadPlugins: run = bench::ReadFilesWith(CV_PLAIN_READ, pluginFiles); break;
          case kLoadAll: run = bench::RunProcess({self, "--loadall", product}); break;
        }
        runs[s].push_back(run);
      }
    Row row{plugins, all.size(), pluginFiles.size(), {}};
    for (int s = 0; s < kSteps; ++s) row.step[s] = bench::MedianRun(runs[s]);
    rows.push_back(row);
    const ProcessRun* m = row.step;
    std::printf("\n%d plug-ins: %zu files (%zu in Plugins)\n", plugins, row.files, row.pluginFiles);
    std::printf("  %-28s %9s %8s %8s %10s\n", "program", "s", "x cat", "x read", "peak MB");
    auto line = [&](const char* what, const ProcessRun& r, const ProcessRun& cat, const ProcessRun& read) {
      std::printf("  %-28s %9.3f %8.2f %8.2f %10.1f\n", what, r.wall, r.wall / cat.wall, r.wall / read.wall, r.peakMB);
    };
    std::printf("  %-28s %9.3f %8s %8s %10.1f   (%.1f us a file)\n", "cat, all files", m[kCat].wall, "", "",
                m[kCat].peakMB, m[kCat].wall / double(row.files) * 1e6);
    std::printf("  %-28s %9.3f %8s %8s %10.1f   (%.1f us a file)\n", "plain read, all files", m[kRead].wall, "", "",
                m[kRead].peakMB, m[kRead].wall / double(row.files) * 1e6);
    line("CorvanDesigner to window", m[kWindow], m[kCat], m[kRead]);
    line("CorvanDesigner /SAVELNGS", m[kSave], m[kCat], m[kRead]);
    std::printf("  %-28s %9.3f %8s %8s %10.1f   (%.1f us a file)\n", "cat, Plugins", m[kCatPlugins].wall, "", "",
                m[kCatPlugins].peakMB, m[kCatPlugins].wall / double(row.pluginFiles) * 1e6);
    std::printf("  %-28s %9.3f %8s %8s %10.1f\n", "plain read, Plugins", m[kReadPlugins].wall, "", "",
                m[kReadPlugins].peakMB);
    line("LoadAll alone", m[kLoadAll], m[kCatPlugins], m[kReadPlugins]);
    std::fflush(stdout);
    fs::remove_all(product);
  }
  if (rows.size() >= 2) {
    const Row& a = rows.front();
    const Row& b = rows.back();
    auto g = [&](int s) { return b.step[s].wall / a.step[s].wall; };
    std::printf("\ngrowth %d -> %d plug-ins (%.1f x): window %.2f x, savelngs %.2f x, LoadAll %.2f x, "
                "cat %.2f x, plain read %.2f x\n",
                a.plugins, b.plugins, double(b.plugins) / a.plugins, g(kWindow), g(kSave), g(kLoadAll), g(kCat),
                g(kRead));
  }
  std::printf("(%s at the end)\n", bench::LoadAverage().c_str());
  fs::remove_all(base);
  return 0;
}
