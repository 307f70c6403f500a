// Image: writing, reading and verifying compiled programs.
#include "script/Image.h"

#include "script/Messages.h"
#include "script/Program.h"

#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace script {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'P', 'S'};
constexpr size_t kHeader = 16;
// Limits that keep a hostile image from exhausting memory before the
// verifier sees it.
constexpr uint32_t kMaxCount = 1u << 24;
constexpr int64_t kMaxInlineSlots = int64_t(1) << 24;

class Writer {
 public:
  void U8(uint8_t v) { buf_.push_back(char(v)); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  // Whole fields go in with one append: byte by byte, the image of a
  // script with the task imports took longer to write than to compile.
  void U32(uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = char(uint8_t(v >> (8 * i)));
    buf_.append(b, 4);
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void I64(int64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = char(uint8_t(uint64_t(v) >> (8 * i)));
    buf_.append(b, 8);
  }
  void F64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    I64(int64_t(u));
  }
  void Str(const std::string& s) {
    U32(uint32_t(s.size()));
    buf_ += s;
  }
  void WStr(const std::u16string& s) {
    U32(uint32_t(s.size()));
    for (char16_t c : s) U16(c);
  }
  std::string& Buf() { return buf_; }

 private:
  std::string buf_;
};

struct ReadError {
  std::string text;
};

class Reader {
 public:
  Reader(const std::string& b, size_t pos) : b_(b), p_(pos) {}
  uint8_t U8() {
    Need(1);
    return uint8_t(b_[p_++]);
  }
  uint16_t U16() {
    uint16_t lo = U8();
    return uint16_t(lo | (uint16_t(U8()) << 8));
  }
  uint32_t U32() {
    Need(4);
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b_[p_++])) << (8 * i);
    return v;
  }
  int32_t I32() { return int32_t(U32()); }
  int64_t I64() {
    Need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(uint8_t(b_[p_++])) << (8 * i);
    return int64_t(v);
  }
  double F64() {
    uint64_t u = uint64_t(I64());
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  // A count whose entries take at least `minBytes` each.
  uint32_t Count(size_t minBytes) {
    uint32_t n = U32();
    if (n > kMaxCount || size_t(n) * minBytes > b_.size() - p_) throw ReadError{RunText(RunMsg::InvalidCount)};
    return n;
  }
  std::string Str() {
    uint32_t n = Count(1);
    std::string s = b_.substr(p_, n);
    p_ += n;
    return s;
  }
  std::u16string WStr() {
    uint32_t n = Count(2);
    std::u16string s;
    s.reserve(n);
    for (uint32_t i = 0; i < n; ++i) s.push_back(char16_t(U16()));
    return s;
  }
  bool AtEnd() const { return p_ == b_.size(); }

 private:
  void Need(size_t n) {
    if (b_.size() - p_ < n) throw ReadError{RunText(RunMsg::UnexpectedEnd)};
  }
  const std::string& b_;
  size_t p_;
};

uint32_t Crc(const std::string& b, size_t from) {
  uLong c = crc32(0L, Z_NULL, 0);
  return uint32_t(crc32(c, reinterpret_cast<const Bytef*>(b.data() + from), uInt(b.size() - from)));
}

// Whether any value of the program is a Currency: a type built on one, a
// global, a register, or an instruction that makes or converts one.
bool HoldsCurrency(const Program& p) {
  std::set<int32_t> curr;
  for (size_t i = 0; i < p.types.size(); ++i)
    if (p.types[i].kind == TypeKind::Float && p.types[i].fkind == FloatKind::Currency) curr.insert(int32_t(i));
  auto is = [&](int32_t t) { return curr.count(t) != 0; };
  for (size_t i = 0; i < p.types.size(); ++i) {
    const TypeInfo& t = p.types[i];
    if (int32_t(i) == TypeTable::tCurrency) continue;
    if (is(int32_t(i)) || is(t.base) || is(t.index) || is(t.result)) return true;
    for (auto& f : t.fields)
      if (is(f.type)) return true;
    for (auto& pr : t.params)
      if (is(pr.type)) return true;
  }
  for (auto& g : p.globals)
    if (is(g.type)) return true;
  for (auto& r : p.routines) {
    for (auto& s : r.slots)
      if (is(s.type)) return true;
    for (auto& in : r.code)
      if (in.op == Op::F2C || ((in.op == Op::TOVAR || in.op == Op::FROMVAR || in.op == Op::MOVX) && is(in.c)))
        return true;
  }
  return false;
}

}  // namespace

