// Check: list boxes, scroll bars, shapes, images, paint boxes, notebooks
// and headers hold their state headless: selection and its events, limits
// that refuse or clamp, figure and picture placement, pages kept in step
// with their names (also through the form stream), section widths; and the
// button edit's buttons and the check items' mark side.
#include "classes/FormStream.h"
#include "controls/ControlClasses.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace controls;
using rtl::WideString;

namespace {

// Records the events it is bound to, in order.
struct Recorder {
  std::vector<std::string> log;
  // Each handler appends one line, so a test compares the whole ordered log.
  void Notify(classes::TObject*) { log.push_back("notify"); }
  // The position comes by reference, so a value the handler writes becomes the bar's position.
  void Scroll(classes::TObject*, TScrollCode code, int32_t& pos) {
    log.push_back("scroll " + std::to_string(int(code)) + " " + std::to_string(pos));
    if (pos > 50) pos = 50;  // the handler holds the bar back
  }
  void Section(classes::TObject*, int32_t section, int32_t width) {
    log.push_back("section " + std::to_string(section) + " " + std::to_string(width));
  }
};

}  // namespace

TEST(ListBoxTest, UserPicksFireOnClickWhileScriptSelectionDoesNot) {
  TForm form(nullptr);
  auto* list = new TListBox(&form);
  Recorder r;
  list->OnClick = classes::TNotifyEvent::Bind<&Recorder::Notify>(&r);
  list->Items()->SetText("a\r\nb\r\nc");
  list->SetItemIndex(1);
  EXPECT_TRUE(list->Selected(1));
  EXPECT_FALSE(list->Selected(0));
  // Without MultiSelect, SelCount reports -1.
  EXPECT_EQ(list->SelCount(), -1);
  // Setting the index from code fires no OnClick; only UserSelect does.
  EXPECT_TRUE(r.log.empty());
  list->UserSelect(2);
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(r.log, std::vector<std::string>{"notify"});
  // With three items, index 3 is out of range and throws, as does asking Selected(-1).
  EXPECT_THROW(list->SetItemIndex(3), rtl::Exception);
  EXPECT_THROW(list->Selected(-1), rtl::Exception);
  // Items shrinking past the current one leave none current.
  list->Items()->Delete(2);
  // Deleting item 2, the current one, leaves the list with no current item.
  EXPECT_EQ(list->ItemIndex(), -1);
}

TEST(ListBoxTest, MultiSelectKeepsOneMarkPerItem) {
  TForm form(nullptr);
  auto* list = new TListBox(&form);
  list->Items()->SetText("a\r\nb\r\nc\r\nd");
  list->SetItemIndex(0);
  list->SetMultiSelect(true);
  EXPECT_TRUE(list->Selected(0));  // the current item stays marked
  list->SetSelected(2, true);
  list->SetSelected(3, true);
  list->SetSelected(3, false);
  // Items 0 and 2 stay marked; 3 was marked and then cleared.
  EXPECT_EQ(list->SelCount(), 2);
  EXPECT_EQ(list->ItemIndex(), 0);
  // The user's selection gives one flag per item plus the new current index, here marking items 1
  // to 3 with 3 current.
  list->UserSetSelection({false, true, true, true}, 3);
  EXPECT_EQ(list->SelCount(), 3);
  EXPECT_EQ(list->ItemIndex(), 3);
  // A selection that no longer fits the items is refused.
  list->UserSetSelection({true}, 0);
  // A one-flag selection for four items changes nothing.
  EXPECT_EQ(list->SelCount(), 3);
}

