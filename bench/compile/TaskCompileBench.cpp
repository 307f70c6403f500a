// Task compilation at the product's scale, against loading the same
// sections folder in the same program: a folder of N generated tasks (four
// actions each, a hundred tasks to a section file) is loaded by a child
// process, and loaded and compiled task by task by another, in turn; each
// child's wall time and peak memory come from the system's accounting. The
// tasks call the sample product's own action types (samples/Product's
// plug-ins, four calls a task) with a value for every input.
//
//   build/bench/compile/task_compile_bench [RUNS [N ...]]   (default 5 1000 5000)
//   build/bench/compile/task_compile_bench --generate N DIR  (the folder alone,
//       for a profiler to run "--child compile DIR" or "--child load DIR" on)
//
// Printed per size: the medians of loading alone and of loading and
// compiling, the median of the paired ratios (compile run / load run of
// the same pair, so a machine that slows down during the call moves both),
// the compile time per task, the peak memory of each child, and the size of
// the compiled code per task (what a cache file holds after its header).
// The machine's load average is printed before and after each size. Last,
// the growth: time per task at the largest size over time per task
// at the smallest, 1.0 for linear growth.
#include "designer/ActionTypes.h"
#include "designer/DsClasses.h"
#include "engine/ActionRegistry.h"
#include "engine/SectionFiles.h"
#include "engine/TaskCompiler.h"
#include "engine/TaskModel.h"
#include "engine/TaskScript.h"
#include "forall/TextRoutines.h"
#include "rtl/Text.h"
#include "lists/TaskCompilerLists.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using engine::TActionRegistry;
using engine::TcvqSection;
using engine::TcvqSectionList;
using engine::TcvqStatement;
using engine::TcvqTask;
namespace fs = std::filesystem;

// The plug-in loader hangs its nodes on a tree; here nothing shows them.
class NoTree : public designer::TDsTree {
 public:
  Node AddChild(Node, designer::TDsObject*) override { return this; }
  void DeleteChildren(Node) override {}
  void Expand(Node) override {}
};

// The action types of the sample product's plug-ins, made as the sections
// tool makes them from a plug-ins folder: the Run level patterns with their
// real input and result records and run scripts, and the Sys and Middle
// level units as the header every task script starts with.
std::unique_ptr<TActionRegistry> Registry() {
  auto registry = std::make_unique<TActionRegistry>();
  designer::TDsStruct plugins;
  NoTree tree;
  designer::TDsAT actionsTree;
  std::vector<std::string> errors = plugins.LoadAll(tree, nullptr, actionsTree, nullptr, CV_SAMPLE_PLUGINS);
  designer::AddActionTypes(*registry, plugins, errors);
  for (const std::string& error : errors) std::fprintf(stderr, "%s: %s\n", CV_SAMPLE_PLUGINS, error.c_str());
  if (!errors.empty()) std::exit(1);
  return registry;
}

std::vector<const engine::TActionTypeNode*> Actions(const TActionRegistry& reg) {
  std::vector<const engine::TActionTypeNode*> actions;
  reg.ForEachAction([&](const engine::TActionTypeNode& node) { actions.push_back(&node); });
  if (actions.empty()) {
    std::fprintf(stderr, "%s holds no Run level pattern\n", CV_SAMPLE_PLUGINS);
    std::exit(1);
  }
  return actions;
}

// One call of an action type with every input given a value of its type
// that differs from task to task; text inputs name files under a variable,
// as a user's tasks do.
void AddAction(TcvqStatement& parent, const engine::TActionTypeNode& type, int num, int task) {
  TcvqStatement& st = parent.AddChild();
  st.SetIsAction(true);
  st.Checked = true;
  engine::TcvqAction& a = *st.Action();
  a.AssignFromNode(type);
  a.Num = int16_t(num);
  for (size_t i = 0; i < type.InputNames.size(); ++i) {
    const rtl::WideString t = rtl::AsciiUpperCase(type.InputTypes[i]);
    rtl::Variant value;
    if (t == u"BOOLEAN")
      value = rtl::Variant(task % 2 == 0);
    else if (t == u"INTEGER")
      value = rtl::Variant(int32_t(task % 1000));
    else if (t == u"DOUBLE")
      value = rtl::Variant(double(task) / 4);
    else
      value = rtl::Variant(rtl::Utf8ToUtf16("{WORKDIR}/in" + std::to_string(task) + "_" + std::to_string(num) + ".txt"));
    a.SetParam(type.InputNames[i], type.InputTypes[i], value);
  }
}

// N tasks, a hundred to a section file.
void Generate(const std::string& dir, int tasks, const TActionRegistry& reg) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  engine::SectionFileOptions options;
  options.registry = &reg;
  rtl::WideString folder = rtl::Utf8ToUtf16(dir);
  const std::vector<const engine::TActionTypeNode*> actions = Actions(reg);
  for (int first = 0; first < tasks; first += 100) {
    TcvqSectionList list;
    TcvqSection& s = list.AddSection(true);
    s.Name = rtl::Utf8ToUtf16("Section" + std::to_string(first / 100));
    for (int i = first; i < std::min(tasks, first + 100); ++i) {
      TcvqTask& t = s.AddTask(true);
      t.SetName(rtl::Utf8ToUtf16("Task" + std::to_string(i)));
      // Four calls a task, the sample's action types in turn.
      for (int k = 0; k < 4; ++k)
        AddAction(t.Root(), *actions[size_t(k) % actions.size()], k / int(actions.size()) + 1, i);
    }
    if (!engine::SaveSection(list, folder, s, false, options)) {
      std::fprintf(stderr, "cannot write the sections folder %s\n", dir.c_str());
      std::exit(1);
    }
  }
}