namespace {

// The types of `p` reached from its code, renumbered; `n` types are read
// through type(i) and the kept ones taken by take(i).
template <class TypeAt, class Take>
void KeepReachedTypes(Program& p, size_t n, TypeAt type, Take take) {
  std::vector<int32_t> index(n, -1);  // the new index; -1 while not reached
  std::vector<int32_t> work;
  auto use = [&](int32_t t) {
    if (t < 0 || size_t(t) >= n || index[size_t(t)] != -1) return;
    index[size_t(t)] = 0;
    work.push_back(t);
  };
  for (int32_t t = 0; t < TypeTable::tCount && size_t(t) < n; ++t) use(t);
  for (auto& g : p.globals) use(g.type);
  for (auto& nat : p.natives) use(nat.procType);
  for (auto& r : p.routines) {
    use(r.procType);
    for (auto& s : r.slots) use(s.type);
    for (auto& in : r.code) {
      const char* letters = OpInfoOf(in.op).operands;
      if (letters[0] == 't') use(in.a);
      if (letters[1] == 't') use(in.b);
      if (letters[2] == 't') use(in.c);
    }
  }
  // The exception classes: a class reaching the root exception class.
  int32_t exceptionRoot = -1;
  for (size_t i = 0; i < n && exceptionRoot < 0; ++i)
    if (type(i).kind == TypeKind::Class && type(i).parent == TypeTable::tTObject && type(i).name == "Exception")
      exceptionRoot = int32_t(i);
  if (exceptionRoot >= 0) {
    for (size_t i = 0; i < n; ++i) {
      int32_t k = int32_t(i);
      // Parents come before their classes, so the walk ends.
      for (int guard = 0; k > exceptionRoot && guard < 10000 && type(size_t(k)).kind == TypeKind::Class; ++guard)
        k = type(size_t(k)).parent;
      if (k == exceptionRoot) use(int32_t(i));
    }
  }
  while (!work.empty()) {
    const TypeInfo& t = type(size_t(work.back()));
    work.pop_back();
    use(t.base), use(t.index), use(t.parent), use(t.result), use(t.copyOf);
    for (auto& f : t.fields) use(f.type);
    for (auto& pr : t.params) use(pr.type);
  }
  // In their old order, so a type still refers only to earlier types
  // (but for the records and procedures that refer to a later array).
  int32_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (index[i] != -1) index[i] = kept++;
  auto to = [&](int32_t& t) {
    if (t >= 0 && size_t(t) < n) t = index[size_t(t)];
  };
  std::vector<TypeInfo> types;
  types.reserve(size_t(kept));
  for (size_t i = 0; i < n; ++i) {
    if (index[i] == -1) continue;
    TypeInfo t = take(i);
    to(t.base), to(t.index), to(t.parent), to(t.result), to(t.copyOf);
    for (auto& f : t.fields) to(f.type);
    for (auto& pr : t.params) to(pr.type);
    types.push_back(std::move(t));
  }
  p.types = std::move(types);
  for (auto& g : p.globals) to(g.type);
  for (auto& nat : p.natives) to(nat.procType);
  for (auto& r : p.routines) {
    to(r.procType);
    for (auto& s : r.slots) to(s.type);
    for (auto& in : r.code) {
      const char* letters = OpInfoOf(in.op).operands;
      if (letters[0] == 't') to(in.a);
      if (letters[1] == 't') to(in.b);
      if (letters[2] == 't') to(in.c);
    }
  }
}

}  // namespace

void KeepUsedTypes(Program& p) {
  std::vector<TypeInfo> all = std::move(p.types);
  KeepReachedTypes(
      p, all.size(), [&](size_t i) -> const TypeInfo& { return all[i]; },
      [&](size_t i) { return std::move(all[i]); });
}

void KeepUsedTypes(Program& p, const TypeTable& from) {
  KeepReachedTypes(
      p, size_t(from.Size()), [&](size_t i) -> const TypeInfo& { return from[int32_t(i)]; },
      [&](size_t i) { return from[int32_t(i)]; });
}

