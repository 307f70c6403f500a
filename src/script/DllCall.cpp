// Calls of routines in outside libraries through dlopen and libffi.
#include "script/DllCall.h"

#include "rtl/Text.h"

#include <dlfcn.h>
#include <ffi.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <memory>

namespace script {

namespace {

// The libraries one binding has loaded, by the name the script gave.
struct DllState {
  // Keyed by the library text exactly as the script wrote it. The value is the handle of the first
  // candidate file that dlopen accepted.
  std::map<std::string, void*> libs;
  // Bumped by every unload, so a cached entry point is looked up again.
  uint64_t generation = 0;
  // errno right after the most recent external call of this binding, which DLLGetLastError
  // returns.
  int lastError = 0;

  DllState() = default;
  // Not copyable: two copies would each dlclose the same handles in their destructors.
  DllState(const DllState&) = delete;
  DllState& operator=(const DllState&) = delete;
  // Closes every handle still open when the last owner of the shared state goes.
  ~DllState() {
    for (auto& [name, h] : libs) dlclose(h);
  }

  // Returns the cached handle, or tries each candidate in order and caches the first that opens.
  // On failure it returns nullptr and caches nothing, so the next call tries again. RTLD_NOW makes
  // unresolved symbols fail here rather than during a call.
  void* Load(const std::string& library) {
    auto it = libs.find(library);
    if (it != libs.end()) return it->second;
    for (auto& file : LibraryCandidates(library)) {
      if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        libs[library] = h;
        return h;
      }
    }
    return nullptr;
  }