TEST(ScrollBarTest, PositionStaysWithinItsLimitsAndOnScrollMayMoveIt) {
  TForm form(nullptr);
  auto* bar = new TScrollBar(&form);
  Recorder r;
  bar->OnChange = classes::TNotifyEvent::Bind<&Recorder::Notify>(&r);
  bar->OnScroll = TScrollEvent::Bind<&Recorder::Scroll>(&r);
  struct Case {
    int32_t position, min, max;
    int32_t expectPosition;
  };
  // Out-of-range positions clamp: 500 in 0..100 becomes 100, -5 becomes 0, and when min equals max
  // (7) the position is 7.
  for (const Case& c : {Case{10, 0, 100, 10}, Case{500, 0, 100, 100}, Case{-5, 0, 100, 0}, Case{3, 7, 7, 7}}) {
    bar->SetParams(c.position, c.min, c.max);
    EXPECT_EQ(bar->Position(), c.expectPosition) << c.position << " in " << c.min << ".." << c.max;
  }
  EXPECT_EQ(r.log.size(), 4u);  // 10, 100, 0, 7: every one a move
  r.log.clear();
  bar->SetPosition(7);
  // Setting the position it already has fires no OnChange.
  EXPECT_TRUE(r.log.empty());  // no move, no OnChange
  // A minimum above the maximum throws and leaves the old limits, so Min is still 7.
  EXPECT_THROW(bar->SetParams(0, 10, 5), EInvalidOperation);
  EXPECT_EQ(bar->Min(), 7);
  bar->SetParams(0, 0, 100);
  r.log.clear();
  bar->UserScroll(scTrack, 80);
  // scTrack is logged as 5; OnScroll runs before OnChange, and its clamp from 80 to 50 is the
  // position kept.
  EXPECT_EQ(r.log, (std::vector<std::string>{"scroll 5 80", "notify"}));
  EXPECT_EQ(bar->Position(), 50);
  // Turning the bar turns its bounds.
  bar->SetBounds(0, 0, 121, 16);
  // Switching to vertical swaps the sides, so 121x16 becomes 16x121.
  bar->SetKind(sbVertical);
  EXPECT_EQ(bar->Width(), 16);
  EXPECT_EQ(bar->Height(), 121);
}

TEST(ShapeTest, SquareKindsUseTheShorterSideCentred) {
  TForm form(nullptr);
  auto* shape = new TShape(&form);
  shape->SetBounds(0, 0, 100, 40);
  struct Case {
    TShapeType type;
    classes::TRect expect;
  };
  // In 100x40 the square kinds take a 40 side, centred: left (100-40)/2 = 30, right 30+40 = 70;
  // the rectangle and ellipse keep the full rect.
  for (const Case& c : {Case{stRectangle, {0, 0, 100, 40}}, Case{stEllipse, {0, 0, 100, 40}},
                        Case{stSquare, {30, 0, 70, 40}}, Case{stCircle, {30, 0, 70, 40}},
                        Case{stRoundSquare, {30, 0, 70, 40}}}) {
    shape->SetShape(c.type);
    classes::TRect r = shape->FigureRect();
    EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}),
              (std::vector<int32_t>{c.expect.Left, c.expect.Top, c.expect.Right, c.expect.Bottom}))
        << int(c.type);
  }
}

TEST(ImageTest, PicturePlacementAndAutoSize) {
  TForm form(nullptr);
  auto* image = new TImage(&form);
  image->SetBounds(0, 0, 100, 60);
  image->Picture()->Bitmap()->SetSize(20, 10);
  struct Case {
    bool center, stretch;
    std::vector<int32_t> expect;
  };
  // Centred, a 20x10 bitmap in 100x60 sits at ((100-20)/2, (60-10)/2) = (40, 25) to (60, 35);
  // stretch fills the whole control and overrides center.
  for (const Case& c : {Case{false, false, {0, 0, 20, 10}}, Case{true, false, {40, 25, 60, 35}},
                        Case{false, true, {0, 0, 100, 60}}, Case{true, true, {0, 0, 100, 60}}}) {
    image->SetCenter(c.center);
    image->SetStretch(c.stretch);
    classes::TRect r = image->DestRect();
    EXPECT_EQ((std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom}), c.expect) << c.center << c.stretch;
  }
  // AutoSize gives the control the bitmap's 20x10.
  image->SetAutoSize(true);
  EXPECT_EQ(image->Width(), 20);
  EXPECT_EQ(image->Height(), 10);
  // Canvas draws on the picture's bitmap.
  image->Canvas()->Brush()->SetColor(classes::clRed);
  image->Canvas()->FillRect({0, 0, 2, 2});
  EXPECT_EQ(image->Canvas()->Pixels(1, 1), classes::clRed);
}

