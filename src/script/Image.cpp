// Image: writing and reading compiled programs (the verifier that checks
// what was read is in ImageVerifier.cpp).
#include "script/Image.h"

#include "script/Messages.h"
#include "script/Program.h"

#include <zlib.h>

#include <cstring>
#include <set>

namespace script {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'P', 'S'};
constexpr size_t kHeader = 16;
// Limits that keep a hostile image from exhausting memory before the
// verifier sees it.
constexpr uint32_t kMaxCount = 1u << 24;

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

uint32_t ImageVersionOf(const std::string& bytes) {
  if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, 4) != 0) return 0;
  return Reader(bytes, 4).U32();
}

bool CheckImage(const std::string& bytes, std::string& error) {
  Program scratch;
  return LoadImageBytes(bytes, scratch, error);
}

}  // namespace script