std::string SaveImage(const Program& p) {
  Writer w;
  // Room for the whole image up front: grown by doubling, every step would
  // copy what was written and touch fresh pages. The guess errs high
  // (a type with its parameters, an instruction with its line entry), which
  // costs address space only.
  size_t guess = 4096 + p.types.size() * 128;
  for (auto& r : p.routines) guess += r.code.size() * (sizeof(Instr) + 16) + 256;
  w.Buf().reserve(guess);
  w.Buf().append(kMagic, 4);
  w.U32(kImageVersion);
  w.U32(0);  // length, patched below
  w.U32(0);  // checksum, patched below
  w.U32(uint32_t(p.types.size()));
  for (auto& t : p.types) {
    w.U8(uint8_t(t.kind));
    w.Str(t.name);
    w.U8(t.bits);
    w.U8(t.isSigned);
    w.U8(t.isPChar);
    w.U8(t.isDateTime);
    w.U8(uint8_t(t.fkind));
    w.I64(t.low);
    w.I64(t.high);
    w.I32(t.base);
    w.I32(t.index);
    w.I32(t.parent);
    w.U32(uint32_t(t.names.size()));
    for (auto& n : t.names) w.Str(n);
    w.U32(uint32_t(t.fields.size()));
    for (auto& f : t.fields) {
      w.Str(f.name);
      w.I32(f.type);
    }
    w.U32(uint32_t(t.params.size()));
    for (auto& pr : t.params) {
      w.Str(pr.name);
      w.I32(pr.type);
      w.U8(uint8_t(pr.mode));
    }
    w.I32(t.result);
    w.I32(t.copyOf);
  }
  w.U32(uint32_t(p.strConsts.size()));
  for (auto& s : p.strConsts) w.Str(s);
  w.U32(uint32_t(p.wstrConsts.size()));
  for (auto& s : p.wstrConsts) w.WStr(s);
  w.U32(uint32_t(p.floatConsts.size()));
  for (double d : p.floatConsts) w.F64(d);
  w.U32(uint32_t(p.globals.size()));
  for (auto& g : p.globals) {
    w.Str(g.name);
    w.I32(g.type);
    w.U8(g.host);
  }
  w.U32(uint32_t(p.natives.size()));
  for (auto& n : p.natives) {
    w.Str(n.name);
    w.I32(n.procType);
  }
  w.U32(uint32_t(p.routines.size()));
  for (auto& r : p.routines) {
    w.Str(r.name);
    w.I32(r.procType);
    w.I32(r.params);
    w.I32(r.resultSlot);
    w.U32(uint32_t(r.slots.size()));
    for (auto& s : r.slots) {
      w.I32(s.type);
      w.U8(s.ref);
    }
    w.U32(uint32_t(r.code.size()));
    for (auto& in : r.code) {
      w.U16(uint16_t(in.op));
      w.U16(in.x);
      w.I32(in.a);
      w.I32(in.b);
      w.I32(in.c);
    }
    w.U32(uint32_t(r.lines.size()));
    for (auto& l : r.lines) {
      w.I32(l.pc);
      w.I32(l.at.row);
      w.I32(l.at.col);
      w.I32(l.at.pos);
    }
    w.Str(r.externalName);
    w.U32(uint32_t(r.varNames.size()));
    for (size_t i = 0; i < r.varNames.size(); ++i) {
      w.I32(r.varNames[i]);
      w.Str(i < r.varNameText.size() ? r.varNameText[i] : std::string());
    }
  }
  std::string& b = w.Buf();
  uint32_t len = uint32_t(b.size());
  for (int i = 0; i < 4; ++i) b[8 + size_t(i)] = char(uint8_t(len >> (8 * i)));
  uint32_t crc = Crc(b, kHeader);
  for (int i = 0; i < 4; ++i) b[12 + size_t(i)] = char(uint8_t(crc >> (8 * i)));
  return b;
}

// Before version 3 a VOP named its operator by the lexer's token, numbered
// as the lexer numbered them then (the numbers are frozen here; the lexer's
// may change). Any other number stays out of range, for the verifier.
void OperatorsFromTokens(Program& p) {
  static const std::pair<uint16_t, VarOp> kVersion2Tokens[] = {
      {5, VarOp::Add},  {6, VarOp::Sub}, {7, VarOp::Mul},  {8, VarOp::Divide}, {33, VarOp::IntDiv}, {49, VarOp::Mod},
      {27, VarOp::And}, {53, VarOp::Or}, {72, VarOp::Xor}, {61, VarOp::Shl},   {62, VarOp::Shr},
  };
  for (auto& r : p.routines)
    for (auto& in : r.code) {
      if (in.op != Op::VOP) continue;
      uint16_t op = uint16_t(VarOp::Count);
      for (auto& [tok, vop] : kVersion2Tokens)
        if (in.x == tok) op = uint16_t(vop);
      in.x = op;
    }
}

