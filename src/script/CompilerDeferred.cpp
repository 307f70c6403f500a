// Host declarations kept as texts until a compile names them (see the
// deferred declarations in CompilerImpl.h). Each keeps its number in the
// host's order; declared late, it is put where that number says and sees
// only what came before it, so a script finds exactly what it would had
// every text been declared in turn.
#include "script/CompilerImpl.h"

#include "rtl/Text.h"
#include "script/FoldedName.h"
#include "script/Parser.h"
#include "script/SysRoutines.h"

#include <algorithm>

namespace script {

namespace {

std::string Upper(std::string_view s) { return rtl::AsciiUpperCase(s); }

// The pending index's own hash (the scopes' keeps their order of
// iteration).
size_t PendingHash(std::string_view s) { return CaselessNameHash(s); }

}  // namespace

// ---- the index of pending names ----------------------------------------------------------------

constexpr size_t kBloomWords = 1024;

int32_t Compiler::Impl::FindPending(std::string_view name) const { return FindPending(name, PendingHash(name)); }

int32_t Compiler::Impl::FindPending(std::string_view name, size_t hash) const {
  if (pendingIndex.empty()) return -1;
  size_t mask = pendingIndex.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    int32_t e = pendingIndex[i];
    if (e < 0 || FoldedNameEq{}(pending[size_t(e)].name, name)) return e;
  }
}

void Compiler::Impl::AddPending(PendingDecl d) { AddPending(d, PendingHash(d.name)); }

void Compiler::Impl::AddPending(PendingDecl d, size_t hash) {
  // A task engine's imports keep a few thousand: room for them at once.
  if (pending.empty()) pending.reserve(4096);
  // Kept at most half full, so a probe ends soon at an empty slot.
  if (size_t(pendingNames + 1) * 2 > pendingIndex.size()) {
    std::vector<int32_t> old = std::move(pendingIndex);
    pendingIndex.assign(std::max<size_t>(8192, old.size() * 2), -1);
    size_t mask = pendingIndex.size() - 1;
    for (int32_t e : old) {
      if (e < 0) continue;
      size_t i = PendingHash(pending[size_t(e)].name) & mask;
      while (pendingIndex[i] >= 0) i = (i + 1) & mask;
      pendingIndex[i] = e;
    }
  }
  d.seq = ++hostSeq;
  int32_t entry = int32_t(pending.size());
  size_t mask = pendingIndex.size() - 1;
  size_t i = hash & mask;
  while (pendingIndex[i] >= 0 && !FoldedNameEq{}(pending[size_t(pendingIndex[i])].name, d.name)) i = (i + 1) & mask;
  if (pendingIndex[i] < 0)
    ++pendingNames;
  else
    d.next = pendingIndex[i];
  pendingIndex[i] = entry;
  NoteHash(hash);
  pending.push_back(d);
  ++pendingLeft;
}

void Compiler::Impl::NoteHash(size_t hash) {
  if (!nameBloom.empty()) nameBloom[(hash >> 6) & (kBloomWords - 1)] |= uint64_t(1) << (hash & 63);
}

void Compiler::Impl::NoteName(std::string_view name) {
  if (!nameBloom.empty()) NoteHash(PendingHash(name));
}

bool Compiler::Impl::MayHaveName(size_t hash) {
  if (nameBloom.empty()) {
    nameBloom.assign(kBloomWords, 0);
    for (auto& [up, sym] : scopes[0]) NoteName(up);
    for (auto& d : pending) NoteName(d.name);
  }
  return (nameBloom[(hash >> 6) & (kBloomWords - 1)] >> (hash & 63)) & 1;
}

int32_t Compiler::Impl::UndeclaredPending(std::string_view name) const {
  return UndeclaredPending(name, PendingHash(name));
}

int32_t Compiler::Impl::UndeclaredPending(std::string_view name, size_t hash) const {
  for (int32_t e = FindPending(name, hash); e >= 0; e = pending[size_t(e)].next) {
    const PendingDecl& d = pending[size_t(e)];
    if (!d.declared && d.seq < lookupBefore) return e;
  }
  return -1;
}