// The child: loads the folder and, for "compile", compiles every task as
// the product does (the header from the registry, the code kept in the
// task). Prints the number of tasks and the compiled bytes.
int Child(const std::string& mode, const std::string& dir) {
  std::unique_ptr<TActionRegistry> reg = Registry();
  lists::InstallTaskCompilerLists();
  engine::SectionCompilerHooks().LoadBinCache = nullptr;
  engine::SectionCompilerHooks().SaveBinCache = nullptr;
  forall::SetShowHtmlMessageHook([](const rtl::WideString&, const rtl::WideString& message, forall::TMsgDlgType,
                                    const forall::THtmlLinkHandler&) {
    std::fprintf(stderr, "compile failed: %s\n", rtl::Utf16ToUtf8(message).c_str());
    return forall::mrOk;
  });
  TcvqSectionList list;
  engine::SectionFileOptions options;
  options.registry = reg.get();
  const rtl::WideString folder = rtl::Utf8ToUtf16(dir);
  engine::LoadAll(list, folder, options);
  size_t tasks = 0, bytes = 0, failed = 0;
  for (int s = 0; s < list.Count(); ++s) {
    TcvqSection& section = *list.Section(s);
    for (int i = 0; i < section.TaskCount(); ++i, ++tasks) {
      if (mode != "compile") continue;
      TcvqTask& task = *section.Task(i);
      task.ScriptHeader = engine::BuildScriptHeader(*reg, task);
      if (!engine::CompileTask(task, reg.get(), false, folder)) ++failed;
      bytes += task.CompiledCode.size();
    }
  }
  std::printf("%zu %zu %zu\n", tasks, bytes, failed);
  return failed ? 1 : 0;
}

struct Run {
  double seconds = 0;
  double peakMiB = 0;
  std::string out;
};

Run Spawn(const char* self, const std::string& mode, const std::string& dir) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::string childFlag = "--child";
  char* argv[] = {const_cast<char*>(self), childFlag.data(), const_cast<char*>(mode.c_str()),
                  const_cast<char*>(dir.c_str()), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, self, &fa, nullptr, argv, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  Run r;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakMiB = double(ru.ru_maxrss) / 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the %s child failed: %s\n", mode.c_str(), r.out.c_str());
    std::exit(1);
  }
  return r;
}

// The one-minute load average, -1 when unknown.
double Load() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
    Generate(argv[3], std::max(1, std::atoi(argv[2])), *Registry());
    return 0;
  }
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  if (sizes.empty()) sizes = {1000, 5000};
  std::string self = fs::canonical("/proc/self/exe").string();
  std::string root = (fs::temp_directory_path() / ("task_compile_bench." + std::to_string(::getpid()))).string();
  std::unique_ptr<TActionRegistry> reg = Registry();

  std::string names;
  for (const engine::TActionTypeNode* a : Actions(*reg)) names += " " + a->PluginName + "." + a->ActionName;
  std::printf("action types:%s (%d processors)\n", names.c_str(), int(::sysconf(_SC_NPROCESSORS_ONLN)));
  std::printf("%7s %10s %12s %8s %10s %10s %10s %10s %11s\n", "tasks", "load ms", "compile ms", "ratio", "ms/task",
              "load MiB", "comp MiB", "bytes/task", "loadavg");
  std::vector<std::pair<int, double>> perTask;
  for (int n : sizes) {
    std::string dir = root + "/" + std::to_string(n);
    Generate(dir, n, *reg);
    std::vector<double> load, comp, ratio, loadPeak, compPeak;
    double bytesPerTask = 0;
    double loadBefore = Load();
    Spawn(self.c_str(), "load", dir);  // warm-up: the files into the page cache
    for (int r = 0; r < runs; ++r) {
      Run a = Spawn(self.c_str(), "load", dir);
      Run b = Spawn(self.c_str(), "compile", dir);
      load.push_back(a.seconds);
      comp.push_back(b.seconds);
      ratio.push_back(b.seconds / a.seconds);
      loadPeak.push_back(a.peakMiB);
      compPeak.push_back(b.peakMiB);
      size_t tasks = 0, bytes = 0;
      std::sscanf(b.out.c_str(), "%zu %zu", &tasks, &bytes);
      if (tasks) bytesPerTask = double(bytes) / double(tasks);
    }
    double perTaskMs = (Median(comp) - Median(load)) * 1e3 / n;
    perTask.emplace_back(n, Median(comp) / n);
    std::printf("%7d %10.1f %12.1f %8.2f %10.3f %10.1f %10.1f %10.0f %5.1f-%5.1f\n", n, Median(load) * 1e3,
                Median(comp) * 1e3, Median(ratio), perTaskMs, Median(loadPeak), Median(compPeak), bytesPerTask,
                loadBefore, Load());
    std::fflush(stdout);
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  if (perTask.size() > 1)
    std::printf("growth: time per task at %d tasks / at %d tasks = %.2f (1.00 is linear)\n", perTask.back().first,
                perTask.front().first, perTask.back().second / perTask.front().second);
  return 0;
}