bool LoadImageBytes(const std::string& bytes, Program& p, std::string& error) {
  // The type table is most of a program; a program loaded again (the one
  // a compile just wrote) keeps its room, so loading touches no fresh
  // memory for it.
  std::vector<TypeInfo> typeRoom = std::move(p.types);
  typeRoom.clear();
  p = Program{};
  p.types = std::move(typeRoom);
  uint32_t version = 0;
  if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, 4) != 0) {
    error = RunText(RunMsg::InvalidHeader);
    return false;
  }
  try {
    Reader h(bytes, 4);
    version = h.U32();
    if (version < 1 || version > kImageVersion) {
      error = RunText(RunMsg::VersionError);
      return false;
    }
    if (h.U32() != bytes.size()) {
      error = RunText(RunMsg::InvalidLength);
      return false;
    }
    if (h.U32() != Crc(bytes, kHeader)) {
      error = RunText(RunMsg::InvalidChecksum);
      return false;
    }
    Reader r(bytes, kHeader);
    uint32_t nt = r.Count(40);
    p.types.resize(nt);
    for (auto& t : p.types) {
      uint8_t k = r.U8();
      if (k > uint8_t(TypeKind::Last)) throw ReadError{RunText(RunMsg::InvalidTypeKind)};
      t.kind = TypeKind(k);
      t.name = r.Str();
      t.bits = r.U8();
      t.isSigned = r.U8() != 0;
      t.isPChar = r.U8() != 0;
      t.isDateTime = r.U8() != 0;
      uint8_t fk = r.U8();
      if (fk > uint8_t(FloatKind::Currency)) throw ReadError{RunText(RunMsg::InvalidTypeKind)};
      t.fkind = FloatKind(fk);
      t.low = r.I64();
      t.high = r.I64();
      t.base = r.I32();
      t.index = r.I32();
      t.parent = r.I32();
      uint32_t nn = r.Count(4);
      // Each count was checked against the bytes left, so the room made
      // ahead is bounded by the image's size.
      t.names.reserve(nn);
      for (uint32_t i = 0; i < nn; ++i) t.names.push_back(r.Str());
      uint32_t nf = r.Count(8);
      t.fields.reserve(nf);
      for (uint32_t i = 0; i < nf; ++i) {
        FieldInfo f;
        f.name = r.Str();
        f.type = r.I32();
        t.fields.push_back(std::move(f));
      }
      uint32_t np = r.Count(9);
      t.params.reserve(np);
      for (uint32_t i = 0; i < np; ++i) {
        ParamInfo pr;
        pr.name = r.Str();
        pr.type = r.I32();
        uint8_t m = r.U8();
        if (m > uint8_t(ParamMode::Out)) throw ReadError{RunText(RunMsg::InvalidTypeKind)};
        pr.mode = ParamMode(m);
        t.params.push_back(std::move(pr));
      }
      t.result = r.I32();
      t.copyOf = r.I32();
    }
    uint32_t ns = r.Count(4);
    for (uint32_t i = 0; i < ns; ++i) p.strConsts.push_back(r.Str());
    uint32_t nw = r.Count(4);
    for (uint32_t i = 0; i < nw; ++i) p.wstrConsts.push_back(r.WStr());
    uint32_t nf = r.Count(8);
    for (uint32_t i = 0; i < nf; ++i) p.floatConsts.push_back(r.F64());
    uint32_t ng = r.Count(9);
    for (uint32_t i = 0; i < ng; ++i) {
      GlobalInfo g;
      g.name = r.Str();
      g.type = r.I32();
      g.host = r.U8() != 0;
      p.globals.push_back(std::move(g));
    }
    uint32_t nn = r.Count(8);
    for (uint32_t i = 0; i < nn; ++i) {
      NativeImport n;
      n.name = r.Str();
      n.procType = r.I32();
      p.natives.push_back(std::move(n));
    }
    uint32_t nr = r.Count(32);
    for (uint32_t i = 0; i < nr; ++i) {
      RoutineInfo ri;
      ri.name = r.Str();
      ri.procType = r.I32();
      ri.params = r.I32();
      ri.resultSlot = r.I32();
      uint32_t nsl = r.Count(5);
      for (uint32_t k = 0; k < nsl; ++k) {
        FrameSlot s;
        s.type = r.I32();
        s.ref = r.U8() != 0;
        ri.slots.push_back(s);
      }
      uint32_t nc = r.Count(16);
      ri.code.resize(nc);
      for (auto& in : ri.code) {
        uint16_t op = r.U16();
        if (op >= uint16_t(Op::Count)) throw ReadError{RunText(RunMsg::InvalidOpcode)};
        in.op = Op(op);
        in.x = r.U16();
        in.a = r.I32();
        in.b = r.I32();
        in.c = r.I32();
      }
      uint32_t nl = r.Count(16);
      for (uint32_t k = 0; k < nl; ++k) {
        LineEntry l;
        l.pc = r.I32();
        l.at.row = r.I32();
        l.at.col = r.I32();
        l.at.pos = r.I32();
        ri.lines.push_back(l);
      }
      ri.externalName = r.Str();
      uint32_t nv = r.Count(8);
      for (uint32_t k = 0; k < nv; ++k) {
        ri.varNames.push_back(r.I32());
        ri.varNameText.push_back(r.Str());
      }
      p.routines.push_back(std::move(ri));
    }
    if (!r.AtEnd()) throw ReadError{RunText(RunMsg::TrailingBytes)};
  } catch (const ReadError& e) {
    error = e.text;
    return false;
  }
  // Its Currency slots would be read in the wrong form.
  if (version == 1 && HoldsCurrency(p)) {
    error = RunText(RunMsg::VersionError);
    return false;
  }
  if (version < 3) OperatorsFromTokens(p);
  return VerifyProgram(p, error);
}

// ---- the verifier ---------------------------------------------------------------------------

namespace {

class ImageVerifier {
 public:
  explicit ImageVerifier(Program& p) : p_(p) {}

  bool Run(std::string& error) {
    try {
      Types();
      Globals();
      for (size_t i = 0; i < p_.routines.size(); ++i) Routine(int32_t(i));
      return true;
    } catch (const ReadError& e) {
      error = e.text;
      return false;
    }
  }

 private:
  [[noreturn]] void Fail(Flaw what) { throw ReadError{RunText(RunMsg::InvalidImage, FlawText(what))}; }
  bool TypeOk(int32_t t) const { return t >= 0 && size_t(t) < p_.types.size(); }
  const TypeInfo& T(int32_t t) const { return p_.types[size_t(t)]; }

