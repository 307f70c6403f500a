// The copy of a script record variable through a TVariantList, one item per
// field in declaration order. The task compiler presets an action's input
// record with it, and the designer hands the input record "GLREC" from its
// form-script engine to its run-script engine. The two records need not
// belong to the same engine: fields pair up by position, not by name.
//
// Field conversion by the field's base type (record → item / item → field;
// an empty item writes the third column):
//   8-bit integer, Boolean, 1-byte enum  unsigned byte / low 8 bits / 0
//   16-bit integer, 2-byte enum          unsigned 16-bit / low 16 bits / 0
//   unsigned 32-bit                      unsigned / low 32 bits of Int64 / 0
//   signed 32-bit, 4-byte enum           Integer / as Integer / 0
//   Single, Double, Extended             Double / float in the field's width / 0
//   Currency                             Currency / as Currency / 0
//   Int64                                Int64 / as Int64 / 0
//   8-bit string, PChar                  8-bit text / as 8-bit text / ''
//   wide string                          wide text / as wide text / ''
//   8-bit or wide character              one-character text / first character
//                                        / #0 (an empty item or text has none)
//   Variant                              copy / copy / copy (Unassigned)
//   anything else                        empty item / unchanged / unchanged
#pragma once

#include "forall/VariantList.h"
#include "script/ValueRef.h"

#include <string>

namespace script {
class Engine;
}  // namespace script

namespace engine {

// A script record variable; a null value stands for a missing record, which
// copies nothing.
struct ScriptRecord {
  script::ValueRef value;
};

// The global of that name when it is a record of a loaded program; a null
// record otherwise.
ScriptRecord FindRecordVariable(script::Engine& engine, const std::string& name);

void RecordToVariantList(ScriptRecord record, forall::TVariantList& list);
void VariantListToRecord(const forall::TVariantList& list, ScriptRecord record);
void CopyRecordVariable(ScriptRecord source, ScriptRecord destination);

// Writes a value into the global of that name by the global's base type,
// with the field conversion of the table above. False when the program has
// no such global.
bool SetScriptVariable(script::Engine& engine, const std::string& name, const rtl::Variant& value);

}  // namespace engine
