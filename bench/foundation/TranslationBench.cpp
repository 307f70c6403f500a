// Designer start-up and "/SAVELNGS" at the product's scale, against cat of
// the same files, in one run:
//   window    the main window's load path: settings, LoadAll of the plug-ins
//             and the merge of every plug-in translation file;
//   savelngs  the same, then every plug-in translation file written;
//   LoadAll   the plug-in folder's LoadAll alone, against cat of that folder.
// The plug-ins are copies of the sample product's (samples/Product), see
// SampleProduct.h.
// Each step runs in a fresh process (fork of this small one), as the
// designer starts. Prints seconds, the ratio to cat and the growth from the
// smallest to the largest size, which is linear work at 5 x for 5 x the
// plug-ins.
//
//   translation_bench [work-dir] [plug-in counts ...]   (default 1000 5000)
//   translation_bench --make <dir> <count>               only make the folder, for perf
//   translation_bench --step window|savelngs <settings>  one step, for perf
#include "SampleProduct.h"

#include "controls/ControlClasses.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void StartUp(const std::string& settings, bool save) {
  designer::MainWindowModel model(settings);
  std::vector<std::string> problems = model.StartUp();
  if (!problems.empty()) {
    std::fprintf(stderr, "start-up: %s\n", problems.front().c_str());
    std::exit(1);
  }
  if (save) model.SaveAllLanguageFiles();
}

double InChild(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto t0 = Clock::now();
    work();
    double s = Seconds(t0);
    ::_exit(::write(fds[1], &s, sizeof s) == sizeof s ? 0 : 1);
  }
  ::close(fds[1]);
  double s = -1;
  bool got = ::read(fds[0], &s, sizeof s) == sizeof s;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "step failed\n");
    std::exit(1);
  }
  return s;
}

// A tree that keeps nothing: LoadAll alone, without a window's tree.
class NullTree : public designer::TDsTree {
 public:
  Node AddChild(Node, designer::TDsObject*) override { return this; }
  void DeleteChildren(Node) override {}
  void Expand(Node) override {}
};

// LoadAll of the product's plug-in folder, as the window's start-up runs it
// before the translations are merged.
void LoadAllOnly(const std::string& product) {
  designer::TDsStruct set;
  designer::TDsAT root;
  root.SetName(designer::kActionsTreeRootName);
  NullTree tree;
  if (!set.LoadAll(tree, &tree, root, &tree, product + "/Plugins").empty() || set.Count() == 0) {
    std::fprintf(stderr, "LoadAll failed\n");
    std::exit(1);
  }
}

// cat of every file of the folders, without a shell.
double CatSeconds(const std::string& product, std::vector<const char*> folders = {"/Plugins", "/Languages"}) {
  std::vector<std::string> files;
  for (const char* sub : folders)
    for (const auto& f : fs::directory_iterator(product + sub)) files.push_back(f.path().string());
  std::sort(files.begin(), files.end());
  std::vector<char*> argv{const_cast<char*>("cat")};
  for (auto& f : files) argv.push_back(f.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid = 0;
  int status = 0;
  if (::posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::exit(1);
  double s = Seconds(t0);
  ::posix_spawn_file_actions_destroy(&actions);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  controls::RegisterControlClasses();
  if (argc == 4 && std::string(argv[1]) == "--make") {
    std::printf("%s\n", bench::MakeProduct(argv[2], std::atoi(argv[3])).c_str());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--step") {
    StartUp(argv[3], std::string(argv[2]) == "savelngs");
    return 0;
  }
  std::string base = argc > 1 ? argv[1] : (fs::temp_directory_path() / "translation_bench").string();
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 5000};

  struct Row {
    int plugins;
    double cat, window, save, catPlugins, loadAll;
  };
  std::vector<Row> rows;
  std::printf("%8s %10s %10s %8s %10s %8s %14s %10s %8s\n", "plug-ins", "cat s", "window s", "x cat", "savelngs s",
              "x cat", "cat plug-ins s", "LoadAll s", "x cat");
  for (int plugins : counts) {
    std::string settings;
    InChild([&] { bench::MakeProduct(base, plugins); });
    settings = base + "/product" + std::to_string(plugins) + "/" + designer::kSettingsFileName;
    const std::string product = base + "/product" + std::to_string(plugins);
    // Paired runs, ours and the peer in turn; medians of three.
    std::vector<double> cat, window, save, catPlugins, loadAll;
    for (int r = 0; r < 3; ++r) {
      cat.push_back(CatSeconds(product));
      window.push_back(InChild([&] { StartUp(settings, false); }));
      cat.push_back(CatSeconds(product));
      save.push_back(InChild([&] { StartUp(settings, true); }));
      catPlugins.push_back(CatSeconds(product, {"/Plugins"}));
      loadAll.push_back(InChild([&] { LoadAllOnly(product); }));
    }
    Row row{plugins, Median(cat), Median(window), Median(save), Median(catPlugins), Median(loadAll)};
    rows.push_back(row);
    std::printf("%8d %10.3f %10.3f %8.1f %10.3f %8.1f %14.3f %10.3f %8.2f\n", plugins, row.cat, row.window,
                row.window / row.cat, row.save, row.save / row.cat, row.catPlugins, row.loadAll,
                row.loadAll / row.catPlugins);
    std::fflush(stdout);
  }
  if (rows.size() >= 2) {
    const Row& a = rows.front();
    const Row& b = rows.back();
    std::printf("growth %d -> %d plug-ins (%.1f x): window %.1f x, savelngs %.1f x, LoadAll %.1f x\n", a.plugins,
                b.plugins, double(b.plugins) / a.plugins, b.window / a.window, b.save / a.save, b.loadAll / a.loadAll);
  }
  fs::remove_all(base);
  return 0;
}