  void Types() {
    auto pre = PredeclaredTypes();
    if (p_.types.size() < pre.size()) Fail(Flaw::Types);
    for (size_t i = 0; i < pre.size(); ++i) {
      const TypeInfo& a = p_.types[i];
      const TypeInfo& b = pre[i];
      if (a.kind != b.kind || a.bits != b.bits || a.isSigned != b.isSigned || a.fkind != b.fkind || a.base != b.base)
        Fail(Flaw::PredeclaredTypes);
    }
    for (size_t i = 0; i < p_.types.size(); ++i) {
      const TypeInfo& t = p_.types[i];
      auto opt = [&](int32_t x) {
        if (x != -1 && !TypeOk(x)) Fail(Flaw::TypeIndex);
      };
      opt(t.base);
      opt(t.index);
      opt(t.parent);
      opt(t.result);
      opt(t.copyOf);
      for (auto& f : t.fields)
        if (!TypeOk(f.type)) Fail(Flaw::FieldType);
      for (auto& pr : t.params)
        if (!TypeOk(pr.type)) Fail(Flaw::ParameterType);
      switch (t.kind) {
        case TypeKind::Integer:
          if (t.bits != 8 && t.bits != 16 && t.bits != 32 && t.bits != 64) Fail(Flaw::IntegerType);
          break;
        case TypeKind::SArray:
          if (t.base < 0 || t.high < t.low || t.high - t.low >= kMaxInlineSlots) Fail(Flaw::ArrayBounds);
          break;
        case TypeKind::DArray:
        case TypeKind::OpenArray:
          if (t.base < 0) Fail(Flaw::ArrayElement);
          break;
        case TypeKind::Set:
          if (t.base < 0) Fail(Flaw::SetBase);
          break;
        case TypeKind::Record:
          if (t.fields.size() > 65535) Fail(Flaw::Record);
          break;
        default: break;
      }
    }
    // Records and static arrays hold their parts inline: no type may
    // contain itself that way, and the total must stay bounded.
    std::vector<int> state(p_.types.size(), 0);
    std::vector<int64_t> slots(p_.types.size(), 0);
    std::function<int64_t(int32_t)> inlineSlots = [&](int32_t ti) -> int64_t {
      const TypeInfo& t = T(ti);
      if (t.kind != TypeKind::Record && t.kind != TypeKind::SArray) return 1;
      if (state[size_t(ti)] == 1) Fail(Flaw::TypeContainsItself);
      if (state[size_t(ti)] == 2) return slots[size_t(ti)];
      state[size_t(ti)] = 1;
      int64_t n = 1;
      if (t.kind == TypeKind::Record) {
        for (auto& f : t.fields) n += inlineSlots(f.type);
      } else {
        n += t.Count() * inlineSlots(t.base);
      }
      if (n > kMaxInlineSlots) Fail(Flaw::TypeTooLarge);
      state[size_t(ti)] = 2;
      slots[size_t(ti)] = n;
      return n;
    };
    for (size_t i = 0; i < p_.types.size(); ++i) inlineSlots(int32_t(i));
    ResolveTypes(p_.types);
  }

  // Whether values of the two types can share a slot: same storage and,
  // for boxes, the same layout.
  bool Compat(int32_t a, int32_t b) {
    if (a == b) return true;
    const TypeInfo& x = T(a);
    const TypeInfo& y = T(b);
    if (x.storage() != y.storage()) return false;
    if (x.storage() != Storage::Box) return true;
    auto key = std::make_pair(std::min(a, b), std::max(a, b));
    if (assumed_.count(key)) return true;
    assumed_.insert(key);
    bool ok;
    if (x.kind == TypeKind::Record || y.kind == TypeKind::Record) {
      ok = x.kind == y.kind && x.fields.size() == y.fields.size();
      for (size_t i = 0; ok && i < x.fields.size(); ++i) ok = Compat(x.fields[i].type, y.fields[i].type);
    } else if (x.kind == TypeKind::Set || y.kind == TypeKind::Set) {
      ok = x.kind == y.kind;
    } else if (x.kind == TypeKind::SArray || y.kind == TypeKind::SArray) {
      ok = x.kind == y.kind && x.Count() == y.Count() && Compat(x.base, y.base);
    } else {
      ok = (x.kind == TypeKind::DArray || x.kind == TypeKind::OpenArray) &&
           (y.kind == TypeKind::DArray || y.kind == TypeKind::OpenArray) && Compat(x.base, y.base);
    }
    if (!ok) assumed_.erase(key);
    return ok;
  }

  void Globals() {
    if (p_.routines.empty()) Fail(Flaw::NoMainRoutine);
    for (auto& g : p_.globals)
      if (!TypeOk(g.type)) Fail(Flaw::GlobalType);
    for (auto& n : p_.natives)
      if (!TypeOk(n.procType) || T(n.procType).kind != TypeKind::Proc) Fail(Flaw::NativeSignature);
    const RoutineInfo& m = p_.routines[0];
    if (m.slots.size() < p_.globals.size() || m.params != 0 || m.resultSlot != -1) Fail(Flaw::MainFrame);
    for (size_t i = 0; i < p_.globals.size(); ++i)
      if (m.slots[i].type != p_.globals[i].type || m.slots[i].ref) Fail(Flaw::MainFrame);
  }

