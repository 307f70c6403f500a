// Declaring and binding an import unit from its rows.
#include "script/ImportTable.h"

#include "rtl/Text.h"
#include "script/SysRoutines.h"

#include <mutex>

namespace script {

// A copy of the name DeclaredNameAsWritten finds, so it outlives the declaration view.
std::string DeclaredName(std::string_view d) { return std::string(DeclaredNameAsWritten(d)); }

// Drops the rows made for this list. The copied maker builds its own on the next Get, matching the
// copy constructor.
ClassRows& ClassRows::operator=(const ClassRows& o) {
  if (this != &o) {
    delete made_.exchange(nullptr);
    given_ = o.given_;
    make_ = o.make_;
  }
  return *this;
}

ClassRows::~ClassRows() { delete made_.load(); }

// Double-checked creation. The acquire load sees a vector the release store published fully built,
// and the relaxed reload is enough under the mutex. When there is no maker, the given rows are
// returned and nothing is made.
std::span<const ImportRow> ClassRows::Get() const {
  if (!make_) return given_;
  const std::vector<ImportRow>* made = made_.load(std::memory_order_acquire);
  if (!made) {
    // Rare (once per class and process): one lock for every list will do.
    static std::mutex making;
    std::lock_guard lock(making);
    made = made_.load(std::memory_order_relaxed);
    if (!made) {
      made = new std::vector<ImportRow>(make_());
      made_.store(made, std::memory_order_release);
    }
  }
  return *made;
}

void DeclareImportUnit(Engine& engine, const ImportUnit& unit) { DeclareImportClasses(engine, unit.classes); }

void DeclareImportClasses(Engine& engine, std::span<const ImportClassRows> classes) {
  for (auto& c : classes) {
    // The parent is looked up by name, so it must already be declared by an earlier class or unit.
    TPSCompileClass* parent = c.parent.empty() ? nullptr : engine.LookupClass(c.parent);
    TPSCompileClass* cls = engine.DeclareClass(parent, c.name);
    // When the class takes the rows for later, nothing is declared now.
    if (cls->DeferRows(c.rows)) continue;
    for (auto& r : c.rows.Get()) {
      if (r.kind == ImportRow::Method) {
        // A failed row is reported with its class name and skipped; the other rows still get
        // declared.
        if (!cls->DeclareMethod(std::string(r.text))) engine.ReportDeclareFailure(c.name + ": " + std::string(r.text));
      } else if (!cls->DeclareProperty(std::string(r.text), std::string(r.typeText), r.access)) {
        engine.ReportDeclareFailure(c.name + ": property " + std::string(r.text) + ": " + std::string(r.typeText));
      }
    }
  }
}

void BindImportUnit(TPSRuntimeClassImporter& importer, const ImportUnit& unit) {
  for (auto& c : unit.classes) importer.BindClass(c.native())->DeferRows(c);
}

void TPSRuntimeClass::BindDeferred(const std::string& upper) const {
  // Indexes every pending row that has a binding by its upper-cased member name. Method rows use
  // the name from their declaration text, and property rows use their text as the name. After
  // that, only the requested name is bound.
  for (const ImportClassRows* c : deferred_)
    for (const ImportRow& r : c->rows.Get())
      if (r.bind)
        deferredByName_[rtl::AsciiUpperCase(r.kind == ImportRow::Method ? DeclaredNameAsWritten(r.text) : r.text)]
            .push_back(&r);
  deferred_.clear();
  auto it = deferredByName_.find(upper);
  if (it == deferredByName_.end()) return;
  // Taken first: each row's binding adds through Add, which comes here for
  // the same name.
  std::vector<const ImportRow*> rows = std::move(it->second);
  deferredByName_.erase(it);
  // Binding adds members to the class, which this const lookup path must be able to do.
  auto& self = const_cast<TPSRuntimeClass&>(*this);
  for (const ImportRow* r : rows)
    r->bind(self, r->kind == ImportRow::Method ? DeclaredName(r->text) : std::string(r->text));
}

}  // namespace script