std::string_view Compiler::Impl::KeepText(std::string_view text) {
  // A task engine's imports keep some 40 KB of them.
  constexpr size_t kBlock = 16384;
  if (text.size() > keptLeft) {
    size_t size = std::max(kBlock, text.size());
    keptAt = keptBlocks.emplace_back(new char[size]).get();
    keptLeft = size;
  }
  char* at = keptAt;
  std::copy(text.begin(), text.end(), at);
  keptAt += text.size();
  keptLeft -= text.size();
  return {at, text.size()};
}

// ---- scope 0 in the host's order ---------------------------------------------------------------

void Compiler::Impl::PutHost(const std::string& up, Symbol s) {
  NoteName(up);
  s.seq = ++hostSeq;
  auto [it, fresh] = scopes[0].try_emplace(up);
  if (!fresh && lazy) hostHistory[up].push_back(std::move(it->second));
  it->second = std::move(s);
}

void Compiler::Impl::PlaceHost(const std::string& up, Symbol s) {
  NoteName(up);
  auto [it, fresh] = scopes[0].try_emplace(up);
  if (fresh || it->second.seq < s.seq) {
    if (!fresh) hostHistory[up].push_back(std::move(it->second));
    it->second = std::move(s);
    return;
  }
  auto& older = hostHistory[up];
  auto at = std::find_if(older.begin(), older.end(), [&](const Symbol& o) { return o.seq > s.seq; });
  older.insert(at, std::move(s));
}

Symbol* Compiler::Impl::VisibleHost(std::string_view name) {
  auto it = scopes[0].find(name);
  if (it == scopes[0].end()) return nullptr;
  if (it->second.seq < lookupBefore) return &it->second;
  auto h = hostHistory.find(name);
  if (h == hostHistory.end()) return nullptr;
  for (auto o = h->second.rbegin(); o != h->second.rend(); ++o)
    if (o->seq < lookupBefore) return &*o;
  return nullptr;
}

// ---- keeping texts -----------------------------------------------------------------------------

bool Compiler::Impl::DeferEnum(std::string_view name, std::string_view text) {
  std::vector<std::string_view>& members = enumMembers;
  members.clear();
  if (name.empty() || !PlainEnumMembers(text, members)) return false;
  // The same enumeration again is the same type, as when read in turn: the
  // newer of what scope 0 and the pending entries hold of the name decides.
  const Symbol* held = VisibleHost(name);
  int32_t p = FindPending(name);
  if (p >= 0 && (!held || held->seq < pending[size_t(p)].seq)) {
    const PendingDecl& d = pending[size_t(p)];
    if (d.kind == PendingDecl::Enum && size_t(d.memberCount) == members.size() &&
        std::equal(members.begin(), members.end(), pending.begin() + d.firstMember,
                   [](std::string_view m, const PendingDecl& e) { return m == e.name; }))
      return true;
  } else if (held && held->kind == SymKind::Type && types[held->type].kind == TypeKind::Enum &&
             std::equal(members.begin(), members.end(), types[held->type].names.begin(),
                        types[held->type].names.end())) {
    return true;
  }
  // A member meeting a name already there fails: the full reading says so.
  std::vector<size_t>& hashes = enumHashes;
  hashes.clear();
  for (size_t i = 0; i < members.size(); ++i) {
    std::string_view m = members[i];
    size_t h = PendingHash(m);
    if ((baseScope && baseScope->count(m)) ||
        (MayHaveName(h) && (scopes[0].count(m) || UndeclaredPending(m, h) >= 0)))
      return false;
    for (size_t k = 0; k < i; ++k)
      if (hashes[k] == h && FoldedNameEq{}(members[k], m)) return false;
    hashes.push_back(h);
  }
  // Views of a copy that stays put: the texts are the host's for the call only.
  std::string_view own = KeepText(text);
  std::string_view ownName = KeepText(name);
  int32_t first = int32_t(pending.size());
  int32_t self = first + int32_t(members.size());
  // In the order the full reading numbers them: the members, then the type.
  for (size_t i = 0; i < members.size(); ++i) {
    PendingDecl m;
    m.kind = PendingDecl::Member;
    m.name = own.substr(size_t(members[i].data() - text.data()), members[i].size());
    m.enumEntry = self;
    m.value = int32_t(i);
    AddPending(m, hashes[i]);
  }
  PendingDecl e;
  e.kind = PendingDecl::Enum;
  e.name = ownName;
  e.firstMember = first;
  e.memberCount = int32_t(members.size());
  AddPending(e);
  return true;
}

