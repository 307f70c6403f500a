// Compiler: resolves names, checks types and generates code from the syntax
// tree in one walk. Errors are reported once per cause: a failed expression
// gets the error type, and every check that meets the error type keeps
// quiet.
//
// Declarations made by the host (routines, types, constants, variables) go
// into the global scope through the Declare* operations before Compile. The
// constructor puts the system's types, constants and classes there, and its
// routines too unless the compiler is lazy, which keeps their texts like the
// host's deferred ones (see DeferRoutine).
#pragma once

#include "rtl/Variant.h"
#include "script/Ast.h"
#include "script/ImportRow.h"
#include "script/Messages.h"

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace script {

struct Program;

struct CompilerMessage {
  MsgKind kind = MsgKind::Error;
  std::string text;
  SrcPos at;
  // "[Error] (row:col): text"
  std::string FullText() const;
};

// A declaration that cannot be read; the text is the system's message.
struct DeclareError {
  std::string text;
};

class Compiler {
 public:
  Compiler();
  // A compiler that keeps declarations as texts until a compile names them
  // (see DeferRoutine), the system routines among them.
  struct Lazy {};
  explicit Compiler(Lazy);
  ~Compiler();
  // A compiler holding a copy of the host declarations made on `base`, as
  // if they had been made on it; `base` is left as it is and can serve
  // any number of such copies (it is not compiled with).
  static std::unique_ptr<Compiler> WithDeclarationsOf(const Compiler& base);
  // Makes the types declared so far shared by the copies WithDeclarationsOf
  // makes instead of copied into each; no declaration may follow.
  void ShareDeclarations();

  // Host declarations. Each raises DeclareError with the system's text.
  // Redeclaring a routine or type of the same name replaces the earlier
  // declaration (the latest wins, as the latest binding does at run time).
  void DeclareRoutine(const std::string& text);
  int32_t DeclareType(std::string_view name, std::string_view text);
  int32_t DeclareTypeCopy(const std::string& name, const std::string& existing);
  void DeclareConstant(const std::string& name, const std::string& typeName, const rtl::Variant& value);
  void DeclareVariable(const std::string& name, const std::string& typeName);

  // Classes, by handle: the type index, or a number below -1 for a class a
  // lazy compiler keeps until a compile names it. LookupClass gives -1 for
  // an unknown name.
  // DeclareClass returns an existing class of that name (re-parented when a
  // parent is given). DeclareMethod is false when the text cannot be read
  // or names a type unknown now; DeclareProperty silently adds nothing in
  // that case. Access: 0 read-write, 1 read-only, 2 write-only.
  int32_t LookupClass(const std::string& name);
  int32_t DeclareClass(int32_t parent, const std::string& name);
  bool DeclareMethod(int32_t cls, const std::string& text);
  bool DeclareProperty(int32_t cls, const std::string& name, const std::string& typeText, int access);
  void DeclareDefaultProperty(int32_t cls, const std::string& name);
  const std::string& ClassName(int32_t cls) const;

  // Deferred declarations. A lazy compiler's DeferRoutine and DeferRows
  // keep their texts and each is declared when a compile first names the
  // routine or reaches the class, seeing only what the host had declared
  // before it; one that then does not declare is left out, as a failed
  // member row is. Texts must outlive the compiler: DeferRoutine takes a
  // `const char*`, as the import-row makers do, so that a computed
  // std::string, whose view would dangle once the call returned, does not
  // compile. Without lazy, DeferRoutine declares at once and gives false
  // for a text that does not declare, which is then left out.
  bool DeferRoutine(const char* text);
  // A class's member rows, declared in turn when a compile reaches the
  // class (and made then, if they are made when first asked for); false
  // (and nothing kept) unless the compiler is lazy, when the caller
  // declares them one by one.
  bool DeferRows(int32_t cls, const ClassRows& rows);

  // Compiles a whole script into `out`. False when any error was reported.
  // With keepDeclarations false the program gets only the types it uses
  // (KeepUsedTypes) and nothing is kept for another compile, which saves
  // copying the host's declarations; the compiler can then only be
  // destroyed.
  bool Compile(const std::string& text, Program& out, bool keepDeclarations = true);
  const std::vector<CompilerMessage>& Messages() const { return messages_; }
  // The name in the last compiled text's PROGRAM header ("" without one).
  const std::string& ProgramName() const { return programName_; }

  struct Impl;

 private:
  friend struct EngineAccess;
  explicit Compiler(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::vector<CompilerMessage> messages_;
  std::string programName_;
  bool spent_ = false;
};

}  // namespace script
