// A form-script engine for the pack's control imports: the class library's
// standard (with classes) and graphics imports, a stand-in for its control
// classes (TControl down to TCustomControl, the form with its ModalResult
// and OnShow, and TCheckBoxState, whose import
// is not part of these units), the pack's type units and the plug-ins a
// test lists. Scripts reach the test's controls through Form, the native
// owner, with Form.FindComponent.
#pragma once

#include "scriptimport/uPSI_LMDHTMLUnit.h"
#include "scriptimport/uPSI_LMDTypes.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"

#include "script/GraphicsImport.h"
#include "script/ImportTable.h"
#include "script/StdImport.h"

#include "controls/Controls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include "ScriptFixture.h"

#include <string>
#include <vector>

class ControlClassesStandIn : public script::TPSPlugin {
 public:
  void CompileImportEarly(script::Engine& engine) override {
    script::DeclareImport_Graphics(engine);
    engine.DeclareType("TCheckBoxState", "( cbUnchecked, cbChecked, cbGrayed )");
    script::DeclareImportUnit(engine, Unit());
  }
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    script::BindImport_Graphics(importer);
    script::BindImportUnit(importer, Unit());
  }

 private:
  static const script::ImportUnit& Unit() {
    static const script::ImportUnit unit = {{
        {"TControl", "TComponent", &controls::TControl::StaticClassInfo, {}},
        {"TWinControl", "TControl", &controls::TWinControl::StaticClassInfo, {}},
        {"TCustomControl", "TWinControl", &controls::TCustomControl::StaticClassInfo, {}},
        {"TCustomLabel", "TControl", &controls::TCustomLabel::StaticClassInfo, {}},
        {"TCustomForm", "TWinControl", &controls::TCustomForm::StaticClassInfo,
         {
             script::Property(
                 "ModalResult", "Integer", 0, [](controls::TCustomForm* f) { return f->ModalResult(); },
                 [](controls::TCustomForm* f, int32_t v) { f->SetModalResult(v); }),
         }},
        {"TForm", "TCustomForm", &controls::TForm::StaticClassInfo, {script::PublishedProperty("OnShow", "TNotifyEvent", 0)}},
    }};
    return unit;
  }
};

struct ControlImportFixture : ScriptFixture {
  script::TIFPS3CE_Std std;
  ControlClassesStandIn classLibrary;
  scriptimport::TPSImport_LMDUnicodeStrings wide;
  scriptimport::TPSImport_LMDTypes types;
  scriptimport::TPSImport_LMDHTMLUnit html;
  classes::TComponent form{nullptr};

  // The plug-ins under test, after the class library and the pack's types.
  void Attach(std::vector<script::TPSPlugin*> units) {
    engine.Plugins = {&std, &classLibrary, &wide, &types, &html};
    engine.Plugins.insert(engine.Plugins.end(), units.begin(), units.end());
    engine.OnCompile = [this](script::Engine& e) {
      DeclareLog(e);
      e.DeclareAndBind("function Form: TComponent;", [this](script::NativeCall& c) {
        c.RetI(int64_t(form.ObjectHandle().Value()));
      });
    };
  }
  template <class C>
  C* Add(const char16_t* name) {
    auto* c = new C(&form);
    c->SetName(name);
    return c;
  }
  // Compiles and runs; stops the test at a compile or run failure.
  void RunScript(const std::string& text) {
    ASSERT_TRUE(Compile(text)) << Messages();
    ASSERT_TRUE(engine.Execute()) << engine.RuntimeErrorLine();
  }
};
