// Member calls from a script into native classes: time per call and heap
// allocations per call (counted by replacing the global operator new), for
// a property read, a property write, a method with a string argument and a
// method returning an object.
//
//   build/bench/members/member_call_bench [CALLS]
#include "script/Engine.h"
#include "script/StdImport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {
std::atomic<uint64_t> gAllocs{0};
}

void* operator new(std::size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Case {
  const char* name;
  const char* body;  // one statement inside the loop
};

}  // namespace

int main(int argc, char** argv) {
  long calls = argc > 1 ? std::atol(argv[1]) : 2000000;
  const Case cases[] = {
      {"empty loop", "N := N + 1;"},
      {"property read (Tag)", "N := N + C.Tag;"},
      {"property write (Tag)", "C.Tag := N;"},
      {"method, string argument (FindComponent)", "if C.FindComponent('child') <> nil then N := N + 1;"},
  };
  for (const Case& c : cases) {
    script::Engine engine;
    script::TIFPS3CE_Std std;
    engine.Plugins.push_back(&std);
    engine.Script = std::string("var C, D: TComponent; I, N: Integer;\nbegin\n  C := TComponent.Create(nil);\n") +
                    "  D := TComponent.Create(C);\n  D.Name := 'child';\n  for I := 1 to " +
                    std::to_string(calls) + " do " + c.body + "\n  C.Free;\nend.";
    if (!engine.Compile()) {
      for (auto& m : engine.Messages()) std::fprintf(stderr, "%s\n", m.FullText().c_str());
      return 1;
    }
    uint64_t before = gAllocs.load();
    auto t0 = std::chrono::steady_clock::now();
    if (!engine.Execute()) {
      std::fprintf(stderr, "%s\n", engine.RuntimeErrorLine().c_str());
      return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    uint64_t allocs = gAllocs.load() - before;
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / double(calls);
    std::printf("%-42s %8.1f ns/iteration %8.2f allocations/iteration\n", c.name, ns, double(allocs) / double(calls));
  }
  return 0;
}