TEST(PaintBoxTest, PaintClearsToColorThenCallsOnPaint) {
  TForm form(nullptr);
  auto* box = new TPaintBox(&form);
  box->SetBounds(0, 0, 30, 20);
  box->SetColor(classes::clWhite);
  struct Painter {
    TPaintBox* box;
    int calls = 0;
    void Paint(classes::TObject*) {
      ++calls;
      box->Canvas()->Brush()->SetColor(classes::clBlue);
      box->Canvas()->FillRect({0, 0, 5, 5});
    }
  } painter{box};
  box->OnPaint = classes::TNotifyEvent::Bind<&Painter::Paint>(&painter);
  // Painting clears the surface to Color first, so (20,10), outside the handler's 5x5 blue square,
  // stays white.
  box->Paint();
  EXPECT_EQ(painter.calls, 1);
  EXPECT_EQ(box->Surface()->Width(), 30);
  EXPECT_EQ(box->Canvas()->Pixels(2, 2), classes::clBlue);
  EXPECT_EQ(box->Canvas()->Pixels(20, 10), classes::clWhite);
}

TEST(NotebookTest, PagesFollowTheirNamesAndOneShowsAtATime) {
  TForm form(nullptr);
  auto* book = new TNotebook(&form);
  book->SetBounds(0, 0, 200, 100);
  Recorder r;
  book->OnPageChanged = classes::TNotifyEvent::Bind<&Recorder::Notify>(&r);
  // One page is made per line, each as wide as the notebook's 200; only page 0 shows.
  book->Pages()->SetText("One\r\nTwo\r\nThree");
  ASSERT_EQ(book->PageCount(), 3);
  std::vector<TPage*> pages = book->PageControls();
  EXPECT_EQ(pages[1]->Caption(), u"Two");
  EXPECT_EQ(pages[2]->Width(), 200);
  EXPECT_EQ(book->PageIndex(), 0);
  EXPECT_TRUE(pages[0]->Visible());
  EXPECT_FALSE(pages[1]->Visible());
  // Pages are chosen by name; by this point one page change has been recorded.
  book->SetActivePage(u"Three");
  EXPECT_EQ(book->PageIndex(), 2);
  EXPECT_TRUE(pages[2]->Visible());
  EXPECT_FALSE(pages[0]->Visible());
  EXPECT_EQ(r.log.size(), 1u);
  // An unknown page name throws.
  EXPECT_THROW(book->SetActivePage(u"Four"), rtl::Exception);
  book->SetPageIndex(7);  // outside: ignored
  EXPECT_EQ(book->PageIndex(), 2);
  // Renaming renames the page; dropping a name frees its page, and the
  // index stays on a page.
  book->Pages()->SetStrings(0, "First");
  EXPECT_EQ(book->PageControls()[0]->Caption(), u"First");
  // Deleting the current page, 2, moves the index to 1, the last page left, which then shows.
  book->Pages()->Delete(2);
  EXPECT_EQ(book->PageCount(), 2);
  EXPECT_EQ(book->PageIndex(), 1);
  EXPECT_TRUE(book->PageControls()[1]->Visible());
}

TEST(NotebookTest, PagesAndTheirControlsCrossTheFormStream) {
  // The control classes are registered before the form is written and read back.
  RegisterControlClasses();
  TForm form(nullptr);
  auto* book = new TNotebook(&form);
  book->SetName(u"Book");
  book->SetParent(&form);
  book->Pages()->SetText("Start\r\nDone");
  auto* label = new TLabel(&form);
  label->SetName(u"Hello");
  label->SetParent(book->PageControls()[1]);
  book->SetPageIndex(1);

  std::string bytes = classes::WriteComponentRes("eee", form);
  TForm back(nullptr);
  classes::ReadComponentRes(bytes, back);
  auto* book2 = dynamic_cast<TNotebook*>(back.FindComponent(u"Book"));
  ASSERT_NE(book2, nullptr);
  ASSERT_EQ(book2->PageCount(), 2);
  EXPECT_EQ(book2->Pages()->Text(), "Start\r\nDone\r\n");
  EXPECT_EQ(book2->PageIndex(), 1);
  // The stored index 1 is restored, so page 0 is hidden after reading.
  EXPECT_FALSE(book2->PageControls()[0]->Visible());
  auto* label2 = dynamic_cast<TLabel*>(back.FindComponent(u"Hello"));
  ASSERT_NE(label2, nullptr);
  // The label is read back under the matching page, not under the notebook or the form.
  EXPECT_EQ(label2->Parent(), book2->PageControls()[1]);
  // Writing the read form again gives the same bytes, so the round trip loses nothing.
  EXPECT_EQ(classes::WriteComponentRes("eee", back), bytes);
}

