// The attribute bag TXmlStr for scripts: task scripts and form scripts build
// and read with it the payloads exchanged with the product's other
// programs.
#pragma once

#include "script/Engine.h"

#include "forall/XmlStr.h"

namespace scriptimport {

// The bag as a script object: the shared base's TXmlStr behind the class
// identity scripts hold objects by.
class TXmlStr : public classes::TObject {
  CV_CLASS(TXmlStr, classes::TObject)
 public:
  TXmlStr() = default;

  std::string GetText() { return bag_.GetText(); }
  void SetText(const std::string& text) { bag_.SetText(text); }
  void SetAttr(const std::u16string& name, const std::u16string& value) { bag_.SetAttr(name, value); }
  void SetIntAttr(const std::u16string& name, int32_t value) { bag_.SetIntAttr(name, value); }
  std::u16string GetAttr(const std::u16string& name) { return bag_.GetAttr(name); }
  int32_t GetIntAttr(const std::u16string& name) { return bag_.GetIntAttr(name); }

  forall::TXmlStr& Bag() { return bag_; }

 private:
  forall::TXmlStr bag_;
};

void DeclareImport_XmlStr(script::Engine& engine);
void BindImport_XmlStr(script::TPSRuntimeClassImporter& importer);

class TPSImport_XmlStr : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_XmlStr(engine); }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_XmlStr);
  }
};

}  // namespace scriptimport
