/*
 * Holds the action-type tree and the script variable list, and serves name look-ups from hash
 * indexes that BuildIndexes fills on first use and Changed drops. The indexes point into the tree
 * and into Variables, so any change to either must be followed by Changed before the next look-up.
 * TActionRegistryBuilder grows a registry through a stack of open folders, and
 * LoadActionRegistrySettings fills its headers and variables from an ini file. The process-wide
 * registry is a plain pointer that this code neither creates nor frees.
 */
#include "engine/ActionRegistry.h"

#include "rtl/AtomicFile.h"
#include "rtl/IniFile.h"
#include "rtl/StringList.h"
#include "rtl/SysUtils.h"

#include <stdexcept>

namespace engine {

namespace {

TActionRegistry* g_registry = nullptr;

}  // namespace

// A linear scan; when names repeat, the first position wins.
int IndexOfFieldName(const std::vector<WideString>& names, std::u16string_view name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (rtl::SameTextAscii(names[i], name)) return int(i);
  return -1;
}

int TActionTypeNode::InputIndex(std::u16string_view name) const { return IndexOfFieldName(InputNames, name); }
int TActionTypeNode::ResultIndex(std::u16string_view name) const { return IndexOfFieldName(ResultNames, name); }

TActionRegistry::TActionRegistry() { root_.IsFolder = true; }
TActionRegistry::~TActionRegistry() = default;

void TActionRegistry::Changed() {
  indexed_ = false;
  actions_.clear();
  variables_.clear();
}

void TActionRegistry::BuildIndexes() const {
  if (indexed_) return;
  // Visiting in search order and keeping the first of each name gives what
  // the level-first, depth-first search would find, at one walk's cost.
  std::function<void(const TActionTypeNode&)> level = [&](const TActionTypeNode& parent) {
    // Only action nodes go into the index, and emplace leaves an earlier entry of the same name in
    // place. Example: a root holding folder F with action X, followed by its own action X, indexes
    // the root's X, although F comes first.
    for (const auto& node : parent.Children)
      if (!node->IsFolder) actions_.emplace(node->ActionName, node.get());
    for (const auto& node : parent.Children) level(*node);
  };
  level(root_);
  // These pointers point into Variables; a later push_back may move its elements, which is why
  // Changed clears this index.
  for (const auto& v : Variables) variables_.emplace(v.LookupName, &v);
  indexed_ = true;
}

const TActionTypeNode* TActionRegistry::FindAction(std::string_view actionName) const {
  BuildIndexes();
  // The key is exact and case-sensitive.
  auto it = actions_.find(std::string(actionName));
  return it == actions_.end() ? nullptr : it->second;
}

const TScriptVarDef* TActionRegistry::FindVariable(std::u16string_view name) const {
  BuildIndexes();
  // Keys are each variable's LookupName, upper-cased when the variable is added, so "counter"
  // finds "COUNTER".
  WideString upper = rtl::WideUpperCase(name);
  auto it = variables_.find(upper);
  if (it != variables_.end()) return it->second;
  // A name with an argument part falls back to its prefix: "Counter(1)" misses as "COUNTER(1)",
  // then finds "COUNTER".
  size_t paren = upper.find(u'(');
  if (paren == WideString::npos) return nullptr;
  it = variables_.find(upper.substr(0, paren));
  return it == variables_.end() ? nullptr : it->second;
}

// Walks the tree directly, without the indexes, in plain depth-first order, which can differ from
// the order FindAction prefers.
void TActionRegistry::ForEachAction(const std::function<void(const TActionTypeNode&)>& visit) const {
  std::function<void(const TActionTypeNode&)> walk = [&](const TActionTypeNode& parent) {
    for (const auto& node : parent.Children) {
      if (node->IsFolder)
        walk(*node);
      else
        visit(*node);
    }
  };
  walk(root_);
}

void LoadActionRegistrySettings(TActionRegistry& registry, const std::string& settingsFile) {
  rtl::IniFile ini;
  ini.LoadFromFile(settingsFile);
  size_t slash = settingsFile.rfind('/');
  // Keeps the trailing slash so a relative header name can be appended directly; a settings path
  // with no slash leaves relative names as they are.
  std::string dir = slash == std::string::npos ? std::string() : settingsFile.substr(0, slash + 1);
  auto header = [&](const char16_t* key) {
    WideString name = ini.ReadString(u"Headers", key, u"");
    if (name.empty()) return AnsiString();
    std::string path = rtl::Utf16ToUtf8(name);
    // A name that starts with "/" is used as given.
    return rtl::ReadFileBytes(path.front() == '/' ? path : dir + path);
  };
  registry.FirstHeader = header(u"First");
  registry.SecondHeader = header(u"Second");
  rtl::TWideStringList keys;
  ini.ReadSection(u"Variables", keys);
  // The variables are appended to those the registry already holds.
  for (int i = 0; i < keys.Count(); ++i) {
    WideString value = ini.ReadString(u"Variables", keys.Strings(i), u"");
    size_t comma = value.find(u',');
    TScriptVarDef def;
    def.ScriptName = rtl::WideToAnsi(keys.Strings(i));
    // With no comma, substr takes the whole value, so "INTEGER" gives type INTEGER and Declare
    // false.
    def.TypeName = rtl::WideToAnsi(rtl::Trim(value.substr(0, comma)));
    // Only the word after the first comma counts, with ASCII case folded: "STRING, Declare" also
    // declares.
    def.Declare = comma != WideString::npos && rtl::SameTextAscii(rtl::Trim(value.substr(comma + 1)), u"declare");
    def.LookupName = rtl::WideUpperCase(keys.Strings(i));
    registry.Variables.push_back(std::move(def));
  }
  // The new variables make any index already built stale.
  registry.Changed();
}

TActionRegistry* GlobalActionRegistry() { return g_registry; }
void SetGlobalActionRegistry(TActionRegistry* registry) { g_registry = registry; }

// ---- builder ----------------------------------------------------------------------

TActionRegistryBuilder::TActionRegistryBuilder() : registry_(std::make_unique<TActionRegistry>()) {
  // The root is the bottom of the folder stack.
  folders_.push_back(&registry_->Root());
}

TActionRegistryBuilder& TActionRegistryBuilder::Headers(AnsiString first, AnsiString second) {
  registry_->FirstHeader = std::move(first);
  registry_->SecondHeader = std::move(second);
  return *this;
}

TActionRegistryBuilder& TActionRegistryBuilder::Folder(WideString caption) {
  auto node = std::make_unique<TActionTypeNode>();
  node->IsFolder = true;
  node->Caption = std::move(caption);
  TActionTypeNode* raw = node.get();
  // The new folder goes into the current one and stays current until EndFolder.
  folders_.back()->Children.push_back(std::move(node));
  folders_.push_back(raw);
  return *this;
}

TActionRegistryBuilder& TActionRegistryBuilder::EndFolder() {
  // The root is never popped, so an extra EndFolder is harmless.
  if (folders_.size() > 1) folders_.pop_back();
  return *this;
}

TActionRegistryBuilder& TActionRegistryBuilder::Action(AnsiString plugin, AnsiString name, WideString caption,
                                                       AnsiString runScript, int imageIndex) {
  auto node = std::make_unique<TActionTypeNode>();
  node->PluginName = std::move(plugin);
  node->ActionName = std::move(name);
  node->Caption = std::move(caption);
  node->RunScript = std::move(runScript);
  node->ImageIndex = imageIndex;
  // Inputs and results go to this action until the next Action call; opening or closing a folder
  // does not change that.
  last_ = node.get();
  folders_.back()->Children.push_back(std::move(node));
  return *this;
}

TActionTypeNode& TActionRegistryBuilder::LastAction() {
  // Thrown when Input or Result is called before any Action.
  if (!last_) throw std::logic_error("TActionRegistryBuilder: no action to add a field to");
  return *last_;
}

TActionRegistryBuilder& TActionRegistryBuilder::Input(WideString name, WideString type, rtl::Variant defaultValue) {
  TActionTypeNode& a = LastAction();
  // The three input lists grow together, so one index addresses a name, its type and its default.
  a.InputNames.push_back(std::move(name));
  a.InputTypes.push_back(std::move(type));
  a.InputDefaults.Add(defaultValue);
  return *this;
}

TActionRegistryBuilder& TActionRegistryBuilder::Result(WideString name, WideString type) {
  TActionTypeNode& a = LastAction();
  a.ResultNames.push_back(std::move(name));
  a.ResultTypes.push_back(std::move(type));
  return *this;
}

TActionRegistryBuilder& TActionRegistryBuilder::Variable(AnsiString scriptName, AnsiString typeName, bool declare) {
  TScriptVarDef def;
  // LookupName is taken before scriptName is moved out on the next line.
  def.LookupName = rtl::WideUpperCase(rtl::AnsiToWide(scriptName));
  def.ScriptName = std::move(scriptName);
  def.TypeName = std::move(typeName);
  def.Declare = declare;
  registry_->Variables.push_back(std::move(def));
  return *this;
}

std::unique_ptr<TActionRegistry> TActionRegistryBuilder::Build() {
  // Drops stale indexes; the first look-up on the result builds them.
  registry_->Changed();
  auto out = std::move(registry_);
  // The builder starts over with an empty registry, so it can build another.
  registry_ = std::make_unique<TActionRegistry>();
  folders_.assign(1, &registry_->Root());
  last_ = nullptr;
  return out;
}

}  // namespace engine
