// The designer's own settings: the file "CorvanDesigner.ini", section
// "Main", beside the executable:
//
//   "Dir"         product folder; its "Languages" folder holds the
//                 translation files
//   "PluginsDir"  plug-ins folder (plug-in files and the actions-tree file)
//   "BiDi"        bidirectional-text option, stored and shown only
//
// Every change is written at once. Setting the product folder also sets the
// plug-ins folder to its "Plugins" subfolder, so with a product folder the
// stored plug-ins folder counts only while the product folder is empty.
//
// Where the executable's folder cannot be written (an installed program),
// the file lives in the user's settings folder instead
// (platform/SettingsFolder.h), so settings are still kept.
#pragma once

#include <string>


namespace designer {

inline constexpr char kSettingsFileName[] = "CorvanDesigner.ini";

// Where the settings file of a program in exeDir lives: exeDir when that
// folder is writable, else the user's config folder.
std::string SettingsFilePath(const std::string& exeDir);
// The same with the writability test given (the tests run as any user).
std::string SettingsFilePath(const std::string& exeDir, bool (*writable)(const std::string& dir));

class TDsSettings {
 public:
  // Holds the defaults (empty folders, "BiDi" false) until Load.
  explicit TDsSettings(std::string path) : path_(std::move(path)) {}
  // Reads the file (a missing file or key gives the defaults) and applies
  // the folder rule: a non-empty "Dir" sets and writes "PluginsDir".
  // Raises when the file exists and cannot be read, or the rule's write fails.
  void Load();

  const std::string& Path() const { return path_; }
  const std::string& ProductDir() const { return productDir_; }
  // Empty until a folder is set; no trailing "/".
  const std::string& PluginsDir() const { return pluginsDir_; }
  bool BiDi() const { return biDi_; }

  // Each writes the file at once (atomically) and raises the writer's error,
  // leaving the value unchanged, when it cannot be written.
  // SetProductDir also sets the plug-ins folder to dir + "/Plugins".
  void SetProductDir(const std::string& dir);
  void SetPluginsDir(const std::string& dir);
  void SetBiDi(bool value);

 private:
  void Write(const char* key, const std::string& value);

  std::string path_;
  std::string productDir_, pluginsDir_;
  bool biDi_ = false;
};

}  // namespace designer
