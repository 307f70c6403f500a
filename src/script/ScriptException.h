// Exception objects as scripts see them: the class "Exception" (Create
// with a message, the Message property), its descendants declared by import
// units or hosts, the objects the executor makes for errors that arrive
// without one (engine errors, native C++ exceptions), and the matching of
// `on E: EClass do` handlers.
#pragma once

#include "classes/Classes.h"
#include "script/ClassImport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace script {

// The script-visible root of the exception classes. A native descendant is
// bound like any imported class; a class declared to scripts without a
// native class of its own is made as its nearest bound ancestor and keeps
// its script class (name and place in the script's class tree).
class Exception : public classes::TObject {
  CV_CLASS(Exception, classes::TObject)

 public:
  Exception() = default;
  explicit Exception(std::string message) : Message(std::move(message)) {}

  std::string Message;  // 8-bit, as scripts hold it
  // The class the script knows the object by when that is not the native
  // class: its name (empty: the native name) and its type in `program`.
  std::string ScriptClassName;
  const Program* program = nullptr;
  int32_t scriptType = -1;
};

// The owner of a raised exception object: frees it (when it still lives)
// on Free or when the last ScriptError holding it goes.
class ExceptionObject {
 public:
  explicit ExceptionObject(uint64_t handle) : handle_(handle) {}
  ~ExceptionObject() { Free(); }
  ExceptionObject(const ExceptionObject&) = delete;
  ExceptionObject& operator=(const ExceptionObject&) = delete;
  uint64_t Handle() const { return handle_; }
  void Free();

 private:
  uint64_t handle_;
};

// The descendants of Exception every script knows, with their parents: the
// classes of the errors the engine raises itself ("EDivByZero",
// "ERangeError", "EInvalidCast"), those of the run-time library's
// conversion, math and variant errors, and the classes they descend from
// (EIntError, EMathError), so a handler can catch a whole family.
struct EngineExceptionClass {
  const char* name;
  const char* parent;
};
const std::vector<EngineExceptionClass>& EngineExceptionClasses();
// The class of an error that came without one: the engine's integer
// division by zero is an EDivByZero, an index out of range an ERangeError;
// anything else an Exception.
std::string ClassOfError(const ScriptError& e);

// Raising an error again carries what its handler made of its object's
// Message.
void TakeMessageOfObject(ScriptError& e);

// The class name a script sees for `o` (ClassName).
std::string ScriptClassNameOf(const classes::TObject& o);

// Binds "Exception" (constructor and Message) on the engine's importer.
void BindExceptionClass(TPSRuntimeClassImporter& importer);

// The engine's own imports of exception handling, by import name: "!RAISE"
// (raise an object), "!EXCOBJ" (the handled exception's object, made on
// first use) and "!EXCIS" (whether it is of a class). False for other
// names.
bool ResolveExceptionImport(const std::string& name, const std::shared_ptr<ClassLoadContext>& ctx, NativeFn& out);

}  // namespace script