  static bool ParamIsRef(const ParamInfo& pr, const TypeInfo& t) {
    return (pr.mode == ParamMode::Var || pr.mode == ParamMode::Out) && t.kind != TypeKind::OpenArray;
  }

  void Routine(int32_t ri) {
    RoutineInfo& r = p_.routines[size_t(ri)];
    cur_ = &r;
    for (auto& s : r.slots)
      if (!TypeOk(s.type)) Fail(Flaw::SlotType);
    if (r.slots.size() > (size_t(1) << 20)) Fail(Flaw::FrameTooLarge);
    if (ri != 0) {
      if (!TypeOk(r.procType) || T(r.procType).kind != TypeKind::Proc) Fail(Flaw::RoutineSignature);
      const TypeInfo& pt = T(r.procType);
      if (r.params != int32_t(pt.params.size()) || size_t(r.params) > r.slots.size()) Fail(Flaw::RoutineParameters);
      for (size_t k = 0; k < pt.params.size(); ++k) {
        if (r.slots[k].type != pt.params[k].type) Fail(Flaw::ParameterSlot);
        if (r.slots[k].ref != ParamIsRef(pt.params[k], T(pt.params[k].type))) Fail(Flaw::ParameterSlot);
      }
      if (pt.result >= 0) {
        if (r.resultSlot != r.params || size_t(r.resultSlot) >= r.slots.size() ||
            r.slots[size_t(r.resultSlot)].type != pt.result || r.slots[size_t(r.resultSlot)].ref)
          Fail(Flaw::ResultSlot);
      } else if (r.resultSlot != -1) {
        Fail(Flaw::ResultSlot);
      }
    }
    for (int32_t v : r.varNames)
      if (v < 0 || size_t(v) >= r.slots.size()) Fail(Flaw::VariableName);
    if (r.varNames.size() != r.varNameText.size()) Fail(Flaw::VariableName);
    if (r.code.empty()) Fail(Flaw::EmptyRoutine);
    Op last = r.code.back().op;
    if (last != Op::RET && last != Op::JMP && last != Op::JRET) Fail(Flaw::CodeMayRunPastItsEnd);
    // Instruction starts: ARG and EXT belong to the instruction before them.
    std::vector<bool> start(r.code.size(), false);
    for (size_t pc = 0; pc < r.code.size();) {
      start[pc] = true;
      const Instr& in = r.code[pc];
      size_t extra = 0;
      if (in.op == Op::CALL || in.op == Op::CALLN || in.op == Op::CALLV) {
        if (in.c < 0 || size_t(in.c) > r.code.size() - pc - 1) Fail(Flaw::ArgumentList);
        extra = size_t(in.c);
        for (size_t k = 1; k <= extra; ++k)
          if (r.code[pc + k].op != Op::ARG) Fail(Flaw::ArgumentList);
      } else if (in.op == Op::ACOPY) {
        if (pc + 1 >= r.code.size() || r.code[pc + 1].op != Op::EXT) Fail(Flaw::ExtraOperand);
        extra = 1;
      } else if (in.op == Op::ARG || in.op == Op::EXT) {
        Fail(Flaw::StrayOperand);
      }
      pc += 1 + extra;
    }
    start_ = &start;
    for (size_t pc = 0; pc < r.code.size(); ++pc)
      if (start[pc]) Instruction(int32_t(pc));
    for (auto& l : r.lines)
      if (l.pc < 0 || size_t(l.pc) > r.code.size()) Fail(Flaw::LineTable);
  }

  // Register checks by class.
  const FrameSlot& Reg(int32_t x) {
    if (x < 0 || size_t(x) >= cur_->slots.size()) Fail(Flaw::Register);
    return cur_->slots[size_t(x)];
  }
  int32_t Val(int32_t x) {
    const FrameSlot& s = Reg(x);
    if (s.ref) Fail(Flaw::RegisterClass);
    return s.type;
  }
  int32_t Of(int32_t x, Storage st) {
    int32_t t = Val(x);
    if (T(t).storage() != st) Fail(Flaw::RegisterClass);
    return t;
  }
  int32_t RefTo(int32_t x) {
    const FrameSlot& s = Reg(x);
    if (!s.ref) Fail(Flaw::RegisterClass);
    return s.type;
  }
  void Jump(int32_t t) {
    if (t < 0 || size_t(t) >= cur_->code.size() || !(*start_)[size_t(t)]) Fail(Flaw::JumpTarget);
  }
  void Same(int32_t a, int32_t b) {
    if (!Compat(a, b)) Fail(Flaw::OperandTypes);
  }
  int32_t Array(int32_t t) {
    const TypeInfo& ti = T(t);
    if (!ti.IsArray()) Fail(Flaw::ArrayOperand);
    return ti.base;
  }
  int32_t Field(int32_t t, int32_t f) {
    const TypeInfo& ti = T(t);
    if (ti.kind != TypeKind::Record || f < 0 || size_t(f) >= ti.fields.size()) Fail(Flaw::FieldOperand);
    return ti.fields[size_t(f)].type;
  }
  // An element or field that the raw forms may read and write as a number.
  int32_t RawElem(int32_t t) {
    if (T(t).storage() != Storage::Raw) Fail(Flaw::RawElement);
    return t;
  }
  bool Simple(int32_t t) {
    const TypeInfo& ti = T(t);
    return ti.IsOrdinal() || ti.kind == TypeKind::Float || ti.IsString() || ti.kind == TypeKind::Variant;
  }
  int32_t SetReg(int32_t x) {
    int32_t t = Of(x, Storage::Box);
    if (T(t).kind != TypeKind::Set) Fail(Flaw::SetOperand);
    return t;
  }