  // An unknown name is ignored. Bumping generation makes every ExternalCall's cached entry point
  // stale, so its next call loads and looks up again.
  void Unload(const std::string& library) {
    auto it = libs.find(library);
    if (it == libs.end()) return;
    dlclose(it->second);
    libs.erase(it);
    ++generation;
  }
};

// How one parameter or the result crosses to C.
enum class CKind : uint8_t { Int, Bool, Enum, Single, Double, Currency, AStr, WStr, Unsupported };

struct CType {
  CKind kind = CKind::Unsupported;
  uint8_t bits = 32;
  bool isSigned = true;
  int64_t low = 0, high = 0;  // ordinal range, checked on the way back
  bool byRef = false;
};

// The range is copied for every kind. Char and WChar use fixed widths whatever t.bits says. Any
// kind not listed stays Unsupported.
CType CTypeOf(const TypeInfo& t) {
  CType c;
  c.low = t.low;
  c.high = t.high;
  switch (t.kind) {
    case TypeKind::Integer:
      c.kind = CKind::Int;
      c.bits = t.bits;
      c.isSigned = t.isSigned;
      break;
    case TypeKind::Char:
      c.kind = CKind::Int;
      c.bits = 8;
      c.isSigned = false;
      break;
    case TypeKind::WChar:
      c.kind = CKind::Int;
      c.bits = 16;
      c.isSigned = false;
      break;
    case TypeKind::Bool: c.kind = CKind::Bool; break;
    case TypeKind::Enum: c.kind = CKind::Enum; break;
    case TypeKind::Float:
      c.kind = t.fkind == FloatKind::Single     ? CKind::Single
               : t.fkind == FloatKind::Currency ? CKind::Currency
                                                : CKind::Double;
      break;
    case TypeKind::AStr: c.kind = CKind::AStr; break;
    case TypeKind::WStr: c.kind = CKind::WStr; break;
    default: break;
  }
  return c;
}

// Integer widths other than 8, 16 or 32 map to 64 bits. Unsupported yields nullptr, but the
// constructor rejects such types before calling this.
ffi_type* FfiType(const CType& c) {
  switch (c.kind) {
    case CKind::Int:
      switch (c.bits) {
        case 8: return c.isSigned ? &ffi_type_sint8 : &ffi_type_uint8;
        case 16: return c.isSigned ? &ffi_type_sint16 : &ffi_type_uint16;
        case 32: return c.isSigned ? &ffi_type_sint32 : &ffi_type_uint32;
        default: return c.isSigned ? &ffi_type_sint64 : &ffi_type_uint64;
      }
    case CKind::Bool: return &ffi_type_sint32;
    case CKind::Enum: return &ffi_type_uint32;
    case CKind::Single: return &ffi_type_float;
    case CKind::Double: return &ffi_type_double;
    case CKind::Currency: return &ffi_type_sint64;
    case CKind::AStr:
    case CKind::WStr: return &ffi_type_pointer;
    case CKind::Unsupported: break;
  }
  return nullptr;
}

// One C value of any kind; every member starts at the same address, which
// is what libffi reads from or writes to.
union CValue {
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f;
  double d;
  void* p;
  ffi_arg ret;  // integer results come back widened to this
};

// A script ordinal as the C integer of the type's width.
void StoreInt(CValue& v, const CType& c, int64_t x) {
  // Truncates to the width: 300 as unsigned 8-bit stores 44.
  switch (c.bits) {
    case 8: c.isSigned ? (void)(v.i8 = int8_t(x)) : (void)(v.u8 = uint8_t(x)); break;
    case 16: c.isSigned ? (void)(v.i16 = int16_t(x)) : (void)(v.u16 = uint16_t(x)); break;
    case 32: c.isSigned ? (void)(v.i32 = int32_t(x)) : (void)(v.u32 = uint32_t(x)); break;
    default: v.i64 = x; break;
  }
}

int64_t LoadInt(const CValue& v, const CType& c) {
  // Widens back with the stored signedness: byte 0xC8 reads 200 as u8 and -56 as i8.
  switch (c.bits) {
    case 8: return c.isSigned ? int64_t(v.i8) : int64_t(v.u8);
    case 16: return c.isSigned ? int64_t(v.i16) : int64_t(v.u16);
    case 32: return c.isSigned ? int64_t(v.i32) : int64_t(v.u32);
    default: return v.i64;
  }
}

// Small integer results come back widened to a full ffi_arg; narrow them
// to the declared width first so sign and range are the C routine's.
void NarrowResult(CValue& v, const CType& c) {
  // Only Bool, Enum and narrower Int results need this; other kinds are read at their full width.
  if (c.kind == CKind::Bool) {
    v.i32 = int32_t(v.ret);
  } else if (c.kind == CKind::Enum) {
    v.u32 = uint32_t(v.ret);
  } else if (c.kind == CKind::Int && c.bits < 64) {
    // Keeps the low bytes, so a signed 8-bit -1 becomes 0xFF in u8, and LoadInt then reads it as
    // i8 -1.
    ffi_arg r = v.ret;
    switch (c.bits) {
      case 8: v.u8 = uint8_t(r); break;
      case 16: v.u16 = uint16_t(r); break;
      default: v.u32 = uint32_t(r); break;
    }
  }
}

// A value coming back from C into a script slot of the type.
void StoreBack(Slot& s, const CValue& v, const CType& c) {
  // Converts the C value into the slot's representation, raising erOutOfRange when an ordinal
  // falls outside the declared range.
  switch (c.kind) {
    case CKind::Int: {
      int64_t x = LoadInt(v, c);
      // Outside a subrange the slot would break the type's invariant.
      if (c.bits < 64 || c.isSigned) {
        if (x < c.low || x > c.high) throw ScriptError{ErrCode::erOutOfRange, {}};
      }
      s.i = x;
      break;
    }
    case CKind::Bool: s.i = v.i32 != 0 ? 1 : 0; break;
    case CKind::Enum:
      if (int64_t(v.u32) < c.low || int64_t(v.u32) > c.high) throw ScriptError{ErrCode::erOutOfRange, {}};
      s.i = v.u32;
      break;
    case CKind::Single: s.d = double(v.f); break;
    case CKind::Double: s.d = v.d; break;
    case CKind::Currency: s.i = v.i64; break;
    // A null pointer gives an empty string. Otherwise the NUL-terminated text is copied and the
    // pointer is left alone.
    case CKind::AStr: SetAStr(s, v.p ? std::string(static_cast<const char*>(v.p)) : std::string()); break;
    case CKind::WStr: SetWStr(s, v.p ? std::u16string(static_cast<const char16_t*>(v.p)) : std::u16string()); break;
    case CKind::Unsupported: break;
  }
}

// One external declaration bound to its library routine.
class ExternalCall {
 public:
  // Parses the text and maps each parameter and the result. The first problem is stored in
  // problem_ and construction stops, so the error surfaces only when the routine is called.
  ExternalCall(std::shared_ptr<DllState> state, std::string external, const TypeInfo& sig)
      : state_(std::move(state)), external_(std::move(external)) {
    std::string why;
    if (!ParseExternalName(external_, name_, why)) {
      problem_ = why;
      return;
    }
    for (size_t k = 0; k < sig.params.size(); ++k) {
      const ParamInfo& p = sig.params[k];
      CType c = CTypeOf(*p.t);
      // var and out parameters go to libffi as pointers whatever their kind.
      c.byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
      if (c.kind == CKind::Unsupported) {
        problem_ = RunText(RunMsg::ExternalParam, std::to_string(k + 1));
        return;
      }
      params_.push_back(c);
      argTypes_.push_back(c.byRef ? &ffi_type_pointer : FfiType(c));
    }
    ffi_type* rt = &ffi_type_void;
    if (sig.resultT) {
      result_ = CTypeOf(*sig.resultT);
      if (result_.kind == CKind::Unsupported) {
        problem_ = RunText(RunMsg::ExternalResult);
        return;
      }
      rt = FfiType(result_);
      hasResult_ = true;
    }
    // argTypes_ is a member, so the array that cif_ describes lives as long as cif_.
    if (ffi_prep_cif(&cif_, FFI_DEFAULT_ABI, unsigned(argTypes_.size()), rt, argTypes_.data()) != FFI_OK)
      problem_ = RunText(RunMsg::ExternalSignature);
  }

