// A product folder of copies of the sample product's plug-ins
// (samples/Product), for the benchmarks that load or translate plug-ins:
// its patterns with their parameter forms, scripts, types, functions and
// translations, renamed per copy, and its two user-interface languages.
#pragma once

#include "designer/DesignerSettings.h"
#include "designer/DsClasses.h"
#include "designer/MainWindowModel.h"
#include "designer/PluginFiles.h"
#include "designer/Translations.h"
#include "forall/FuncCatalogue.h"
#include "rtl/AtomicFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace bench {

// A pattern of the sample product copied whole under another name.
inline void CopyPattern(const designer::TDsNode& from, designer::TDsNode& to, const std::string& name) {
  to.SetName(name);
  to.SetKind(from.Kind());
  to.SetForm(from.Form());
  to.SetFormScript(from.FormScript());
  to.SetRunScript(from.RunScript());
  to.SetIcon(from.Icon());
  to.SetPath(from.Path());
  to.SetTypes(from.Types());
  to.SetHelpContext(from.HelpContext());
  to.SetCategories(from.Categories());
  to.SetShowInTray(from.ShowInTray());
  to.Names() = from.Names();
  to.Langs().Assign(from.Langs());
  for (const auto& f : from.Funcs()) to.Funcs().push_back(std::make_unique<forall::TDsFunc>(*f));
  to.SetModified(true);
}

inline void CopyTree(const designer::TDsAT& from, designer::TDsAT& to) {
  for (int i = 0; i < from.Count(); ++i) {
    const designer::TDsAT* child = from.Child(i);
    designer::TDsAT* node = to.NewChild();
    node->SetName(child->Name());
    node->Names() = child->Names();
    CopyTree(*child, *node);
  }
}

// <base>/product<plugins>/Plugins with `plugins` plug-ins, each a copy of
// one of the sample product's plug-ins in turn (its patterns renamed) and
// the set carrying `funcGroups` function groups more, its actions tree with
// a node per ten plug-ins, and its user-interface languages with every
// plug-in translation file; the settings file, whose path is returned,
// names the product folder.
inline std::string MakeProduct(const std::string& base, int plugins, int funcGroups = 0) {
  const std::string product = base + "/product" + std::to_string(plugins);
  const std::string sample = base + "/sample";
  std::filesystem::remove_all(product);
  std::filesystem::remove_all(sample);
  std::filesystem::create_directories(base);
  std::filesystem::copy(CV_SAMPLE_PRODUCT, sample, std::filesystem::copy_options::recursive);
  rtl::WriteFileAtomic(sample + "/" + designer::kSettingsFileName, "[Main]\r\nDir=" + sample + "\r\n");
  designer::MainWindowModel samples(sample + "/" + designer::kSettingsFileName);
  if (!samples.StartUp().empty() || samples.Plugins().Count() == 0) {
    std::fprintf(stderr, "the sample product does not load\n");
    std::exit(1);
  }
  std::filesystem::create_directories(product + "/Plugins");
  std::filesystem::copy(sample + "/Languages", product + "/Languages", std::filesystem::copy_options::recursive);
  for (const auto& f : std::filesystem::directory_iterator(product + "/Languages"))
    if (f.path().extension() == ".plg") std::filesystem::remove(f.path());
  designer::TDsStruct set;
  designer::TDsAT root;
  root.SetName(designer::kActionsTreeRootName);
  CopyTree(samples.ActionsTreeRoot(), root);
  for (int g = 0; g < funcGroups; ++g) set.FuncStruct().Add("Function group " + std::to_string(g));
  for (int p = 0; p < plugins; ++p) {
    const designer::TDsRoot& from = *samples.Plugins().Plugin(p % samples.Plugins().Count());
    designer::TDsRoot* plugin = set.NewPlugin();
    plugin->SetName(from.Name() + std::to_string(p));
    plugin->SetDescription(from.Description());
    for (int i = 0; i < from.Count(); ++i)
      CopyPattern(*from.Pattern(i), *plugin->NewPattern(), from.Pattern(i)->Name() + std::to_string(p));
  }
  for (int n = 0; n < plugins / 10; ++n) {
    designer::TDsAT* node = root.NewChild();
    node->SetName("Node" + std::to_string(n));
    node->Names().Set("German", "Knoten" + std::to_string(n));
  }
  set.SaveAll(root, product + "/Plugins");
  std::filesystem::remove_all(sample);
  const std::string settings = product + "/" + designer::kSettingsFileName;
  rtl::WriteFileAtomic(settings, "[Main]\r\nDir=" + product + "\r\n");
  // The translation files the start-up merges, with the sample's
  // translations in every copy.
  designer::TDsTranslationFiles files(set, root);
  files.SetFormControlReader(designer::FormStreamControlReader(designer::kWorkPanelClass));
  files.SaveAll(product + "/Languages", designer::ListUiLanguages(product + "/Languages"));
  designer::MainWindowModel model(settings);
  if (!model.StartUp().empty()) std::exit(1);
  return settings;
}

}  // namespace bench