  void Args(int32_t pc, int32_t procType, int32_t dst) {
    const TypeInfo& pt = T(procType);
    const Instr& in = cur_->code[size_t(pc)];
    if (size_t(in.c) != pt.params.size()) Fail(Flaw::ArgumentCount);
    for (size_t k = 0; k < pt.params.size(); ++k) {
      const Instr& a = cur_->code[size_t(pc) + 1 + k];
      const ParamInfo& pr = pt.params[k];
      const TypeInfo& ptT = T(pr.type);
      if (ParamIsRef(pr, ptT)) {
        Same(RefTo(a.a), pr.type);
      } else if (ptT.kind == TypeKind::OpenArray) {
        int32_t t = Of(a.a, Storage::Box);
        if (!T(t).IsArray() || !Compat(T(t).base, ptT.base)) Fail(Flaw::OpenArrayArgument);
      } else {
        Same(Val(a.a), pr.type);
      }
      if (a.b < 0 || a.b > int32_t(ParamMode::Out)) Fail(Flaw::ArgumentMode);
    }
    if (dst != -1) {
      if (pt.result < 0) Fail(Flaw::ResultRegister);
      Same(Val(dst), pt.result);
    }
  }

  // One operand by its letter in Opcodes.h. `regA` is the letter of operand
  // a, which says the table a constant index `k` points into.
  void Operand(char letter, int32_t v, char regA) {
    switch (letter) {
      case 'i': Of(v, Storage::Raw); break;
      case 's': Of(v, Storage::AStr); break;
      case 'w': Of(v, Storage::WStr); break;
      case 'v': Of(v, Storage::Var); break;
      case 'b': Of(v, Storage::Box); break;
      case 'r': RefTo(v); break;
      case 'x': Val(v); break;
      case 'd':
        if (v != -1) Val(v);
        break;
      case 'j': Jump(v); break;
      case 'k': {
        size_t n = regA == 'i' ? p_.floatConsts.size() : regA == 's' ? p_.strConsts.size()
                 : regA == 'w' ? p_.wstrConsts.size() : 0;
        if (v < 0 || size_t(v) >= n) Fail(Flaw::Constant);
        break;
      }
      case 't':
        if (!TypeOk(v)) Fail(Flaw::Type);
        break;
      case 'p':
        // Routine 0 is the main block: no value, no call.
        if (v <= 0 || size_t(v) >= p_.routines.size()) Fail(Flaw::Routine);
        break;
      case 'n':
        if (v < 0 || size_t(v) >= p_.natives.size()) Fail(Flaw::Native);
        break;
      case 'g':
        if (v < 0 || size_t(v) >= p_.globals.size()) Fail(Flaw::Global);
        break;
      default: break;  // '#' and '-'
    }
  }