  // Marshals the arguments, calls through libffi, then copies by-reference values and the result
  // back into the script's slots.
  void operator()(NativeCall& c) {
    if (!problem_.empty()) Fail(problem_);
    void* fn = EntryPoint();
    size_t n = params_.size();
    // values holds each argument's C value. pointers holds the address passed for a non-string
    // by-reference argument. argv holds what libffi reads for each argument.
    std::vector<CValue> values(n);
    std::vector<void*> pointers(n);  // what a by-reference argument passes
    std::vector<void*> argv(n);
    std::vector<std::string> astr;
    std::vector<std::u16string> wstr;
    astr.reserve(n);  // no reallocation: the copies' buffers are passed
    wstr.reserve(n);
    for (size_t k = 0; k < n; ++k) {
      const CType& p = params_[k];
      Slot& s = *c.args[k];
      CValue& v = values[k];
      // Zeroing the whole union leaves the bytes above a narrow store at zero.
      v.u64 = 0;
      switch (p.kind) {
        case CKind::Int:
        // An enum is passed as unsigned 32-bit whatever its declared range.
        case CKind::Enum: StoreInt(v, p.kind == CKind::Enum ? CType{CKind::Int, 32, false} : p, s.i); break;
        case CKind::Bool: v.i32 = s.i != 0 ? 1 : 0; break;
        case CKind::Single: v.f = float(s.d); break;
        case CKind::Double: v.d = s.d; break;
        case CKind::Currency: v.i64 = s.i; break;
        case CKind::AStr:
          if (p.byRef) {
            // Passes the variable's own buffer, so the C routine writes straight into the string,
            // up to its length.
            v.p = AStrMut(s).data();
          } else {
            astr.push_back(AStrOf(s));
            v.p = astr.back().data();
          }
          break;
        case CKind::WStr:
          if (p.byRef) {
            v.p = WStrMut(s).data();
          } else {
            wstr.push_back(WStrOf(s));
            v.p = wstr.back().data();
          }
          break;
        case CKind::Unsupported: break;
      }
      // For a by-reference string, argv points at v.p, so C receives the buffer pointer itself.
      // Other by-reference kinds receive a pointer to their CValue through pointers[k].
      bool bufferRef = p.byRef && (p.kind == CKind::AStr || p.kind == CKind::WStr);
      if (bufferRef) {
        argv[k] = &v.p;  // the buffer itself is the pointer passed
      } else if (p.byRef) {
        pointers[k] = &v;
        argv[k] = &pointers[k];
      } else {
        argv[k] = &v;
      }
    }
    CValue rv;
    rv.u64 = 0;
    // Cleared first so lastError reflects only this call.
    errno = 0;
    ffi_call(&cif_, FFI_FN(fn), &rv, argv.data());
    state_->lastError = errno;
    for (size_t k = 0; k < n; ++k) {
      const CType& p = params_[k];
      if (!p.byRef) continue;
      Slot& s = *c.args[k];
      if (p.kind == CKind::AStr) {
        if (AStrOf(s).empty()) SetAStr(s, {});
      } else if (p.kind == CKind::WStr) {
        if (WStrOf(s).empty()) SetWStr(s, {});
      } else {
        // An enum is read back as unsigned 32-bit but checked against its own range.
        StoreBack(s, values[k], p.kind == CKind::Enum ? CType{CKind::Enum, 32, false, p.low, p.high} : p);
      }
    }
    if (hasResult_) {
      NarrowResult(rv, result_);
      StoreBack(*c.result, rv, result_);
    }
  }

