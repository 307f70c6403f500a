// Check: a field's "WF" element is written in the table's order and read
// back, older "FieldType" elements included; "ShowInputVars" hands only its
// run's fields to the (fake) user-interface program and takes its answers:
// values in order, "Cancel", fewer values than fields, no values file, and a
// program that ends without answering, which must not hold the task; the
// exchange files and the event are gone afterwards.
#include "forall/InputVars.h"

#include "FakePrograms.h"
#include "InChildProcess.h"
#include "ScopedEnv.h"
#include "ScopedRuntimeDir.h"
#include "forall/GeneralLogHook.h"
#include "forall/ProductInfo.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace forall;
namespace fs = std::filesystem;

namespace {

class InputVarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldLog_ = SetGeneralLogWriter([](const WideString&, const WideString&) {});
    ClearInputVars(u"{G1}");
    ClearInputVars(u"{G2}");
  }
  void TearDown() override {
    ClearInputVars(u"{G1}");
    ClearInputVars(u"{G2}");
    SetGeneralLogWriter(oldLog_);
  }
  void Declare(const char16_t* caption, const char16_t* guid) {
    InputVar(caption, 0, rtl::Variant(u"def"), false, u"", false, false, u"", false, false, false, guid);
  }
  // Temporary exchange files left in the data folder.
  int LeftOverFiles() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(rtl::Utf16ToUtf8(GetOwnDir()))) {
      std::string name = e.path().filename().string();
      if (name.rfind("Cor", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ++n;
    }
    return n;
  }
  int EventFiles() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(runtime_.Objects()))
      if (e.path().filename().string().rfind("event.", 0) == 0) ++n;
    return n;
  }

  ScopedRuntimeDir runtime_;
  FakeLog fakes_{runtime_.Path() + "/fakes.log"};
  TGeneralLogWriter oldLog_;
};

}  // namespace

TEST_F(InputVarsTest, FieldElementRoundTrip) {
  TVarField f;
  f.VarName = u"V";
  f.Caption = u"Your name";
  f.DataType = u"PASSWORD";
  f.DefaultValue = rtl::Variant(int32_t(7));
  f.InputSize = 20;
  f.AllowTime = true;
  f.IsDropDown = true;
  f.FileMasks = u"*.txt";
  f.DropDownValues = {u"a", u"b c"};
  XmlDocument doc = XmlDocument::Create(u"R");
  f.SaveToXml(*doc.DocumentElement());
  XmlElement* wf = doc.DocumentElement()->FindChild(u"WF");
  ASSERT_NE(wf, nullptr);
  std::vector<WideString> names;
  for (const auto& a : wf->Attributes()) names.push_back(a.name());
  EXPECT_EQ(names, (std::vector<WideString>{u"VarName", u"Caption", u"DataType", u"DefaultValue", u"InputSize",
                                            u"AllowWeb", u"AllowTime", u"IsDropDown", u"IsFolder", u"IsFile",
                                            u"FileMasks", u"IsMultiline", u"ListOfFiles", u"DD"}));
  EXPECT_EQ(wf->GetAttr(u"DD"), u"a\r\nb c");
  EXPECT_EQ(wf->GetAttr(u"DefaultValue"), u"7");
  TVarField back;
  back.LoadFromXml(*wf);
  EXPECT_EQ(back.Caption, f.Caption);
  EXPECT_EQ(back.DataType, u"PASSWORD");
  EXPECT_EQ(back.DefaultValue.ToWide(), u"7");
  EXPECT_EQ(back.InputSize, 20);
  EXPECT_TRUE(back.AllowTime && back.IsDropDown);
  EXPECT_FALSE(back.AllowWeb || back.IsFolder || back.IsFile || back.IsMultiline || back.ListOfFiles);
  EXPECT_EQ(back.FileMasks, u"*.txt");
  EXPECT_EQ(back.DropDownValues, f.DropDownValues);

  const struct {
    int fieldType;
    const char16_t* dataType;
  } older[] = {{0, u"STRING"}, {1, u"STRING"}, {2, u"BOOLEAN"}, {-1, u"BOOLEAN"}};
  for (const auto& o : older) {
    XmlElement& old = doc.DocumentElement()->AppendElement(u"WF");
    old.SetAttr(u"DataType", u"INTEGER");
    old.SetIntAttr(u"FieldType", o.fieldType);
    TVarField g;
    g.LoadFromXml(old);
    EXPECT_EQ(g.DataType, o.dataType) << o.fieldType;
    EXPECT_EQ(g.DefaultValue.ToWide(), u"");
  }
}

// In a child process: the exchange files go to the data folder, whose
// cached value another test of this executable must be the first to set.
TEST_F(InputVarsTest, DialogAnswersAreTakenInOrder) {
  EXPECT_EQ(RunInChildProcess([&] {
    Declare(u"first", u"{G1}");
    Declare(u"other run", u"{G2}");
    Declare(u"second", u"{G1}");
    const struct {
      const char* answer;
      bool result;
      const char16_t* first;
      const char16_t* second;
    } cases[] = {
        {"ok:one|two", true, u"one", u"two"},
        {"cancel", false, u"one", u"two"},          // results stay as they were
        {"ok:x", true, u"x", u"two"},               // fewer values than fields
        {"nofile", true, u"x", u"two"},             // no values file
        {"exit", true, u"x", u"two"},               // ended without answering
    };
    for (const auto& c : cases) {
      ScopedEnv answer("CV_FAKE_INPUT", c.answer);
      EXPECT_EQ(ShowInputVars(u"{G1}", u"My \"task\""), c.result) << c.answer;
      EXPECT_EQ(GetInputVarRes(u"{G1}", 0), c.first) << c.answer;
      EXPECT_EQ(GetInputVarRes(u"{G1}", 1), c.second) << c.answer;
    }
    EXPECT_EQ(GetInputVarRes(u"{G1}", 2), u"");
    EXPECT_EQ(GetInputVarRes(u"{G1}", -1), u"");
    EXPECT_EQ(GetInputVarRes(u"{G2}", 0), u"");  // the other run was not asked
    auto seen = fakes_.With("ui input");
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& line : seen) EXPECT_EQ(line, "ui input My \"task\" [first] [second]");
    EXPECT_EQ(LeftOverFiles(), 0);
    EXPECT_EQ(EventFiles(), 0);

    ClearInputVars(u"{G1}");
    EXPECT_TRUE(InputVarsOf(u"{G1}").empty());
    EXPECT_EQ(InputVarsOf(u"{G2}").size(), 1u);
  }), 0);
}
