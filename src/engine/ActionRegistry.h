// TActionRegistry: the read-only description of the product's action types
// (its plug-ins as a tree) and of the script variables task scripts may use.
// The product's runtime builds it; this code only reads it. Tests and the
// sections tool make one with TActionRegistryBuilder.
//
// One registry may be installed process-wide (SetGlobalActionRegistry); it
// may be absent, and then tasks load with their settings only.
#pragma once

#include "forall/VariantList.h"
#include "rtl/Text.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

using rtl::AnsiString;
using rtl::WideString;

// The position of a name in a field-name list (ASCII case folded), or -1.
int IndexOfFieldName(const std::vector<WideString>& names, std::u16string_view name);

class TActionTypeNode {
 public:
  bool IsFolder = false;
  std::vector<std::unique_ptr<TActionTypeNode>> Children;

  // Of an action type (empty for a folder).
  AnsiString ActionName;
  AnsiString PluginName;
  WideString Caption;
  int ImageIndex = 0;
  // The Pascal Script function "Run" + name taking "T" + name + "Rec" and
  // returning "T" + name + "Result".
  AnsiString RunScript;
  std::vector<WideString> InputNames, InputTypes;
  forall::TVariantList InputDefaults;
  std::vector<WideString> ResultNames, ResultTypes;

  // The position of an input or result name (ASCII case folded), -1 when
  // the type has none of that name.
  int InputIndex(std::u16string_view name) const;
  int ResultIndex(std::u16string_view name) const;
};

struct TScriptVarDef {
  AnsiString ScriptName;   // written into scripts
  bool Declare = false;    // declared as a task-script global
  AnsiString TypeName;
  WideString LookupName;   // upper case
};

class TActionRegistry {
 public:
  TActionRegistry();
  ~TActionRegistry();
  TActionRegistry(const TActionRegistry&) = delete;
  TActionRegistry& operator=(const TActionRegistry&) = delete;

  TActionTypeNode& Root() { return root_; }
  const TActionTypeNode& Root() const { return root_; }

  AnsiString FirstHeader, SecondHeader;
  std::vector<TScriptVarDef> Variables;

  // The first action type of that exact name: at each level that level's own
  // nodes first, then its children in order, depth-first. None when absent.
  const TActionTypeNode* FindAction(std::string_view actionName) const;

  int VariableCount() const { return int(Variables.size()); }
  const TScriptVarDef& Variable(int index) const { return Variables.at(size_t(index)); }
  // Upper-cased name, then the part before the first "(" when there is one.
  const TScriptVarDef* FindVariable(std::u16string_view name) const;

  // Every action type (no folders), folders searched recursively in order.
  void ForEachAction(const std::function<void(const TActionTypeNode&)>& visit) const;

  // Drops the look-up indexes; call after changing the tree or the variables.
  void Changed();

 private:
  void BuildIndexes() const;

  TActionTypeNode root_;
  mutable bool indexed_ = false;
  mutable std::unordered_map<std::string, const TActionTypeNode*> actions_;
  mutable std::unordered_map<WideString, const TScriptVarDef*> variables_;
};

// Reads the header texts and script variables of a registry from a settings
// file (for tools that build a registry outside the product). An ini file:
//
//   [Headers]
//   First=first.pas        ; text files, relative to the settings file's
//   Second=second.pas      ; folder; an absent key leaves the header empty
//   [Variables]
//   CURRENT_USER=STRING,declare   ; script name = type, ",declare" makes it
//   COUNTER=INTEGER               ; a task-script global
//
// Raises rtl::Exception when the file or a header file cannot be read.
void LoadActionRegistrySettings(TActionRegistry& registry, const std::string& settingsFile);

// The process-wide registry, or null. Not owned.
TActionRegistry* GlobalActionRegistry();
void SetGlobalActionRegistry(TActionRegistry* registry);

// Builds a registry in memory: folders nest, actions go into the current
// folder, inputs and results into the last action.
class TActionRegistryBuilder {
 public:
  TActionRegistryBuilder();

  TActionRegistryBuilder& Headers(AnsiString first, AnsiString second);
  TActionRegistryBuilder& Folder(WideString caption);
  TActionRegistryBuilder& EndFolder();
  TActionRegistryBuilder& Action(AnsiString plugin, AnsiString name, WideString caption, AnsiString runScript,
                                 int imageIndex = 0);
  TActionRegistryBuilder& Input(WideString name, WideString type, rtl::Variant defaultValue = {});
  TActionRegistryBuilder& Result(WideString name, WideString type);
  TActionRegistryBuilder& Variable(AnsiString scriptName, AnsiString typeName, bool declare);

  std::unique_ptr<TActionRegistry> Build();

 private:
  TActionTypeNode& LastAction();

  std::unique_ptr<TActionRegistry> registry_;
  std::vector<TActionTypeNode*> folders_;
  TActionTypeNode* last_ = nullptr;
};

}  // namespace engine