 private:
  // The message is the external text alone when there is no reason, and otherwise the text with
  // the reason added.
  [[noreturn]] void Fail(const std::string& why) const {
    throw ScriptError{ErrCode::erCouldNotCallProc,
                      why.empty() ? external_ : RunText(RunMsg::ExternalWhy, {external_, why})};
  }

  // fn_ starts null, so the first call always resolves it. Any UnloadDll in this binding bumps the
  // shared generation and forces a fresh load and dlsym.
  void* EntryPoint() {
    if (fn_ && generation_ == state_->generation) return fn_;
    void* lib = state_->Load(name_.library);
    if (!lib) Fail({});
    void* fn = dlsym(lib, name_.routine.c_str());
    if (!fn) Fail(RunText(RunMsg::ExternalNoRoutine, name_.routine));
    fn_ = fn;
    generation_ = state_->generation;
    return fn;
  }

  std::shared_ptr<DllState> state_;
  std::string external_;
  ExternalName name_;
  std::string problem_;
  std::vector<CType> params_;
  std::vector<ffi_type*> argTypes_;
  CType result_;
  bool hasResult_ = false;
  ffi_cif cif_{};
  void* fn_ = nullptr;
  uint64_t generation_ = 0;
};

// Case-insensitive; it needs more than four characters, so ".dll" alone does not count.
bool EndsWithDll(const std::string& s) {
  return s.size() > 4 && rtl::AsciiUpperCase(std::string_view(s).substr(s.size() - 4)) == ".DLL";
}

}  // namespace

bool ParseExternalName(const std::string& text, ExternalName& out, std::string& error) {
  out = ExternalName{};
  size_t at = text.find('@');
  if (at == std::string::npos || at == 0) {
    error = RunText(RunMsg::ExternalForm);
    return false;
  }
  out.routine = text.substr(0, at);
  // The library runs to the first blank; the words after it are options.
  std::string rest = text.substr(at + 1);
  size_t sp = rest.find(' ');
  out.library = rest.substr(0, sp);
  if (out.library.empty()) {
    error = RunText(RunMsg::ExternalForm);
    return false;
  }
  // Words may be separated by runs of blanks. The convention words are accepted and have no
  // effect, and any other word fails, reported as written.
  while (sp != std::string::npos) {
    size_t s = rest.find_first_not_of(' ', sp);
    if (s == std::string::npos) break;
    sp = rest.find(' ', s);
    std::string word = rest.substr(s, sp == std::string::npos ? std::string::npos : sp - s);
    std::string up = rtl::AsciiUpperCase(std::string_view(word));
    if (up == "DELAYLOAD") {
      out.delayLoad = true;
    } else if (up != "STDCALL" && up != "CDECL" && up != "PASCAL" && up != "REGISTER" && up != "SAFECALL") {
      error = RunText(RunMsg::ExternalConvention, word);
      return false;
    }
  }
  return true;
}

// "/opt/x/zip.dll" yields itself and then "/opt/x/libzip.so", while "libz.dll" yields "libz.so" as
// its second name. "/a/.dll" has an empty stem, so only the given name is tried.
std::vector<std::string> LibraryCandidates(const std::string& library) {
  std::vector<std::string> v{library};
  if (EndsWithDll(library)) {
    size_t slash = library.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : library.substr(0, slash + 1);
    std::string stem = library.substr(dir.size(), library.size() - dir.size() - 4);
    if (!stem.empty()) v.push_back(dir + (stem.starts_with("lib") ? "" : "lib") + stem + ".so");
  }
  return v;
}

void DeclareDllRoutines(Engine& engine) {
  engine.DeferRoutine("procedure UnloadDll(s: string);");
  engine.DeferRoutine("function DLLGetLastError: LongInt;");
}

// One DllState is shared by the resolver, every ExternalCall it builds and both routines, so
// UnloadDll and DLLGetLastError see the same libraries and errno. Each resolved declaration builds
// its ExternalCall once, and the returned function keeps it alive.
void BindDllRuntime(Engine& engine) {
  auto state = std::make_shared<DllState>();
  engine.SetExternalResolver([state](const std::string& external, const TypeInfo& sig) -> NativeFn {
    auto call = std::make_shared<ExternalCall>(state, external, sig);
    return [call](NativeCall& c) { (*call)(c); };
  });
  // The argument must match the library text of the external declaration exactly, since that text
  // is the key in libs.
  engine.BindRoutine("UNLOADDLL", [state](NativeCall& c) { state->Unload(c.S(0)); });
  engine.BindRoutine("DLLGETLASTERROR", [state](NativeCall& c) { c.RetI(state->lastError); });
}

}  // namespace script
