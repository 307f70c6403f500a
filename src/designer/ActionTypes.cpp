/*
 * Builds the engine's action-type registry from the designer's plug-in set. Each plug-in becomes a
 * folder node under the registry root. Each Run level pattern in it becomes a child node, filled
 * from its parsed Types text. Sys and Middle level unit scripts are appended to the registry's
 * first and second header texts instead of becoming nodes, and patterns of any other kind are
 * skipped. A Types text that fails to parse adds an error string and the walk goes on.
 * `registry.Changed` runs once, after every plug-in has been added.
 */
#include "designer/ActionTypes.h"

#include "designer/PatternTypes.h"

namespace designer {

void AddActionTypes(engine::TActionRegistry& registry, const TDsStruct& plugins, std::vector<std::string>& errors) {
  for (int p = 0; p < plugins.Count(); ++p) {
    const TDsRoot& plugin = *plugins.Plugin(p);
    auto folder = std::make_unique<engine::TActionTypeNode>();
    folder->IsFolder = true;
    folder->Caption = rtl::AnsiToWide(plugin.Name());
    for (int i = 0; i < plugin.Count(); ++i) {
      const TDsNode& pattern = *plugin.Pattern(i);
      // The units' scripts stand at the head of every task script, Sys
      // level first (Middle level units may call them), as the designer
      // puts them ahead of a pattern's own script.
      if (pattern.Kind() == dsSysLevel || pattern.Kind() == dsMiddleLevel) {
        std::string& header = pattern.Kind() == dsSysLevel ? registry.FirstHeader : registry.SecondHeader;
        // Each script is prefixed with CRLF, so a header that starts empty begins with a line
        // break after the first append.
        header += "\r\n" + pattern.RunScript();
        continue;
      }
      if (pattern.Kind() != dsRunLevel) continue;
      TPatternTypes types;
      try {
        types = TypesFromText(pattern.Types());
      } catch (const std::exception& e) {
        errors.push_back(plugin.Name() + "." + pattern.Name() + ": " + e.what());
        continue;
      }
      auto node = std::make_unique<engine::TActionTypeNode>();
      node->ActionName = pattern.Name();
      node->PluginName = plugin.Name();
      // The text stored under the empty language name is used; when there is no such entry, or it
      // is empty, the pattern's own name becomes the caption.
      std::string caption = pattern.Names().NameIn("");
      node->Caption = rtl::AnsiToWide(caption.empty() ? pattern.Name() : caption);
      node->RunScript = pattern.RunScript();
      for (const TRecordField& f : types.Input) {
        node->InputNames.push_back(rtl::AnsiToWide(f.Name));
        node->InputTypes.push_back(rtl::AnsiToWide(f.Type));
        // Defaults are added in the same order as the names and types, so index i of all three
        // lists describes the same input field.
        node->InputDefaults.Add(f.Def);
      }
      for (const TRecordField& f : types.ResultRows()) {
        node->ResultNames.push_back(rtl::AnsiToWide(f.Name));
        node->ResultTypes.push_back(rtl::AnsiToWide(f.Type));
      }
      folder->Children.push_back(std::move(node));
    }
    registry.Root().Children.push_back(std::move(folder));
  }
  registry.Changed();
}

}  // namespace designer
