// The translation scope over the task model and the action-type registry.
#include "engine/TaskTranslationScope.h"

#include "forall/VarManager.h"
#include "forall/XmlDocument.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <functional>

namespace engine {

namespace {

std::string Narrow(std::u16string_view s) { return rtl::WideToAnsi(s); }

// The first action of the tree, depth-first in statement order, for which
// `visit` returns true; statements inside an action are not searched.
const TcvqAction* FirstAction(const TcvqStatement& statement,
                              const std::function<bool(const TcvqAction&)>& visit) {
  for (int i = 0; i < statement.ChildCount(); ++i) {
    const TcvqStatement* child = statement.Child(i);
    if (child->IsAction()) {
      if (child->Action() && visit(*child->Action())) return child->Action();
    } else if (const TcvqAction* found = FirstAction(*child, visit)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

bool TaskTranslationScope::HasActionType(std::u16string_view name) const {
  return registry_ && registry_->FindAction(Narrow(name)) != nullptr;
}

std::optional<std::u16string> TaskTranslationScope::ActionTypeResultType(std::u16string_view type,
                                                                         std::u16string_view field) const {
  const TActionTypeNode* node = registry_ ? registry_->FindAction(Narrow(type)) : nullptr;
  if (!node) return std::nullopt;
  int i = node->ResultIndex(field);
  if (i < 0 || size_t(i) >= node->ResultTypes.size()) return std::nullopt;
  return node->ResultTypes[size_t(i)];
}

std::optional<ScriptVariableFacts> TaskTranslationScope::FindScriptVariable(std::u16string_view name) const {
  const TScriptVarDef* v = registry_ ? registry_->FindVariable(name) : nullptr;
  if (!v) return std::nullopt;
  return ScriptVariableFacts{rtl::AnsiToWide(v->ScriptName), rtl::AnsiToWide(v->TypeName)};
}

bool TaskTranslationScope::HasTextLoop(int number) const { return FindTextLoop(task_.Root(), number) != nullptr; }

std::optional<int> TaskTranslationScope::ActionResultTypeCode(std::u16string_view name, int number,
                                                              std::u16string_view field) const {
  const TcvqAction* action = FindActionByNameNum(task_.Root(), Narrow(name), number);
  if (!action) return std::nullopt;
  return int(action->ResultTypeCode(field));
}

std::optional<int> TaskTranslationScope::InputFieldVarType(std::u16string_view name) const {
  // The last field of that name counts. An older field's "FieldType" (0 and
  // 1 a text, any other a Boolean) overrides its "DataType", as loading it
  // into a field does.
  for (auto it = task_.VarFields.rbegin(); it != task_.VarFields.rend(); ++it) {
    const forall::XmlElement& wf = **it;
    if (wf.GetAttr(u"VarName") != name) continue;
    if (wf.HasAttr(u"FieldType")) return wf.GetIntAttr(u"FieldType", 0) <= 1 ? 0 : 3;
    return forall::VarTypeFromName(wf.GetAttr(u"DataType"));
  }
  return std::nullopt;
}

std::optional<int> TaskTranslationScope::SetVariableVarType(std::u16string_view name) const {
  const TcvqAction* action = FirstAction(task_.Root(), [&](const TcvqAction& a) {
    return a.Name == "SetVariable" && a.InputValues.Count() > 0 && a.InputValues.Get(0).ToWide() == name;
  });
  // The first match decides, even when it has too few inputs to say.
  if (!action || action->InputValues.Count() <= 4) return std::nullopt;
  try {
    return int(action->InputValues.Get(4).ToInt32());
  } catch (const rtl::Exception&) {
    return 0;  // a fifth input that is no number: a text
  }
}

int TaskTranslationScope::SectionListVariableType(std::u16string_view name) const {
  const TcvqSection* section = task_.Section();
  if (!section || !section->Owner()) return kUnknownType;
  std::u16string key(name);
  auto found = sectionListTypes_.find(key);
  if (found != sectionListTypes_.end()) return found->second;
  int type = engine::SectionListVariableType(*section->Owner(), name);
  sectionListTypes_.emplace(std::move(key), type);
  return type;
}

int TaskVariableTypeCode(const TcvqTask& task, std::u16string_view name) {
  TaskTranslationScope scope(task, nullptr);
  std::vector<std::u16string> unused;
  return ValueTranslator(scope, unused).VariableTypeCode(name);
}

int SectionListVariableType(const TcvqSectionList& list, std::u16string_view name) {
  for (int s = 0; s < list.Count(); ++s) {
    const TcvqSection* section = list.Section(s);
    for (int t = 0; t < section->TaskCount(); ++t) {
      int type = TaskVariableTypeCode(*section->Task(t), name);
      if (type != kUnknownType) return type;
    }
  }
  return kUnknownType;
}

}  // namespace engine