TEST(HeaderTest, SectionsHaveWidthsAndTheUserSizesThem) {
  TForm form(nullptr);
  auto* header = new THeader(&form);
  Recorder r;
  header->OnSizing = TSectionEvent::Bind<&Recorder::Section>(&r);
  header->OnSized = TSectionEvent::Bind<&Recorder::Section>(&r);
  header->Sections()->SetText("Name\r\nSize");
  // A new section starts 50 wide.
  EXPECT_EQ(header->SectionWidth(1), 50);
  header->SetSectionWidth(0, 120);
  EXPECT_EQ(header->SectionWidth(0), 120);
  // With two sections, index 2 throws.
  EXPECT_THROW(header->SectionWidth(2), rtl::Exception);
  // Both sizing calls are logged in order with the section and width given, and the width ends at
  // the final 75.
  header->UserSizeSection(1, 70, false);
  header->UserSizeSection(1, 75, true);
  EXPECT_EQ(r.log, (std::vector<std::string>{"section 1 70", "section 1 75"}));
  EXPECT_EQ(header->SectionWidth(1), 75);
  // With AllowResize off, the user's sizing leaves the width at 75.
  header->SetAllowResize(false);
  header->UserSizeSection(1, 10, true);
  EXPECT_EQ(header->SectionWidth(1), 75);
  // A new section starts at the default width; the others keep theirs.
  header->Sections()->Add("Date");
  EXPECT_EQ(header->SectionWidth(0), 120);
  EXPECT_EQ(header->SectionWidth(2), 50);
}

TEST(ButtonEditTest, ButtonsShowInTheOrderAltButtonPositionGives) {
  TForm form(nullptr);
  auto* edit = new TElButtonEdit(&form);
  struct Case {
    bool main, alt;
    uint8_t altPosition;
    std::vector<bool> expect;  // false: the main button
  };
  // Hidden buttons are left out of the order; position 1 puts the alternate button after the main
  // one and 0 before it, so the main button alone gives {false}.
  for (const Case& c : {Case{true, false, 1, {false}}, Case{true, true, 1, {false, true}},
                        Case{true, true, 0, {true, false}}, Case{false, true, 0, {true}},
                        Case{false, false, 1, {}}}) {
    edit->ButtonVisible = c.main;
    edit->AltButtonVisible = c.alt;
    edit->SetAltButtonPosition(c.altPosition);
    EXPECT_EQ(edit->ButtonOrder(), c.expect) << c.main << c.alt << int(c.altPosition);
  }
}

// The captions and sides are published, so the form stream and scripts
// reach them by name.
TEST(ButtonEditTest, CaptionsAndSidesArePublished) {
  TForm form(nullptr);
  auto* edit = new TElButtonEdit(&form);
  auto* combo = new TElComboBox(&form);
  auto* box = new TElCheckBox(&form);
  // The edit and the combo are both set through their class info by property name, the way the
  // form stream and scripts set them.
  for (classes::TComponent* c : std::vector<classes::TComponent*>{edit, combo}) {
    const classes::TClassInfo& cls = c->ClassInfo();
    cls.FindProp("ButtonCaption")->SetWideStr(*c, u"Go");
    cls.FindProp("AltButtonCaption")->SetWideStr(*c, u"&Pick");
    cls.FindProp("AltButtonPosition")->SetOrd(*c, 0);
  }
  EXPECT_EQ(edit->ButtonCaption(), u"Go");
  EXPECT_EQ(combo->AltButtonCaption(), u"&Pick");
  EXPECT_EQ(combo->AltButtonPosition(), 0);
  // CheckAlignment starts at 0, and the published property changes it.
  EXPECT_EQ(box->CheckAlignment(), 0);
  box->ClassInfo().FindProp("CheckAlignment")->SetOrd(*box, 1);
  EXPECT_EQ(box->CheckAlignment(), 1);
}
