// Compile time against script size, so that growth can be seen: scripts of
// 1,000, 10,000 and 100,000 lines in three shapes, each compiled (parse,
// typing, code) a few times and the best time kept.
//
//   routines   many small routines of the kind the task compiler generates:
//              a record of settings, a loop, string building, conditions
//   condition  one condition whose and/or terms are one per line
//   flat sum   one flat sum whose terms are one per line
//
// Time per line that stays level as the size grows is linear growth. The
// best of the repeats is kept, with glibc told to keep freed memory (no
// mmap for big blocks, no trimming): otherwise the 100,000-line scripts,
// whose token and node arrays pass glibc's largest mmap threshold, pay
// fresh page faults on every compile while the smaller ones reuse warm
// memory, which shows as growth that is not the compiler's.
//
//   build/bench/compile/compile_size_bench [REPEATS]
#include "script/Engine.h"

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Routines of 20 lines each until about `lines` lines.
std::string RoutinesScript(int lines) {
  std::string s = "type TSettings = record Name: string; Count: Integer; Enabled: Boolean; end;\n"
                  "var Total: Integer; LogText: string;\n";
  int n = std::max(1, lines / 20);
  for (int k = 0; k < n; ++k) {
    std::string id = std::to_string(k);
    s += "function Action" + id + "(const S: TSettings; Depth: Integer): Boolean;\n"
         "var I, J: Integer; T: string;\n"
         "begin\n"
         "  Result := False;\n"
         "  T := '';\n"
         "  for I := 1 to S.Count do\n"
         "  begin\n"
         "    J := I * 3 + Depth - " + id + ";\n"
         "    if (J > 10) and (J < 100) or (I = Depth) and S.Enabled then\n"
         "      T := T + IntToStr(J) + ',';\n"
         "    if Pos('9', T) > 0 then Inc(Total);\n"
         "  end;\n"
         "  if not S.Enabled or (Length(T) > 200) then\n"
         "    LogText := LogText + S.Name + ': ' + Copy(T, 1, 20)\n"
         "  else if Depth > 3 then\n"
         "    Result := True;\n"
         "  Total := Total + Length(T);\n"
         "end;\n\n";
  }
  s += "var S: TSettings;\nbegin\n  S.Count := 3; S.Enabled := True; S.Name := 'x';\n";
  for (int k = 0; k < n; k += std::max(1, n / 50)) s += "  Action" + std::to_string(k) + "(S, 1);\n";
  s += "end.\n";
  return s;
}

std::string ConditionScript(int lines) {
  std::string s = "var I: Integer; B: Boolean;\nbegin\n  I := 7; B := False;\n  if (I > 0)\n";
  for (int k = 1; k < lines - 6; ++k)
    s += k % 2 ? "    and (I <> " + std::to_string(k + 7) + ")\n" : "    or B and (I = " + std::to_string(k) + ")\n";
  s += "  then I := 0;\nend.\n";
  return s;
}

std::string FlatSumScript(int lines) {
  std::string s = "var I, J: Integer;\nbegin\n  J := 1;\n  I := J\n";
  for (int k = 1; k < lines - 5; ++k) s += "    + J\n";
  s += "  ;\nend.\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  struct Shape {
    const char* name;
    std::string (*make)(int);
  };
  const Shape shapes[] = {{"routines", RoutinesScript}, {"condition", ConditionScript}, {"flat sum", FlatSumScript}};
  std::printf("%-10s %10s %12s %14s\n", "shape", "lines", "compile ms", "us per line");
  for (const Shape& sh : shapes) {
    for (int size : {1000, 10000, 100000}) {
      std::string text = sh.make(size);
      double best = 1e300;
      for (int r = 0; r < repeats; ++r) {
        script::Engine engine;
        engine.Script = text;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = engine.Compile();
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
          for (auto& m : engine.Messages()) std::fprintf(stderr, "%s\n", m.FullText().c_str());
          return 1;
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
      }
      int n = Lines(text);
      std::printf("%-10s %10d %12.1f %14.2f\n", sh.name, n, best, best * 1000.0 / n);
    }
  }
  return 0;
}
