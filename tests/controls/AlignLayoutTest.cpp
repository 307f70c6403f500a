// Check: aligned controls fill their parent's client area edge by edge in
// the class library's order, anchored controls follow a resized parent,
// nested parents are laid out in turn, constraints bound the size, and a
// form read from a stream is laid out as designed.
#include "classes/FormStream.h"
#include "controls/ControlClasses.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace controls;

namespace {

struct Rect {
  int l, t, w, h;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.l << "," << r.t << " " << r.w << "x" << r.h << ")";
}
Rect RectOf(const TControl& c) { return {c.Left(), c.Top(), c.Width(), c.Height()}; }

// One child: its parent (-1: the form, else an earlier child, which is then
// a panel), how it is aligned or anchored, and the bounds it is put at.
struct Child {
  int parent;
  TAlign align;
  Rect put;
  TAnchors anchors{akLeft, akTop};
  bool visible = true;
  int bevel = 0;  // outer bevel width of a panel child; 0 for none
};

struct LayoutCase {
  const char* name;
  Rect form;
  std::vector<Child> children;
  std::vector<Rect> expected;  // after the children are placed
  int resizeWidth = 0, resizeHeight = 0;  // then the form resized, when not 0
  std::vector<Rect> resized;
};

const TAnchors kRight{akRight, akTop};
const TAnchors kLeftRight{akLeft, akRight, akTop};
const TAnchors kAll{akLeft, akTop, akRight, akBottom};
const TAnchors kNone{};
const TAnchors kRightBottom{akRight, akBottom};

const LayoutCase kCases[] = {
    {"top stacks by Top, then creation order",
     {0, 0, 300, 200},
     {{-1, alTop, {5, 50, 10, 20}}, {-1, alTop, {5, 10, 10, 30}}, {-1, alTop, {0, 10, 10, 5}}},
     {{0, 35, 300, 20}, {0, 0, 300, 30}, {0, 30, 300, 5}},
     0,
     0,
     {}},
    {"bottom stacks by bottom edge, lowest first",
     {0, 0, 300, 200},
     {{-1, alBottom, {0, 0, 10, 5}}, {-1, alBottom, {0, 0, 10, 50}}},
     {{0, 145, 300, 5}, {0, 150, 300, 50}},
     0,
     0,
     {}},
    {"left and right stack inward and take the height between top and bottom",
     {0, 0, 300, 200},
     {{-1, alTop, {0, 0, 0, 20}},
      {-1, alBottom, {0, 0, 0, 30}},
      {-1, alLeft, {40, 0, 50, 0}},
      {-1, alLeft, {10, 0, 60, 0}},
      {-1, alRight, {0, 0, 70, 0}},
      {-1, alClient, {0, 0, 1, 1}}},
     {{0, 0, 300, 20}, {0, 170, 300, 30}, {60, 20, 50, 150}, {0, 20, 60, 150}, {230, 20, 70, 150},
      {110, 20, 120, 150}},
     400,
     300,
     {{0, 0, 400, 20}, {0, 270, 400, 30}, {60, 20, 50, 250}, {0, 20, 60, 250}, {330, 20, 70, 250},
      {110, 20, 220, 250}}},
    {"an invisible aligned control leaves its space to the others",
     {0, 0, 300, 200},
     {{-1, alTop, {0, 0, 0, 40}, {akLeft, akTop}, false}, {-1, alClient, {0, 0, 0, 0}}},
     {{0, 0, 0, 40}, {0, 0, 300, 200}},
     0,
     0,
     {}},
    {"a panel's bevel insets what it aligns; nested panels are laid out in turn",
     {0, 0, 300, 200},
     {{-1, alClient, {0, 0, 0, 0}, {akLeft, akTop}, true, 2}, {0, alBottom, {0, 0, 0, 30}}, {1, alLeft, {0, 0, 25, 0}}},
     {{0, 0, 300, 200}, {2, 168, 296, 30}, {0, 0, 25, 30}},
     500,
     100,
     {{0, 0, 500, 100}, {2, 68, 496, 30}, {0, 0, 25, 30}}},
    {"anchors on resize: right moves, left+right stretches, none keeps the centre share, all four stretch",
     {0, 0, 300, 200},
     {{-1, alNone, {200, 10, 80, 20}, kRight},
      {-1, alNone, {10, 50, 280, 20}, kLeftRight},
      {-1, alNone, {100, 90, 100, 20}, kNone},
      {-1, alNone, {10, 120, 280, 70}, kAll},
      {-1, alNone, {220, 170, 70, 20}, kRightBottom},
      {-1, alNone, {10, 10, 30, 30}}},
     {{200, 10, 80, 20}, {10, 50, 280, 20}, {100, 90, 100, 20}, {10, 120, 280, 70}, {220, 170, 70, 20},
      {10, 10, 30, 30}},
     600,
     100,
     {{500, 10, 80, 20}, {10, 50, 580, 20}, {250, 40, 100, 20}, {10, 120, 580, 0}, {520, 70, 70, 20},
      {10, 10, 30, 30}}},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class AlignLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// The children are put in as the form stream puts them, so that their
// designed places, not the order they came in, decide the layout.
TEST_P(AlignLayoutTest, PlacesTheControls) {
  const LayoutCase& c = GetParam();
  TForm form(nullptr);
  form.SetBounds(c.form.l, c.form.t, c.form.w, c.form.h);
  form.SetStreamingState(classes::csLoading, true);
  std::vector<TControl*> made;
  for (const Child& ch : c.children) {
    TWinControl* parent = ch.parent < 0 ? static_cast<TWinControl*>(&form) : dynamic_cast<TWinControl*>(made[ch.parent]);
    ASSERT_NE(parent, nullptr);
    auto* panel = new TPanel(&form);
    panel->SetStreamingState(classes::csLoading, true);
    panel->SetBevelOuter(ch.bevel > 0 ? bvRaised : bvNone);
    if (ch.bevel > 0) panel->SetBevelWidth(ch.bevel);
    panel->SetVisible(ch.visible);
    panel->SetBounds(ch.put.l, ch.put.t, ch.put.w, ch.put.h);
    panel->SetAnchors(ch.anchors);
    panel->SetAlign(ch.align);
    panel->SetParent(parent);
    made.push_back(panel);
  }
  form.Loaded();
  for (TControl* m : made) m->Loaded();
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(RectOf(*made[i]), c.expected[i]) << c.name << " #" << i;
  if (c.resizeWidth == 0) return;
  form.SetBounds(0, 0, c.resizeWidth, c.resizeHeight);
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(RectOf(*made[i]), c.resized[i]) << c.name << " #" << i;
  // Back to the first size, each control is where it was: the anchors
  // measure from where the control was placed, not from the last step.
  form.SetBounds(c.form.l, c.form.t, c.form.w, c.form.h);
  for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(RectOf(*made[i]), c.expected[i]) << c.name << " #" << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, AlignLayoutTest, ::testing::ValuesIn(kCases));

// Changing an aligned control re-lays its neighbours at once; bounds set by
// hand on an aligned control hold only on its free side.
TEST(AlignLayoutChangesTest, ControlsFollowChangesOfTheirNeighbours) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* top = new TPanel(&form);
  top->SetAlign(alTop);
  top->SetHeight(40);
  top->SetParent(&form);
  auto* client = new TPanel(&form);
  client->SetAlign(alClient);
  client->SetParent(&form);
  EXPECT_EQ(RectOf(*client), (Rect{0, 40, 300, 160}));

  top->SetBounds(50, 70, 10, 60);  // only the height is the control's own
  EXPECT_EQ(RectOf(*top), (Rect{0, 0, 300, 60}));
  EXPECT_EQ(RectOf(*client), (Rect{0, 60, 300, 140}));
  client->SetLeft(20);  // a client-aligned control has no free side
  EXPECT_EQ(RectOf(*client), (Rect{0, 60, 300, 140}));

  top->Hide();
  EXPECT_EQ(RectOf(*client), (Rect{0, 0, 300, 200}));
  top->Show();
  top->SetAlign(alBottom);
  EXPECT_EQ(RectOf(*top), (Rect{0, 140, 300, 60}));
  EXPECT_EQ(RectOf(*client), (Rect{0, 0, 300, 140}));
  top->SetAlign(alNone);  // stays where it is, the rest takes its room
  EXPECT_EQ(RectOf(*top), (Rect{0, 140, 300, 60}));
  EXPECT_EQ(RectOf(*client), (Rect{0, 0, 300, 200}));
  top->SetAlign(alLeft);
  top->SetParent(nullptr);  // taken out: its room goes back too
  EXPECT_EQ(RectOf(*client), (Rect{0, 0, 300, 200}));
}

TEST(AlignLayoutChangesTest, ConstraintsBoundTheSizeTheFormAndTheLayoutGive) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 500, 500);
  form.SetConstraints({450, 460, 0, 0});
  auto* ok = new TButton(&form);
  ok->SetParent(&form);
  ok->SetBounds(370, 430, 75, 25);
  ok->SetAnchors({akRight, akBottom});
  form.SetBounds(0, 0, 100, 100);
  EXPECT_EQ(form.Width(), 450);
  EXPECT_EQ(form.Height(), 460);
  EXPECT_EQ(RectOf(*ok), (Rect{320, 390, 75, 25}));

  auto* side = new TPanel(&form);
  side->SetConstraints({0, 0, 120, 0});
  side->SetAlign(alClient);
  side->SetParent(&form);
  EXPECT_EQ(RectOf(*side), (Rect{0, 0, 120, 460}));
}

