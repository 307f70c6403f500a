// One row of the function table and what the families need to write
// theirs: a family's file holds its routines' native code beside their
// rows, and the function table (functions/FunctionRegistration.h) joins the
// families' rows; a family never reaches the table itself.
#pragma once

#include "classes/ClassesUnit.h"
#include "classes/WideStrings.h"
#include "rtl/StringList.h"
#include "script/Binding.h"

#include <utility>

namespace scriptlib {

struct ScriptFunction {
  const char* declaration;  // "function Name(params): Type;" in script syntax
  script::NativeFn native;
  bool designOnly = false;
};

// A native routine from a typed C++ callable: the script's arguments arrive
// as the callable's parameters (a non-const reference is a var parameter,
// written back after the call) and its return value becomes the result.
template <class F>
script::NativeFn Native(F f) {
  using C = script::bind::Callable<F>;
  return script::bind::FnPartsOf<typename C::Result, typename C::Args>::template Fn<0>(std::move(f));
}

// A list or stream argument the script passed as nil fails the call as the
// engine's nil-object error does.
inline classes::TLMDWideStrings& Required(classes::TLMDWideStrings* list) {
  if (!list) script::bind::NilObject();
  return *list;
}
inline classes::TMemoryStream& Required(classes::TMemoryStream* stream) {
  if (!stream) script::bind::NilObject();
  return *stream;
}
inline classes::TStrings& RequiredStrings(classes::TStrings* list) {
  if (!list) script::bind::NilObject();
  return *list;
}

// Lines made natively appended to a script's list in one update.
inline void AppendLines(classes::TLMDWideStrings& to, const rtl::TWideStringList& from) {
  to.BeginUpdate();
  for (int i = 0; i < from.Count(); ++i) to.Add(from.Strings(i));
  to.EndUpdate();
}

}  // namespace scriptlib