  void Instruction(int32_t pc) {
    const Instr& in = cur_->code[size_t(pc)];
    int32_t a = in.a, b = in.b, c = in.c;
    if (in.op >= Op::Count || in.op == Op::ARG || in.op == Op::EXT) Fail(Flaw::StrayOperand);
    const char* letters = OpInfoOf(in.op).operands;
    const int32_t values[4] = {a, b, c, int32_t(in.x)};
    for (int k = 0; k < 4; ++k) Operand(letters[k], values[k], letters[0]);
    // What the letters cannot say.
    switch (in.op) {
      case Op::MOVX: Same(Val(a), c), Same(Val(b), c); break;
      case Op::GGET: Same(Val(a), p_.globals[size_t(b)].type); break;
      case Op::GSET: Same(Val(b), p_.globals[size_t(a)].type); break;
      case Op::GREF: Same(RefTo(a), p_.globals[size_t(b)].type); break;
      case Op::LREF: Same(RefTo(a), Val(b)); break;
      case Op::RLOAD: Same(Val(a), RefTo(b)); break;
      case Op::RSTORE: Same(RefTo(a), Val(b)); break;
      case Op::FREF: Same(RefTo(a), Field(RefTo(b), c)); break;
      case Op::EREF: Same(RefTo(a), Array(RefTo(b))); break;
      case Op::FLOAD: Same(Val(a), Field(Val(b), c)); break;
      case Op::FSTORE: Same(Val(c), Field(Val(a), b)); break;
      case Op::ELOAD: Same(Val(a), Array(Val(b))); break;
      case Op::ESTORE: Same(Val(c), Array(Val(a))); break;
      case Op::EFLOAD: Same(Val(a), Field(Array(Val(b)), in.x)); break;
      case Op::EFSTORE: Same(Val(c), Field(Array(Val(a)), in.x)); break;
      case Op::NARROW: case Op::FORINC: case Op::FORDEC:
        if (in.x > 6) Fail(Flaw::NarrowKind);
        break;
      case Op::JRET:
        // With a debugger attached the executor jumps to a and returns there.
        if (cur_->code[size_t(a)].op != Op::RET) Fail(Flaw::ReturnJump);
        break;
      case Op::LENA: Array(Val(b)); break;
      case Op::SSETCH: case Op::SETLENS:
        if (T(RefTo(a)).storage() != Storage::AStr) Fail(Flaw::StringReference);
        break;
      case Op::WSETCH: case Op::SETLENW:
        if (T(RefTo(a)).storage() != Storage::WStr) Fail(Flaw::StringReference);
        break;
      case Op::SETLENA:
        if (T(RefTo(a)).kind != TypeKind::DArray) Fail(Flaw::ArrayReference);
        break;
      case Op::ARRNEW: {
        TypeKind k = T(Val(a)).kind;
        if (k != TypeKind::DArray && k != TypeKind::OpenArray) Fail(Flaw::ArrayOperand);
        if (b < -1 || b > (1 << 24)) Fail(Flaw::ArraySize);
        break;
      }
      case Op::ACOPY:
        if (T(Val(a)).kind != TypeKind::DArray) Fail(Flaw::ArrayOperand);
        Same(Array(Val(a)), Array(Val(b)));
        Of(cur_->code[size_t(pc) + 1].a, Storage::Raw);
        break;
      case Op::TOVAR:
        if (!Simple(c) || T(Val(b)).storage() != T(c).storage()) Fail(Flaw::VariantOperand);
        break;
      case Op::FROMVAR:
        if (!Simple(c) || T(Val(a)).storage() != T(c).storage()) Fail(Flaw::VariantOperand);
        break;
      case Op::VOP:
        if (in.x >= uint16_t(VarOp::Count)) Fail(Flaw::VariantOperator);
        break;
      case Op::SETNEW: SetReg(a); break;
      case Op::SETINCL: case Op::SETRANGE: SetReg(a); break;
      case Op::SETUNION: case Op::SETDIFF: case Op::SETINTER: SetReg(a), SetReg(b), SetReg(c); break;
      case Op::SETIN: SetReg(c); break;
      case Op::SETEQ: case Op::SETLE: SetReg(b), SetReg(c); break;
      case Op::CALL:
        if (!TypeOk(p_.routines[size_t(a)].procType) || T(p_.routines[size_t(a)].procType).kind != TypeKind::Proc)
          Fail(Flaw::RoutineSignature);
        Args(pc, p_.routines[size_t(a)].procType, b);
        break;
      case Op::CALLN: Args(pc, p_.natives[size_t(a)].procType, b); break;
      case Op::CALLV: {
        int32_t t = Val(a);
        if (T(t).kind != TypeKind::Proc) Fail(Flaw::ProceduralOperand);
        Args(pc, t, b);
        break;
      }
      case Op::LEAVE:
        if (b < 0) Fail(Flaw::HandlerDepth);
        break;
      case Op::TRYX: case Op::TRYF:
        // The compiler puts a handler after its try. One before it would
        // make a loop that passes no backward jump and no call, the places
        // where a stop request is seen, so a stop could not end it.
        if (a <= pc) Fail(Flaw::HandlerTarget);
        break;
      case Op::ELOADR: Same(Val(a), RawElem(Array(Val(b)))); break;
      case Op::ESTORER: Same(Val(c), RawElem(Array(Val(a)))); break;
      case Op::EFLOADR: Same(Val(a), RawElem(Field(Array(Val(b)), in.x))); break;
      case Op::EFSTORER: Same(Val(c), RawElem(Field(Array(Val(a)), in.x))); break;
      case Op::DIVIK: case Op::MODIK:
        // The executor divides without checking: 0 would trap, and -1 would
        // overflow on the smallest Int64.
        if (c == 0 || c == -1) Fail(Flaw::ImmediateDivisor);
        break;
      default: break;
    }
  }

  Program& p_;
  RoutineInfo* cur_ = nullptr;
  const std::vector<bool>* start_ = nullptr;
  std::set<std::pair<int32_t, int32_t>> assumed_;
};

}  // namespace

bool VerifyProgram(Program& p, std::string& error) { return ImageVerifier(p).Run(error); }

uint32_t ImageVersionOf(const std::string& bytes) {
  if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, 4) != 0) return 0;
  return Reader(bytes, 4).U32();
}

bool CheckImage(const std::string& bytes, std::string& error) {
  Program scratch;
  return LoadImageBytes(bytes, scratch, error);
}

}  // namespace script
