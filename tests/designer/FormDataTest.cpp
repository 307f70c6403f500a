// Check: the work panel's controls become Form bytes holding the resource
// "eee" and come back into another panel with their places and values;
// an empty panel gives empty bytes and empty bytes change nothing; bytes
// that do not read leave the panel without their controls.
#include "designer/FormData.h"

#include "ErrorText.h"
#include "TestControls.h"
#include "classes/FormStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace designer;
using namespace formtest;

namespace {

std::vector<std::string> NamesOf(const std::vector<classes::TComponent*>& list) {
  std::vector<std::string> names;
  for (auto* c : list) names.push_back(rtl::Utf16ToUtf8(c->Name()));
  return names;
}

template <class T>
T* Add(TTestPanel& panel, TTestControl* parent, const char16_t* name) {
  auto* c = new T(&panel);
  c->SetName(name);
  c->SetParent(parent);
  return c;
}

class FormDataTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestControls(); }
};

TEST_F(FormDataTest, WorkPanelRoundTripsThroughFormBytes) {
  TTestPanel work(nullptr);
  work.SetName(u"ElDesignPanel");
  auto* edPath = Add<TTestEdit>(work, &work, u"edPath");
  edPath->left = 16;
  edPath->caption = u"C:\\Data";
  auto* group = Add<TTestPanel>(work, &work, u"pnlGroup");
  auto* edInner = Add<TTestEdit>(work, group, u"edInner");
  edInner->Items()->Add("Fast");
  Add<TTestEdit>(work, &work, u"edLast");

  std::string bytes = GetFormData(work);
  EXPECT_EQ(classes::ReadFormResource(bytes).Name, "EEE");

  TTestPanel pnlWork(nullptr);
  pnlWork.SetName(u"pnlWork");
  SetFormData(bytes, pnlWork);
  EXPECT_EQ(NamesOf(DesignedControls(pnlWork)), (std::vector<std::string>{"edPath", "pnlGroup", "edInner", "edLast"}));
  auto* path = dynamic_cast<TTestEdit*>(pnlWork.FindComponent(u"edPath"));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->left, 16);
  EXPECT_EQ(path->caption, u"C:\\Data");
  auto* inner = dynamic_cast<TTestEdit*>(pnlWork.FindComponent(u"edInner"));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Parent()->Name(), u"pnlGroup");
  EXPECT_EQ(inner->Items()->Text(), "Fast\r\n");
  // Read into an unnamed panel (which takes the stream's name) and written
  // again without a change: the same bytes.
  TTestPanel again(nullptr);
  SetFormData(bytes, again);
  EXPECT_EQ(GetFormData(again), bytes);
}

TEST_F(FormDataTest, EmptyPanelAndEmptyBytes) {
  TTestPanel work(nullptr);
  EXPECT_EQ(GetFormData(work), "");
  SetFormData("", work);
  EXPECT_EQ(work.ComponentCount(), 0);
  EXPECT_TRUE(DesignedControls(work).empty());
}

TEST_F(FormDataTest, BytesThatDoNotReadLeaveThePanelEmpty) {
  TTestPanel work(nullptr);
  Add<TTestEdit>(work, &work, u"edA");
  Add<TTestEdit>(work, &work, u"edB");
  std::string bytes = GetFormData(work);
  TTestPanel target(nullptr);
  EXPECT_TRUE(ErrorOf([&] { SetFormData(bytes.substr(0, bytes.size() - 3), target); }).starts_with("EReadError: "));
  EXPECT_EQ(target.ComponentCount(), 0);
  std::string renamed = bytes;
  renamed.replace(renamed.find("TTestEdit"), 9, "TTestEdiX");
  EXPECT_EQ(ErrorOf([&] { SetFormData(renamed, target); }), "EClassNotFound: Class TTestEdiX not found");
  EXPECT_EQ(target.ComponentCount(), 0);
}

}  // namespace
