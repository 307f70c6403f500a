// The translation scope of one task: what value and condition translation
// (ValueTranslation.h) reads of the task model and of the action-type
// registry, answered from a TcvqTask and a registry that may be absent.
//
// The section list's lookup of a task variable (the type the first task
// that declares it gives it, sections and tasks in order) is kept per name
// for the scope's life, so a script generation that asks for many
// variables walks the section list once per name, not once per question.
#pragma once

#include "engine/ActionRegistry.h"
#include "engine/TaskModel.h"
#include "engine/ValueTranslation.h"

#include <unordered_map>

namespace engine {

class TaskTranslationScope : public TranslationScope {
 public:
  // Not owned: both; `registry` may be null.
  TaskTranslationScope(const TcvqTask& task, const TActionRegistry* registry) : task_(task), registry_(registry) {}

  bool HasRegistry() const override { return registry_ != nullptr; }
  bool HasActionType(std::u16string_view name) const override;
  std::optional<std::u16string> ActionTypeResultType(std::u16string_view type,
                                                     std::u16string_view field) const override;
  std::optional<ScriptVariableFacts> FindScriptVariable(std::u16string_view name) const override;
  bool HasTextLoop(int number) const override;
  std::optional<int> ActionResultTypeCode(std::u16string_view name, int number,
                                          std::u16string_view field) const override;
  std::optional<int> InputFieldVarType(std::u16string_view name) const override;
  std::optional<int> SetVariableVarType(std::u16string_view name) const override;
  int SectionListVariableType(std::u16string_view name) const override;

 private:
  const TcvqTask& task_;
  const TActionRegistry* registry_;
  mutable std::unordered_map<std::u16string, int> sectionListTypes_;
};

// TcvqTask.VariableTypeCode: the parameter type code a variable has in the
// task (its input-variable field, else the SetVariable action that sets
// it); 8 when neither gives one.
int TaskVariableTypeCode(const TcvqTask& task, std::u16string_view name);
// TcvqSectionList.VariableType: the code the first task declaring the
// variable gives it, sections and tasks in order; 8 when none does.
int SectionListVariableType(const TcvqSectionList& list, std::u16string_view name);

}  // namespace engine
