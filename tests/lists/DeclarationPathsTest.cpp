// Check: the task lists' declarations mean the same whichever way a compile reaches them: an engine's own compile,
// which declares each host name when a script first names it, and a compile from the lists' shared declaration set
// give the same messages, the same imports with the same signatures and the same code for a script that names any one
// name of the lists (every routine, type, constant and variable, every member of every class), and for a few thousand
// scripts that name two of them, in either order.
#include "lists/TaskCompilerLists.h"
#include "lists/TaskScriptLists.h"

#include "engine/TaskCompiler.h"
#include "script/CompilerImpl.h"
#include "script/Disasm.h"
#include "script/EngineAccess.h"
#include "script/Program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace script;

namespace {

// A script fragment that names one host name: the variables it needs and
// the statement that uses the name. Variables are numbered from `tag`, so
// two probes go into one script side by side.
struct Probe {
  std::string what;  // the name, for messages
  std::vector<std::pair<std::string, std::string>> vars;  // suffix, type name
  std::string body;                                       // uses $ for the variables' prefix
};

std::string Fill(const std::string& body, const std::string& prefix) {
  std::string out;
  for (char c : body) {
    if (c == '$') out += prefix;
    else out += c;
  }
  return out;
}

std::string Script(const std::vector<const Probe*>& probes) {
  std::string vars, body;
  for (size_t i = 0; i < probes.size(); ++i) {
    std::string prefix = "p" + std::to_string(i) + "_";
    for (auto& [suffix, type] : probes[i]->vars) vars += "  " + prefix + suffix + ": " + type + ";\n";
    body += "  " + Fill(probes[i]->body, prefix) + "\n";
  }
  return (vars.empty() ? "" : "var\n" + vars) + "begin\n" + body + "end.\n";
}

// The arguments of a call of `procType`: a variable of each parameter's
// type, or [] for an open array; false when a parameter's type has no name
// a script could write.
bool Arguments(const TypeTable& types, int32_t procType, Probe& p, std::string& args) {
  const TypeInfo& pt = types[procType];
  std::vector<std::string> list;
  for (size_t k = 0; k < pt.params.size(); ++k) {
    const TypeInfo& t = types[pt.params[k].type];
    if (t.kind == TypeKind::OpenArray) {
      list.push_back("[]");
      continue;
    }
    if (t.name.empty()) return false;
    std::string v = "a" + std::to_string(k);
    p.vars.emplace_back(v, t.name);
    list.push_back("$" + v);
  }
  args.clear();
  for (size_t k = 0; k < list.size(); ++k) args += (k ? ", " : "") + list[k];
  return true;
}

// One probe per name of scope 0 and per member of each class, in a fixed
// order.
std::vector<Probe> Probes(const Compiler::Impl& d) {
  std::vector<Probe> probes;
  std::map<std::string, const Symbol*> names;
  for (auto& [upper, sym] : d.scopes[0]) names.emplace(upper, &sym);
  for (auto& [upper, sym] : names) {
    Probe p;
    p.what = sym->name;
    switch (sym->kind) {
      case SymKind::Type: p.vars.emplace_back("t", sym->name); p.body = "if $t = $t then ;"; break;
      case SymKind::Const:
      case SymKind::Var: p.body = "if " + sym->name + " = " + sym->name + " then ;"; break;
      case SymKind::Routine:
      case SymKind::Native: {
        std::string args;
        if (Arguments(d.types, sym->type, p, args)) p.body = sym->name + "(" + args + ");";
        else p.body = sym->name + ";";
        break;
      }
      default: continue;  // the engine's own intrinsics and labels
    }
    probes.push_back(std::move(p));
  }
  for (auto& [cls, decl] : d.classes) {
    const std::string& className = d.types[cls].name;
    std::set<std::string> seen;
    for (const ClassMember& m : decl.members) {
      if (!seen.insert(m.upper).second) continue;
      Probe p;
      p.what = className + "." + m.name;
      p.vars.emplace_back("o", className);
      std::string args;
      switch (m.kind) {
        case ClassMember::Method:
          p.body = Arguments(d.types, m.procType, p, args) ? "$o." + m.name + "(" + args + ");" : "$o." + m.name + ";";
          break;
        case ClassMember::Constructor:
          p.body = Arguments(d.types, m.procType, p, args) ? "$o := " + className + "." + m.name + "(" + args + ");"
                                                           : "$o := " + className + "." + m.name + ";";
          break;
        case ClassMember::Property: {
          std::string index;
          for (size_t k = 0; k < m.indexTypes.size(); ++k) {
            const std::string& t = d.types[m.indexTypes[k]].name;
            p.vars.emplace_back("i" + std::to_string(k), t.empty() ? "Integer" : t);
            index += (k ? ", $i" : "$i") + std::to_string(k);
          }
          std::string member = "$o." + m.name + (index.empty() ? "" : "[" + index + "]");
          const std::string& type = d.types[m.type].name;
          if (!type.empty()) p.vars.emplace_back("v", type);
          std::string value = type.empty() ? member : "$v";
          p.body = m.access == 2 ? member + " := " + value + ";" : (type.empty() ? "if " + member + " = " + member + " then ;"
                                                                                 : "$v := " + member + ";");
          break;
        }
      }
      probes.push_back(std::move(p));
    }
  }
  return probes;
}

// A type as a signature shows it: its own form, and what it is built of.
std::string TypeText(const Program& prog, int32_t type, int depth = 0) {
  if (type < 0) return "-";
  if (size_t(type) >= prog.types.size()) return "?" + std::to_string(type);
  const TypeInfo& t = prog.types[size_t(type)];
  std::string s = std::to_string(int(t.kind)) + ":" + t.name;
  if (depth > 4) return s;
  if (t.kind == TypeKind::Integer) s += "/" + std::to_string(t.bits) + (t.isSigned ? "s" : "u");
  if (t.kind == TypeKind::Float) s += "/" + std::to_string(int(t.fkind));
  if (t.kind == TypeKind::Enum)
    for (auto& n : t.names) s += "," + n;
  if (t.base >= 0) s += "<" + TypeText(prog, t.base, depth + 1) + ">";
  if (t.kind == TypeKind::Class) s += "^" + TypeText(prog, t.parent, depth + 1);
  for (auto& f : t.fields) s += "{" + f.name + ":" + TypeText(prog, f.type, depth + 1) + "}";
  for (auto& p : t.params) s += "(" + std::to_string(int(p.mode)) + p.name + ":" + TypeText(prog, p.type, depth + 1) + ")";
  if (t.kind == TypeKind::Proc) s += "=>" + TypeText(prog, t.result, depth + 1);
  return s;
}

// What a compile gave: its messages, and for a program its imports with
// their signatures and its code.
std::string Outcome(Engine& e, const std::string& script) {
  e.Script = script;
  bool ok = e.Compile();
  std::string s = ok ? "compiled\n" : "refused\n";
  for (auto& m : e.Messages()) s += m.FullText() + "\n";
  if (!ok || !e.GetProgram()) return s;
  const Program& prog = *e.GetProgram();
  for (const NativeImport& n : prog.natives) s += "import " + n.name + " " + TypeText(prog, n.procType) + "\n";
  // An unnamed type shows as its number, which follows the order a compile
  // met the types in: shown by its form instead.
  std::string code = Disassemble(prog);
  static const std::regex unnamed("type([0-9]+)");
  std::string shown;
  auto from = code.cbegin();
  for (std::sregex_iterator m(code.begin(), code.end(), unnamed), end; m != end; ++m) {
    shown.append(from, (*m)[0].first);
    shown += "type{" + TypeText(prog, std::stoi((*m)[1].str())) + "}";
    from = (*m)[0].second;
  }
  shown.append(from, code.cend());
  return s + shown;
}

struct Paths {
  lists::TaskScriptPlugins deferredOwner, setOwner;
  Engine deferred, fromSet;

