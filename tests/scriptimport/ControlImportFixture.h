// A form-script engine for the control imports, in the order of the
// designer's lists: the standard import (with classes), the class
// library's control, standard-control and form plug-ins, the pack's type
// units and the plug-ins a test lists, and the extra controls from the
// compile-time and run-time import events. Scripts reach the test's
// controls through Form, the native owner, with Form.FindComponent.
#pragma once

#include "scriptimport/ClassLibControls.h"
#include "scriptimport/ClassLibExtCtrls.h"
#include "scriptimport/ClassLibForms.h"
#include "scriptimport/ClassLibStdCtrls.h"
#include "scriptimport/uPSI_LMDHTMLUnit.h"
#include "scriptimport/uPSI_LMDTypes.h"
#include "scriptimport/uPSI_LMDUnicodeStrings.h"

#include "script/StdImport.h"

#include "controls/Controls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include "ScriptFixture.h"

#include <string>
#include <vector>

struct ControlImportFixture : ScriptFixture {
  script::TIFPS3CE_Std std;
  scriptimport::TIFPS3CE_Controls controlBases;
  scriptimport::TIFPS3CE_StdCtrls standardControls;
  scriptimport::TIFPS3CE_Forms forms;
  scriptimport::TPSImport_LMDUnicodeStrings wide;
  scriptimport::TPSImport_LMDTypes types;
  scriptimport::TPSImport_LMDHTMLUnit html;
  classes::TComponent form{nullptr};

  // The plug-ins under test, after the class library and the pack's types.
  void Attach(std::vector<script::TPSPlugin*> units) {
    engine.Plugins = {&std, &controlBases, &standardControls, &forms, &wide, &types, &html};
    engine.Plugins.insert(engine.Plugins.end(), units.begin(), units.end());
    engine.OnCompImport = [](script::Engine& e) { scriptimport::DeclareImport_ExtCtrls(e); };
    engine.OnExecImport = [](script::Engine& e) { scriptimport::BindImport_ExtCtrls(e.ClassImporter()); };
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