// Read from the stream, a form is laid out once all of it is read: a
// button anchored to a panel's right edge keeps its distance though the
// form gives the panel another width than it was designed with.
TEST(AlignLayoutChangesTest, AFormReadFromTheStreamIsLaidOutAsDesigned) {
  RegisterControlClasses();
  TForm designed(nullptr);
  designed.SetBounds(0, 0, 400, 300);
  auto* bottom = new TPanel(&designed);
  bottom->SetName(u"pnlBottom");
  bottom->SetBevelOuter(bvNone);
  bottom->SetAlign(alBottom);
  bottom->SetHeight(50);
  bottom->SetParent(&designed);
  auto* ok = new TButton(&designed);
  ok->SetName(u"btOk");
  ok->SetParent(bottom);
  ok->SetBounds(300, 10, 75, 25);
  ok->SetAnchors({akTop, akRight});
  auto* work = new TPanel(&designed);
  work->SetName(u"pnlWork");
  work->SetAlign(alClient);
  work->SetParent(&designed);
  std::string bytes = classes::WriteComponentRes("design", designed);

  TForm back(nullptr);
  classes::ReadComponentRes(bytes, back);
  auto* bottom2 = dynamic_cast<TPanel*>(back.FindComponent(u"pnlBottom"));
  auto* ok2 = dynamic_cast<TButton*>(back.FindComponent(u"btOk"));
  auto* work2 = dynamic_cast<TPanel*>(back.FindComponent(u"pnlWork"));
  ASSERT_TRUE(bottom2 && ok2 && work2);
  EXPECT_EQ(RectOf(*bottom2), (Rect{0, 250, 400, 50}));
  EXPECT_EQ(RectOf(*work2), (Rect{0, 0, 400, 250}));
  EXPECT_EQ(RectOf(*ok2), (Rect{300, 10, 75, 25}));

  EXPECT_EQ(ok2->Anchors(), (TAnchors{akTop, akRight}));
  back.SetWidth(600);
  EXPECT_EQ(RectOf(*bottom2), (Rect{0, 250, 600, 50}));
  EXPECT_EQ(RectOf(*ok2), (Rect{500, 10, 75, 25}));
}