  explicit Paths(std::shared_ptr<const DeclarationSet> set) {
    auto execImports = [](Engine& e) { lists::RegisterTaskExecImports(nullptr, e, e.ClassImporter()); };
    lists::AddTaskScriptPlugins(deferred, deferredOwner);
    deferred.OnCompImport = [](Engine& e) { lists::RegisterTaskCompileImports(nullptr, e); };
    deferred.OnExecImport = execImports;
    lists::AddTaskScriptPlugins(fromSet, setOwner);
    fromSet.Declarations = std::move(set);
    fromSet.OnExecImport = execImports;
  }
};

TEST(DeclarationPaths, EveryNameOfTheListsAndPairsOfThemCompileAlikeByBothPaths) {
  lists::InstallTaskCompilerLists();
  std::shared_ptr<const DeclarationSet> set = engine::InstalledTaskScriptLists()->Declarations();
  ASSERT_TRUE(set);
  const std::vector<Probe> probes = Probes(EngineAccess::DeclarationsOf(*set));
  // The lists hold well over a thousand names and members; far fewer means
  // the walk above lost its way.
  ASSERT_GT(probes.size(), 1000u);

  std::vector<std::vector<const Probe*>> scripts;
  for (const Probe& p : probes) scripts.push_back({&p});
  // Pairs in both orders: the first name's declarations come before the
  // second's in one, after them in the other.
  unsigned seed = std::getenv("CV_PATHS_SEED") ? unsigned(std::atoi(std::getenv("CV_PATHS_SEED"))) : 40u;
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, probes.size() - 1);
  for (int i = 0; i < 1500; ++i) {
    const Probe* a = &probes[pick(random)];
    const Probe* b = &probes[pick(random)];
    scripts.push_back({a, b});
    scripts.push_back({b, a});
  }

  std::atomic<size_t> next{0}, compiled{0};
  std::vector<std::string> differences;
  std::mutex lock;
  auto work = [&] {
    Paths paths(set);
    for (size_t i; (i = next++) < scripts.size();) {
      std::string text = Script(scripts[i]);
      std::string a = Outcome(paths.deferred, text);
      std::string b = Outcome(paths.fromSet, text);
      if (a.rfind("compiled", 0) == 0) ++compiled;
      if (a == b) continue;
      std::lock_guard<std::mutex> hold(lock);
      std::string names;
      for (const Probe* p : scripts[i]) names += p->what + " ";
      differences.push_back(names + "\n" + text + "--- deferred\n" + a + "--- declaration set\n" + b);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();

  EXPECT_TRUE(differences.empty()) << differences.size() << " of " << scripts.size() << " scripts differ (seed " << seed
                                   << "); the first:\n"
                                   << (differences.empty() ? "" : differences.front());
  // Most probes must reach code: a walk that made only refused scripts
  // would compare messages alone.
  EXPECT_GT(compiled.load(), scripts.size() / 2) << "of " << scripts.size();
}

}  // namespace