bool Compiler::Impl::DeferSetOf(std::string_view name, std::string_view text) {
  // "set of <enumeration>", the enumeration still pending and the newest of
  // its name: what can make such a set fail (not an ordinal, members past
  // 255) is known without declaring it.
  std::string_view base = PlainSetBase(text);
  if (name.empty() || base.empty()) return false;
  int32_t p = UndeclaredPending(base);
  if (p < 0 || pending[size_t(p)].kind != PendingDecl::Enum || pending[size_t(p)].memberCount > 256) return false;
  if (const Symbol* held = VisibleHost(base); held && held->seq > pending[size_t(p)].seq) return false;
  PendingDecl d;
  d.kind = PendingDecl::SetOf;
  d.name = KeepText(name);
  d.enumEntry = p;
  AddPending(d);
  return true;
}

bool Compiler::Impl::IsTypeNow(std::string_view name) {
  int32_t p = UndeclaredPending(name);
  const Symbol* held = VisibleHost(name);
  if (p >= 0 && (!held || held->seq < pending[size_t(p)].seq)) {
    auto k = pending[size_t(p)].kind;
    return k == PendingDecl::Enum || k == PendingDecl::SetOf || k == PendingDecl::Class || k == PendingDecl::ProcType ||
           k == PendingDecl::Record;
  }
  return held && held->kind == SymKind::Type;
}

bool Compiler::Impl::DeferProcType(std::string_view name, std::string_view text) {
  // A procedure type of the plain form whose every name is a type now:
  // nothing else can make it fail, so it waits until a compile names it.
  if (name.empty()) return false;
  std::string heading;
  PlainLease lease(*this);
  PlainHeading& h = *lease.heading;
  if (!ProcTypeHeading(text, heading, h)) return false;
  for (auto& g : h.groups)
    if (!g.arrayOfConst && !IsTypeNow(g.type)) return false;
  if (h.isFunction && !IsTypeNow(h.result)) return false;
  PendingDecl d;
  d.kind = PendingDecl::ProcType;
  d.name = KeepText(name);
  d.text = KeepText(heading);
  AddPending(d);
  return true;
}

bool Compiler::Impl::DeferRecord(std::string_view name, std::string_view text) {
  // A record of plain fields, each of a type there is now, no name twice:
  // nothing else can make it fail.
  if (name.empty()) return false;
  std::vector<std::string_view> names, typeNames;
  if (!PlainRecordFields(text, names, typeNames)) return false;
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (FoldedNameEq{}(names[k], names[i])) return false;
  for (std::string_view t : typeNames)
    if (!FoldedNameEq{}(t, "STRING") && !IsTypeNow(t)) return false;
  PendingDecl d;
  d.kind = PendingDecl::Record;
  d.name = KeepText(name);
  d.text = KeepText(text);
  AddPending(d);
  return true;
}

// ---- declaring a kept text ---------------------------------------------------------------------

void Compiler::Impl::PlacePendingType(int32_t entry, int32_t type) {
  const PendingDecl& d = pending[size_t(entry)];
  Symbol s;
  s.kind = SymKind::Type;
  s.type = type;
  s.name = std::string(d.name);
  s.seq = d.seq;
  PlaceHost(Upper(d.name), std::move(s));
}