// A panel's client area is what its window border leaves (BorderStyle
// bsSingle: 2 pixels on a 3-D panel, 1 otherwise), and aligned children stay
// inside BorderWidth and each bevel's BevelWidth within it.
TEST(AlignLayoutPanelTest, AlignedChildrenKeepInsideBorderAndBevels) {
  struct Case {
    const char* name;
    uint8_t borderStyle;
    bool ctl3D;
    TPanelBevel outer, inner;
    int bevelWidth, borderWidth;
    Rect client;  // where an alClient child of a 200x100 panel goes
  };
  const Case cases[] = {
      {"default raised bevel", 0, true, bvRaised, bvNone, 1, 0, {1, 1, 198, 98}},
      {"single 3-D border", 1, true, bvNone, bvNone, 1, 0, {0, 0, 196, 96}},
      {"single flat border", 1, false, bvNone, bvNone, 1, 0, {0, 0, 198, 98}},
      {"border width only", 0, true, bvNone, bvNone, 1, 4, {4, 4, 192, 92}},
      {"everything", 1, true, bvRaised, bvLowered, 2, 3, {7, 7, 182, 82}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 0, 200, 100);
    auto* child = new TPanel(&form);
    child->SetParent(panel);
    child->SetAlign(alClient);
    // Set after the child is in: each change lays the panel out again.
    panel->SetCtl3D(c.ctl3D);
    panel->SetBevelOuter(c.outer);
    panel->SetBevelInner(c.inner);
    panel->SetBevelWidth(c.bevelWidth);
    panel->SetBorderWidth(c.borderWidth);
    panel->SetBorderStyle(c.borderStyle);
    EXPECT_EQ(RectOf(*child), c.client);
    // An anchored child keeps its distance from the client area's right edge.
    auto* anchored = new TButton(&form);
    anchored->SetParent(panel);
    anchored->SetBounds(10, 10, panel->ClientWidth() - 30, 20);
    anchored->SetAnchors({akLeft, akTop, akRight});
    panel->SetWidth(300);
    EXPECT_EQ(anchored->Left() + anchored->Width(), panel->ClientWidth() - 20);
  }
}

}  // namespace
