// Reading and writing the plug-in files and the actions-tree file. The layout
// is described in PluginFiles.h. Divisions: helpers; patterns; old caption
// translations; plug-ins; the actions tree; the whole set.
#include "designer/PluginFiles.h"

#include "forall/BinaryXml.h"
#include "forall/Utf8Conv.h"
#include "rtl/Base64.h"
#include "rtl/Exceptions.h"
#include "rtl/FileSystem.h"
#include "rtl/FolderListing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <unordered_map>

namespace designer {

using forall::XmlElement;
using rtl::WideString;

namespace {

std::string Ansi(const WideString& s) { return rtl::WideToAnsi(s); }
WideString Wide(const std::string& s) { return rtl::AnsiToWide(s); }

std::string JoinPath(const std::string& dir, const std::string& fileName) { return dir + "/" + fileName; }

// The bytes an old "Form" or "Icon" attribute holds, whatever type it was stored with.
std::string StoredBytes(const XmlElement& e, std::u16string_view name) {
  std::optional<rtl::Variant> v = e.FindAttr(name);
  if (!v) return {};
  switch (v->Type()) {
    case rtl::varString: return v->RawAnsi();
    case rtl::varByteArray: return std::string(v->RawBytes().begin(), v->RawBytes().end());
    default: return Ansi(e.GetAttr(name));
  }
}

// A text attribute as 8-bit text, read where the document keeps it: the
// scripts, forms and icons of a folder of plug-ins are most of what LoadAll
// reads, and a wide copy of each on the way costs as much as the rest.
std::string AnsiAttr(const XmlElement& e, std::u16string_view name) {
  if (std::optional<std::u16string_view> text = e.TextAttrView(name)) return rtl::WideToAnsi(*text);
  return Ansi(e.GetAttr(name));
}

// "<name>E64" decoded when present, else the old plain attribute.
std::string BytesAttr(const XmlElement& e, std::u16string_view name, std::u16string_view e64Name) {
  if (std::optional<std::u16string_view> text = e.TextAttrView(e64Name)) {
    // Base64 is ASCII, and ASCII is the same in UTF-8: narrowed without
    // allocating a copy per attribute.
    thread_local std::string narrow;
    narrow.resize(text->size());
    for (size_t i = 0; i < text->size(); ++i) {
      const char16_t c = (*text)[i];
      if (c >= 0x80) return rtl::Base64Decode(rtl::Utf16ToUtf8(*text));
      narrow[i] = char(c);
    }
    return rtl::Base64Decode(narrow);
  }
  if (e.HasAttr(e64Name)) return rtl::Base64Decode(rtl::Utf16ToUtf8(e.GetAttr(e64Name)));
  return StoredBytes(e, name);
}

WideString Base64Text(const std::string& bytes) { return Wide(rtl::Base64Encode(bytes)); }

// The old translations child of a "Task" or "ActionNode": "LanguagesE64"
// (names Base64-coded) before "Languages".
const XmlElement* OldTranslations(const XmlElement& e, bool& encoded) {
  encoded = true;
  if (const XmlElement* t = e.FindChild(u"LanguagesE64")) return t;
  encoded = false;
  return e.FindChild(u"Languages");
}

// Each attribute of `names`: a language and the translated name in it; a
// language already present is kept.
void ReadOldNames(const XmlElement& names, bool encoded, TDsNameTexts& into) {
  for (const auto& a : names.Attributes()) {
    std::string text = encoded ? rtl::Base64Decode(rtl::Utf16ToUtf8(names.GetAttr(a.name()))) : Ansi(names.GetAttr(a.name()));
    into.AddIfMissing(Ansi(a.name()), text);
  }
}

// A plug-in name becomes a file name: refuse what would leave the folder or
// name no file, whatever path the name took into the model.
void CheckFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw rtl::Exception("Plugin name \"" + rtl::Utf16ToUtf8(Wide(name)) + "\" can not be used as a file name");
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------

std::string PluginFilePath(const std::string& dir, const std::string& name) {
  return JoinPath(dir, name + kPluginFileExt);
}

std::vector<std::string> ListPluginFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::string fsDir;
  if (!rtl::ToSysPath(Wide(dir), fsDir)) return names;
  std::vector<rtl::FolderEntry> entries;
  rtl::ListFolder(fsDir, entries);  // a folder that cannot be read shows no files
  const std::string_view ext = kPluginFileExt;
  for (const rtl::FolderEntry& e : entries) {
    if (e.sysName.size() <= ext.size() || !e.sysName.ends_with(ext) || !rtl::IsRegularFile(fsDir, e)) continue;
    // The extension is ASCII: as many units of the wide name as bytes.
    names.push_back(rtl::WideToAnsi(std::u16string_view(e.name).substr(0, e.name.size() - ext.size())));
  }
  // The file system's own order differs between file systems (on some it is
  // a hash order); name order keeps the tree the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

const char* LevelName(uint8_t kind) {
  switch (kind) {
    case dsMiddleLevel: return "MiddleLevel";
    case dsRunLevel: return "RunLevel";
    default: return "SysLevel";
  }
}

uint8_t LevelFromName(const std::string& name) {
  if (name == "MiddleLevel") return dsMiddleLevel;
  if (name == "RunLevel") return dsRunLevel;
  return dsSysLevel;
}

// ---- patterns ---------------------------------------------------------------------------

void TDsNode::LoadFromXml(const XmlElement& e) {
  name_ = AnsiAttr(e, u"Name");
  form_ = BytesAttr(e, u"Form", u"FormE64");
  icon_ = BytesAttr(e, u"Icon", u"IconE64");
  formScript_ = AnsiAttr(e, u"FormScript");
  runScript_ = AnsiAttr(e, u"RunScript");
  helpContext_ = AnsiAttr(e, u"HelpContext");
  path_ = AnsiAttr(e, u"Path");
  types_ = AnsiAttr(e, u"Types");
  aCats_ = AnsiAttr(e, u"ACats");
  shInTray_ = e.GetIntAttr(u"ShInTray", 0) != 0;

  bool encoded = false;
  if (const XmlElement* old = OldTranslations(e, encoded)) {
    langs_.LoadFromXml(*old);
    if (const XmlElement* names = old->FindChild(u"Name")) ReadOldNames(*names, encoded, names_);
  }

  kind_ = LevelFromName(Ansi(e.GetAttr(u"Kind")));
  funcs_.clear();
  if (kind_ == dsMiddleLevel)
    if (const XmlElement* funcs = e.FindChild(u"Funcs"))
      for (const XmlElement* f : funcs->ChildElements()) {
        funcs_.push_back(std::make_unique<forall::TDsFunc>());
        funcs_.back()->LoadFromXml(*f);
      }
  modified_ = false;
}

void TDsNode::SaveToXml(XmlElement& parent) const {
  XmlElement& e = parent.AppendElement(u"Task");
  std::string formE64 = rtl::Base64Encode(form_);  // once, for the hash and the attribute
  e.SetAttr(u"Name", Wide(name_));
  e.SetIntAttr(u"FormHash", forall::StringHash(form_));
  e.SetIntAttr(u"FormE64Hash", forall::StringHash(formE64));
  e.SetAttr(u"FormE64", Wide(formE64));
  e.SetAttr(u"IconE64", Base64Text(icon_));
  e.SetAttr(u"FormScript", Wide(formScript_));
  e.SetAttr(u"RunScript", Wide(runScript_));
  e.SetAttr(u"HelpContext", Wide(helpContext_));
  e.SetAttr(u"Path", Wide(path_));
  e.SetAttr(u"Types", Wide(types_));
  e.SetAttr(u"ACats", Wide(aCats_));
  e.SetIntAttr(u"ShInTray", shInTray_ ? 1 : 0);
  e.SetAttr(u"Kind", Wide(LevelName(kind_)));
  if (kind_ == dsMiddleLevel && !funcs_.empty()) {
    XmlElement& funcs = e.AppendElement(u"Funcs");
    for (const auto& f : funcs_) f->SaveToXml(funcs);
  }
}

// ---- old caption translations -------------------------------------------------------------

void TDsLangs::LoadFromXml(const XmlElement& element) {
  for (const XmlElement* lang : element.ChildElements()) {
    if (lang->Name() == u"Name") continue;
    std::string language = Ansi(lang->Name());
    // Old "LanguagesE64" captions are taken as stored: whether they were
    // ever coded is not known, and decoding plain text would garble it.
    for (const auto& a : lang->Attributes())
      AddIfMissing(language, Ansi(a.name()), Ansi(lang->GetAttr(a.name())));
  }
}

// ---- plug-ins --------------------------------------------------------------------------------

bool TDsRoot::LoadFromFile(TDsTree& tree, const std::string& dir, const std::string& fileName, TDsTree::Node parent) {
  std::string path = JoinPath(dir, fileName);
  forall::XmlDocument doc;
  if (!forall::LoadXmlDocument(doc, Wide(path))) return false;
  const XmlElement* root = doc.DocumentElement();
  if (!root || root->Name() != u"TaskPlugin")
    throw ENotAPluginFile("The file " + rtl::Utf16ToUtf8(Wide(path)) + " is not a plugin file");

  // Everything is read before the model changes: a file that fails half-way
  // leaves no half plug-in behind.
  std::vector<std::unique_ptr<TDsNode>> patterns;
  if (const XmlElement* defs = root->FindChild(u"ActionsDefs"))
    for (const XmlElement* e : defs->ChildElements()) {
      auto p = std::make_unique<TDsNode>();
      p->LoadFromXml(*e);
      patterns.push_back(std::move(p));
    }
  std::string description = Ansi(root->GetAttr(u"Description"));

  TDsTree::Node node = tree.AddChild(parent, this);
  description_ = std::move(description);
  size_t dot = fileName.rfind('.');
  name_ = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  previousName_ = name_;
  loadError_.clear();
  patterns_.clear();
  for (auto& p : patterns) {
    TDsNode* added = InsertPattern(Count(), std::move(p));
    tree.AddChild(node, added);
  }
  modified_ = false;
  if (owner_) {
    owner_->FuncStruct().LoadFromXml(*root);
    owner_->NoteFileWritten(name_);
  }
  return true;
}

forall::XmlDocument TDsRoot::SaveToXml() const {
  forall::XmlDocument doc = forall::XmlDocument::Create(u"TaskPlugin");
  XmlElement& root = *doc.DocumentElement();
  root.SetAttr(u"Version", Wide(kFileVersion));
  root.SetAttr(u"Description", Wide(description_));
  if (owner_) owner_->FuncStruct().SaveToXml(root);
  else forall::TDsFuncStruct().SaveToXml(root);
  XmlElement& defs = root.AppendElement(u"ActionsDefs");
  for (const auto& p : patterns_) p->SaveToXml(defs);
  return doc;
}

void TDsRoot::WriteFile(const std::string& dir) {
  CheckFileName(name_);
  forall::SaveXmlToFile(SaveToXml(), Wide(PluginFilePath(dir, name_)));
  // Only now is the content safe on disk.
  for (auto& p : patterns_) p->SetModified(false);
  SetModified(false);
  if (owner_) owner_->NoteFileWritten(name_);
}

void TDsRoot::ForgetPreviousFile(const std::string& dir) {
  bool stale = !previousName_.empty() && previousName_ != name_;
  if (stale && owner_)
    for (int i = 0; i < owner_->Count(); ++i)
      if (owner_->Plugin(i)->Name() == previousName_) stale = false;  // that file is another plug-in's now
  if (stale && previousName_.find_first_of("/\\") == std::string::npos) {
    // A failed delete is not reported: the old file merely comes back at the next start.
    std::string sys;
    if (rtl::ToSysPath(Wide(PluginFilePath(dir, previousName_)), sys) &&
        (::unlink(sys.c_str()) == 0 || errno == ENOENT))
      if (owner_) owner_->NoteFileDeleted(previousName_);
  }
  previousName_ = name_;
}

void TDsRoot::SaveToFile(const std::string& dir) {
  WriteFile(dir);
  ForgetPreviousFile(dir);
}

// ---- the actions tree ---------------------------------------------------------------------------

namespace {

// Reads the "ActionNode" children of `element` into `node`. A name already
// used in the tree skips the element with its subtree.
void ReadActionNodes(TDsAT& node, const XmlElement& element, std::set<std::string>& used) {
  for (const XmlElement* child : element.ChildElements()) {
    if (child->Name() != u"ActionNode") continue;
    std::string name = Ansi(child->GetAttr(u"Name"));
    if (!used.insert(name).second) continue;
    TDsAT* n = node.NewChild();
    n->SetName(name);
    n->SetIcon(BytesAttr(*child, u"Icon", u"IconE64"));
    bool encoded = false;
    if (const XmlElement* old = OldTranslations(*child, encoded)) ReadOldNames(*old, encoded, n->Names());
    ReadActionNodes(*n, *child, used);
  }
}

void AddTreeNodes(TDsTree& tree, TDsTree::Node node, TDsAT& at) {
  for (int i = 0; i < at.Count(); ++i) {
    TDsAT* c = at.Child(i);
    AddTreeNodes(tree, tree.AddChild(node, c), *c);
  }
}

}  // namespace

bool TDsAT::LoadFromFile(TDsTree& tree, const std::string& dir, const std::string& fileName, TDsTree::Node node) {
  std::string path = JoinPath(dir, fileName);
  forall::XmlDocument doc;
  if (!forall::LoadXmlDocument(doc, Wide(path))) return false;
  const XmlElement* root = doc.DocumentElement();
  if (!root || root->Name() != u"TaskAT")
    throw rtl::Exception("The file " + rtl::Utf16ToUtf8(Wide(path)) + " is not an actions tree file");

  // Names already in the tree take precedence; the root's own name is not
  // one of them (a node may be called like the root, and is written so).
  std::set<std::string> used;
  ForEachBelow([&](const TDsAT& n) { used.insert(n.Name()); });
  TDsAT loaded;
  if (const XmlElement* at = root->FindChild(u"ActionsTree")) ReadActionNodes(loaded, *at, used);

  int first = Count();
  while (loaded.Count() > 0) loaded.Child(0)->SetParent(this);
  for (int i = first; i < Count(); ++i) {
    TDsAT* c = Child(i);
    AddTreeNodes(tree, tree.AddChild(node, c), *c);
  }
  loadError_.clear();
  return true;
}

void TDsAT::SaveTreeToXml(forall::XmlDocument& doc) const {
  XmlElement* root = doc.DocumentElement();
  if (!root) throw rtl::Exception("The actions tree document has no root element");
  SaveToXml(root->AppendElement(u"ActionsTree"));
}

void TDsAT::SaveToXml(XmlElement& parent) const {
  // Only the root stays out of the file. A node merely named like the root
  // is written: leaving it out would hoist its children and lose its icon.
  XmlElement* into = &parent;
  if (parent_) {
    into = &parent.AppendElement(u"ActionNode");
    into->SetAttr(u"Name", Wide(name_));
    into->SetAttr(u"IconE64", Base64Text(icon_));
  }
  for (const auto& c : children_) c->SaveToXml(*into);
}

// ---- the whole set ------------------------------------------------------------------------------

std::vector<std::string> TDsStruct::LoadAll(TDsTree& tree, TDsTree::Node pluginsNode, TDsAT& atRoot,
                                            TDsTree::Node atNode, const std::string& dir,
                                            const std::function<void()>& mergeTranslations,
                                            std::vector<std::string>* skipped) {
  std::vector<std::string> problems;
  tree.DeleteChildren(pluginsNode);
  for (const std::string& name : ListPluginFiles(dir)) {
    knownFiles_.insert(name);
    TDsRoot* plugin = NewPlugin();
    try {
      plugin->LoadFromFile(tree, dir, name + kPluginFileExt, pluginsNode);
    } catch (const std::exception& e) {
      // Kept without a tree node under its file's name: the name stays taken,
      // and the file is never written over.
      plugin->SetName(name);
      plugin->SetPreviousName(name);
      plugin->SetLoadError(e.what());
      const bool stray = dynamic_cast<const ENotAPluginFile*>(&e) != nullptr;
      (stray && skipped ? *skipped : problems)
          .push_back("Plugin file " + rtl::Utf16ToUtf8(Wide(PluginFilePath(dir, name))) +
                     (stray ? " was skipped: " : " was not loaded: ") + e.what());
    }
  }
  try {
    atRoot.LoadFromFile(tree, dir, kActionsTreeFileName, atNode);
  } catch (const std::exception& e) {
    atRoot.SetLoadError(e.what());
    problems.push_back("Actions tree file " + rtl::Utf16ToUtf8(Wide(JoinPath(dir, kActionsTreeFileName))) +
                       " was not loaded: " + e.what());
  }
  if (mergeTranslations) mergeTranslations();
  tree.Expand(pluginsNode);
  return problems;
}

std::vector<std::string> TDsStruct::SaveAll(TDsAT& atRoot, const std::string& dir) {
  std::vector<std::string> notes;
  std::vector<TDsRoot*> toWrite;
  for (const auto& p : plugins_) {
    if (!p->LoadError().empty()) {
      notes.push_back("Plugin file " + rtl::Utf16ToUtf8(Wide(PluginFilePath(dir, p->Name()))) +
                      " was left as it is because it could not be loaded: " + p->LoadError());
      continue;
    }
    if (p->Modified()) toWrite.push_back(p.get());
  }
  // Checked before anything is written: two plug-ins of one name would write
  // one file, and the second would silently replace the first.
  std::unordered_map<std::string_view, int> named;
  for (const auto& other : plugins_) ++named[other->Name()];
  for (TDsRoot* p : toWrite) {
    CheckFileName(p->Name());
    if (named[p->Name()] > 1)
      throw rtl::Exception("Two plugins are named \"" + rtl::Utf16ToUtf8(Wide(p->Name())) + "\"; nothing was saved");
  }

  std::vector<TDsRoot*> written;
  auto forgetPrevious = [&] {
    // After every file is written: an old name may be the new name of
    // another plug-in, and then its file is that plug-in's by now.
    for (TDsRoot* p : written) p->ForgetPreviousFile(dir);
  };
  try {
    for (TDsRoot* p : toWrite) {
      p->WriteFile(dir);
      written.push_back(p);
    }
    if (atRoot.LoadError().empty()) {
      forall::XmlDocument doc = forall::XmlDocument::Create(u"TaskAT");
      doc.DocumentElement()->SetAttr(u"Version", Wide(kFileVersion));
      atRoot.SaveTreeToXml(doc);
      forall::SaveXmlToFile(doc, Wide(JoinPath(dir, kActionsTreeFileName)));
      atRoot.ClearModifiedTree();
    } else {
      notes.push_back("Actions tree file " + rtl::Utf16ToUtf8(Wide(JoinPath(dir, kActionsTreeFileName))) +
                      " was left as it is because it could not be loaded: " + atRoot.LoadError());
    }
  } catch (...) {
    forgetPrevious();
    throw;
  }
  forgetPrevious();
  return notes;
}

}  // namespace designer