void Compiler::Impl::DeclarePending(int32_t entry) {
  PendingDecl& d = pending[size_t(entry)];
  if (d.declared) return;
  if (d.kind == PendingDecl::Member) return DeclarePending(d.enumEntry);
  // Marked first: what it reaches while being declared never comes back to
  // it. Entries are only added while the host declares, never here, so `d`
  // stays put.
  d.declared = true;
  --pendingLeft;
  switch (d.kind) {
    case PendingDecl::Member: break;
    case PendingDecl::Routine: {
      Symbol made;
      try {
        SeeBefore see(*this, d.seq);
        made = NativeSymbol(std::string(d.text));
      } catch (const DeclareError&) {
        // Left out, as a member row that does not declare is.
        return;
      }
      made.seq = d.seq;
      PlaceHost(nativeDecls.back().name, std::move(made));
      return;
    }
    case PendingDecl::Enum: {
      std::vector<std::string> names;
      names.reserve(size_t(d.memberCount));
      for (int32_t i = 0; i < d.memberCount; ++i) names.emplace_back(pending[size_t(d.firstMember + i)].name);
      TypeInfo t = EnumInfo(std::move(names));
      t.name = std::string(d.name);
      d.type = types.Add(std::move(t));
      for (int32_t i = 0; i < d.memberCount; ++i) {
        PendingDecl& m = pending[size_t(d.firstMember + i)];
        m.declared = true;
        --pendingLeft;
        Symbol c;
        c.kind = SymKind::Const;
        c.type = d.type;
        c.c.i = m.value;
        c.name = std::string(m.name);
        c.seq = m.seq;
        PlaceHost(Upper(m.name), std::move(c));
      }
      return PlacePendingType(entry, d.type);
    }
    case PendingDecl::Class: {
      PendingClass& kept = pendingClasses[size_t(d.classIndex)];
      TypeInfo t;
      t.kind = TypeKind::Class;
      t.name = std::string(d.name);
      t.parent = ClassOfHandle(kept.parent);
      d.type = types.Add(std::move(t));
      ClassDecl& cd = OwnClassDecl(d.type);
      cd.pending = std::move(kept.rows);
      cd.defaultProperty = std::move(kept.defaultProperty);
      return PlacePendingType(entry, d.type);
    }
    case PendingDecl::Const: {
      Symbol s = pendingConsts[size_t(d.constIndex)];
      s.seq = d.seq;
      PlaceHost(Upper(d.name), std::move(s));
      return;
    }
    case PendingDecl::Record:
    case PendingDecl::ProcType: {
      int32_t type = -1;
      {
        SeeBefore see(*this, d.seq);
        if (d.kind == PendingDecl::Record) {
          Parser p(d.text);
          TypeExprP te = p.ParseTypeText();
          if (te) type = ResolveHostType(*te);
        } else {
          PlainLease lease(*this);
          if (ReadPlainHeading(d.text, *lease.heading)) type = PlainProcType(*lease.heading);
        }
      }
      if (type < 0) return;
      types.At(type).name = std::string(d.name);
      return PlacePendingType(entry, type);
    }
    case PendingDecl::SetOf: {
      DeclarePending(d.enumEntry);
      const PendingDecl& en = pending[size_t(d.enumEntry)];
      TypeInfo t;
      t.kind = TypeKind::Set;
      t.name = std::string(d.name);
      t.base = en.type;
      t.low = 0;
      t.high = int64_t(en.memberCount) - 1;
      return PlacePendingType(entry, types.Add(std::move(t)));
    }
  }
}

// ---- classes ---------------------------------------------------------------------------------

int32_t Compiler::Impl::ClassOfHandle(int32_t handle) {
  if (handle >= -1) return handle;
  int32_t entry = EntryOfHandle(handle);
  DeclarePending(entry);
  return pending[size_t(entry)].type;
}

int32_t Compiler::Impl::LookupClassHandle(const std::string& name) {
  // A pending class newer than what scope 0 holds of the name is handed
  // out as it is; anything else as a compile would find it.
  if (int32_t p = UndeclaredPending(name); p >= 0 && pending[size_t(p)].kind == PendingDecl::Class) {
    const Symbol* held = VisibleHost(name);
    if (!held || held->seq < pending[size_t(p)].seq) return PendingHandle(p);
  }
  return LookupClassType(name);
}

bool Compiler::Impl::HandleInherits(int32_t handle, int32_t ancestor) {
  for (int guard = 0; handle != -1 && guard < 10000; ++guard) {
    if (handle == ancestor) return true;
    if (handle < -1) {
      const PendingDecl& d = pending[size_t(EntryOfHandle(handle))];
      if (d.declared) {
        handle = d.type;
        continue;
      }
      handle = pendingClasses[size_t(d.classIndex)].parent;
    } else {
      if (ancestor < -1 && pending[size_t(EntryOfHandle(ancestor))].declared &&
          handle == pending[size_t(EntryOfHandle(ancestor))].type)
        return true;
      if (T(handle).kind != TypeKind::Class) return false;
      handle = T(handle).parent;
    }
  }
  return false;
}

