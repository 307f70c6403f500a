// What native code bound to a script routine receives: its arguments and
// result slot, and the error type that carries a script exception through
// native code. Hosts and import units read arguments and set the result
// through the accessors (or as a ValueRef, for any kind, var arguments
// included); the fields are for the engine's own binding code.
#pragma once

#include "script/Messages.h"
#include "script/Value.h"
#include "script/ValueRef.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace script {

class Exec;
class ExceptionObject;

// A script error on its way to a handler. `object` owns the exception
// object once there is one (raised as an object, or made when a handler
// first asks for it); copies share it, and it is freed when the handler
// that caught it ends or when the last copy goes. `className` names the
// class of a native exception (empty: the class of the error's code, see
// ClassOfError).
struct ScriptError {
  ErrCode code = ErrCode::erCustomError;
  std::string param;
  std::shared_ptr<ExceptionObject> object = {};
  std::string className = {};
};

// The arguments of a native call. Var and out arguments are the referenced
// slots themselves, so a write through Arg(k) is what the caller's variable
// holds afterwards; the result slot is zeroed and of the declared type.
struct NativeCall {
  Exec& exec;
  Slot* const* args;
  const TypeInfo* const* types;
  int32_t argc;
  Slot* result;
  const TypeInfo* resultType;
  // The declared parameters, for their modes; null in calls the engine
  // makes itself.
  const ParamInfo* params = nullptr;

  int32_t ArgCount() const { return argc; }
  int64_t I(int k) const { return args[k]->i; }
  double F(int k) const { return args[k]->d; }
  // A Currency argument in ten-thousandths.
  int64_t C(int k) const { return args[k]->i; }
  const std::string& S(int k) const { return AStrOf(*args[k]); }
  const std::u16string& W(int k) const { return WStrOf(*args[k]); }
  const rtl::Variant& V(int k) const { return VarOf(*args[k]); }
  Box* B(int k) const { return static_cast<Box*>(args[k]->p); }
  // Argument k (0-based, < ArgCount) or the result as a typed variable;
  // the result is a null ref in a procedure. A value or const argument may
  // be the caller's own variable, so its ref only reads.
  ValueRef Arg(int k) const {
    bool byRef = params && (params[k].mode == ParamMode::Var || params[k].mode == ParamMode::Out);
    return ValueRef(args[k], types[k], !byRef);
  }
  ValueRef Result() const { return ValueRef(result, resultType); }
  // Whether the running script was asked to stop: a native routine that
  // waits long ends its wait for it.
  bool StopRequested() const;
  void RetI(int64_t v) { result->i = v; }
  void RetF(double v) { result->d = v; }
  void RetC(int64_t scaled) { result->i = scaled; }
  void RetB(bool v) { result->i = v ? 1 : 0; }
  void RetS(std::string v) { SetAStr(*result, std::move(v)); }
  void RetW(std::u16string v) { SetWStr(*result, std::move(v)); }
  void RetV(rtl::Variant v) { SetVar(*result, std::move(v)); }
};
using NativeFn = std::function<void(NativeCall&)>;

// Routines by upper-cased name, bound as a whole (Engine::BindTable). A
// table given a maker makes its rows on its first look-up: a process that
// runs a script binds the whole library, and most scripts name none of it,
// or a few names.
class BindingTable {
 public:
  using Rows = std::unordered_map<std::string, NativeFn>;
  BindingTable(std::initializer_list<Rows::value_type> rows) : rows_(rows) {}
  explicit BindingTable(Rows rows) : rows_(std::move(rows)) {}
  explicit BindingTable(Rows (*make)()) : make_(make) {}
  BindingTable(const BindingTable&) = delete;
  BindingTable& operator=(const BindingTable&) = delete;

  // The code bound to an upper-cased name; null when the table has none.
  const NativeFn* Find(const std::string& upper) const;

 private:
  Rows (*make_)() = nullptr;
  mutable std::once_flag once_;
  mutable Rows rows_;
};

// The error that ended a run.
struct RuntimeError {
  bool set = false;
  ErrCode code = ErrCode::erNoError;
  std::string text;  // ExceptionToString of the error
  std::string param;
  int32_t proc = 0;   // routine index
  int32_t pos = 0;    // instruction index
  SrcPos at;
};

}  // namespace script
