// The row shapes of the engine lists (plug-ins, compile-time imports,
// run-time imports) and the walk over them, shared by the task script lists
// and the designer's lists so that every list is one table of named rows.
#pragma once

#include "lists/TaskScriptLists.h"

#include <memory>
#include <string>
#include <vector>

namespace lists::table {

template <class P>
std::unique_ptr<script::TPSPlugin> Make() {
  return std::make_unique<P>();
}

struct PluginEntry {
  const char* name;
  std::unique_ptr<script::TPSPlugin> (*create)();
};

struct CompileEntry {
  const char* name;
  void (*declare)(script::Engine&);
};

struct ExecEntry {
  const char* name;
  void (*bind)(script::Engine&, script::TPSRuntimeClassImporter&);
};

// Run-time rows: a binding made on the class importer (deferred until a
// class is first searched), or on the executor (plain routines), in the row
// shape.
template <void (*F)(script::TPSRuntimeClassImporter&)>
void OnImporter(script::Engine&, script::TPSRuntimeClassImporter& importer) {
  importer.Defer(F);
}
template <void (*F)(script::Engine&)>
void OnExecutor(script::Engine& engine, script::TPSRuntimeClassImporter&) {
  F(engine);
}
inline void Connect(script::Engine& engine, script::TPSRuntimeClassImporter& importer) {
  engine.ConnectClassImporter(&importer);
}

template <class Table>
std::vector<std::string> NamesOf(const Table& table) {
  std::vector<std::string> v;
  for (const auto& e : table) v.emplace_back(e.name);
  return v;
}

template <class Table>
void AddPlugins(const Table& table, script::Engine& engine, OwnedPlugins& owner) {
  owner.DropUnlisted(engine);
  for (const PluginEntry& e : table) owner.Append(engine, e.create());
}

template <class Table>
void Declare(const Table& table, script::Engine& engine) {
  for (const CompileEntry& e : table) e.declare(engine);
}

template <class Table>
void Bind(const Table& table, script::Engine& engine, script::TPSRuntimeClassImporter& importer) {
  for (const ExecEntry& e : table) e.bind(engine, importer);
}

}  // namespace lists::table