int32_t Compiler::Impl::DeclareClassHandle(int32_t parent, const std::string& name) {
  int32_t existing = LookupClassHandle(name);
  if (existing < -1) {
    // Re-parenting a class still pending, as DeclareClassType re-parents
    // a declared one.
    if (parent != -1 && !HandleInherits(parent, existing))
      pendingClasses[size_t(pending[size_t(EntryOfHandle(existing))].classIndex)].parent = parent;
    return existing;
  }
  if (existing >= 0) return DeclareClassType(ClassOfHandle(parent), name);
  PendingDecl d;
  d.kind = PendingDecl::Class;
  const std::string& kept = pendingTexts.emplace_back(name);
  d.name = kept;
  d.classIndex = int32_t(pendingClasses.size());
  pendingClasses.push_back(PendingClass{&kept, parent, {}, {}});
  int32_t entry = int32_t(pending.size());
  AddPending(d);
  return PendingHandle(entry);
}

void Compiler::Impl::DeclarePendingMembers(int32_t cls, const std::string* upper) {
  auto it = classes.find(cls);
  if (it == classes.end()) return;
  ClassDecl& d = it->second;
  if (d.pending.empty() && d.pendingByName.empty()) return;
  SeeBefore see(*this, lookupBefore);  // each row sets its own number below
  auto declare = [&](const ImportRow& r, int32_t seq) {
    lookupBefore = seq;
    if (r.kind == ImportRow::Property)
      DeclareClassProperty(cls, std::string(r.text), std::string(r.typeText), r.access);
    else
      DeclareClassMethod(cls, std::string(r.text));
  };
  if (!d.pending.empty()) {
    // Indexed by name once. A method's name is the word after its keyword;
    // a row of another form is declared now, as its name is the reader's.
    std::vector<PendingRows> kept = std::move(d.pending);
    d.pending.clear();
    for (const PendingRows& k : kept) {
      std::span<const ImportRow> rows = k.rows->Get();
      if (rows.size() > size_t(PendingRows::kRoom)) {
        // Their numbers would run into the declarations made after them.
        overfullClasses.push_back(T(cls).name);
        continue;
      }
      for (size_t i = 0; i < rows.size(); ++i) {
        const ImportRow& r = rows[i];
        int32_t seq = k.firstSeq + int32_t(i);
        std::string_view name = r.text;
        if (r.kind == ImportRow::Method) {
          size_t b = r.text.find_first_not_of(" \t\r\n");
          size_t e = b == std::string_view::npos ? b : r.text.find_first_of(" \t\r\n(;:", b);
          std::string_view word = b == std::string_view::npos ? std::string_view() : r.text.substr(b, e - b);
          if (!FoldedNameEq{}(word, "PROCEDURE") && !FoldedNameEq{}(word, "FUNCTION") &&
              !FoldedNameEq{}(word, "CONSTRUCTOR")) {
            declare(r, seq);
            continue;
          }
          name = DeclaredNameAsWritten(r.text);
        }
        d.pendingByName[name].emplace_back(&r, seq);
      }
    }
  }
  if (upper) {
    auto n = d.pendingByName.find(*upper);
    if (n != d.pendingByName.end()) {
      auto rows = std::move(n->second);
      d.pendingByName.erase(n);
      for (auto& [r, seq] : rows) declare(*r, seq);
    }
  } else {
    auto all = std::move(d.pendingByName);
    d.pendingByName.clear();
    for (auto& [name, rows] : all)
      for (auto& [r, seq] : rows) declare(*r, seq);
  }
}

void Compiler::Impl::DeclareAllPending() {
  for (size_t i = 0; i < pending.size(); ++i) DeclarePending(int32_t(i));
  std::vector<int32_t> withRows;
  for (auto& [cls, d] : classes)
    if (!d.pending.empty() || !d.pendingByName.empty()) withRows.push_back(cls);
  for (int32_t cls : withRows) DeclarePendingMembers(cls, nullptr);
}

}  // namespace script
