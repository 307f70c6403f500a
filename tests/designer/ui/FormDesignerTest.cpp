// Check: the form design surface driven with the mouse and keys as a user
// drives it on the offscreen platform: controls inserted where clicked with
// free names and inside the container clicked, selected by click,
// Shift-click and rubber band, moved and resized on the 4-pixel grid by
// mouse and arrow keys, renamed only to free identifiers, cut, copied and
// pasted through the clipboard keeping their properties, deleted with
// BeforeDelete for every control that goes; the headless controls change,
// not only their widgets.
#include "DesignSurfaceFixture.h"

#include "designer/ui/Palette.h"

#include "classes/FormStream.h"
#include "controls/ControlClasses.h"
#include "controls/ElEdits.h"
#include "controls/ElPgCtl.h"
#include "controls/ExtCtrls.h"
#include "controls/qt/QtControls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace designer::ui;
using controls::TControl;

namespace {

using FormDesignerTest = DesignSurfaceFixture;

TEST_F(FormDesignerTest, InsertsTheChosenClassWithFreeNamesWhereClicked) {
  TControl* edit = Insert("TElEdit", At(41, 30));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Name(), u"ElEdit1");
  EXPECT_EQ(edit->ClassName(), "TElEdit");
  EXPECT_EQ(edit->Owner(), root_.get());
  EXPECT_EQ(edit->Parent(), root_.get());
  EXPECT_EQ(edit->Left(), 40);
  EXPECT_EQ(edit->Top(), 32);
  EXPECT_EQ(edit->Text(), u"ElEdit1");
  EXPECT_EQ(designer_->Selection(), std::vector<TControl*>{edit});
  EXPECT_NE(controls::qt::WidgetOf(*edit), nullptr);

  TControl* combo = Insert("TElComboBox", At(200, 200));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Name(), u"ElComboBox1");
  TControl* second = Insert("TElEdit", At(200, 100));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Name(), u"ElEdit2");
  EXPECT_EQ(designer_->FreeName("TElEdit"), "ElEdit3");

  // Without a chosen class a click selects and inserts nothing.
  Click(At(45, 34));
  EXPECT_EQ(root_->ComponentCount(), 3);
  EXPECT_EQ(designer_->Selection(), std::vector<TControl*>{edit});
}

TEST_F(FormDesignerTest, DraggingOutARectangleGivesTheSizeOnTheGrid) {
  nextClass_ = "TPanel";
  Drag(At(10, 10), At(131, 93));
  ASSERT_EQ(inserted_.size(), 1u);
  EXPECT_EQ(Bounds(*inserted_[0]), QRect(12, 12, 120, 80));
}

TEST_F(FormDesignerTest, ControlsGoIntoTheContainerClickedAndMoveWithinIt) {
  TControl* panel = Insert("TPanel", At(100, 100));
  ASSERT_NE(panel, nullptr);
  panel->SetBounds(100, 100, 200, 150);
  TControl* inner = Insert("TElEdit", At(120, 120));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Parent(), panel);
  EXPECT_EQ(inner->Left(), 20);
  EXPECT_EQ(inner->Top(), 20);

  Click(At(125, 125));
  EXPECT_EQ(designer_->Selection(), std::vector<TControl*>{inner});
  Drag(At(125, 125), At(141, 133));
  EXPECT_EQ(inner->Parent(), panel);
  EXPECT_EQ(inner->Left(), 36);
  EXPECT_EQ(inner->Top(), 28);

  // Moving the panel carries what is inside.
  Click(At(290, 240));
  ASSERT_EQ(designer_->Selection(), std::vector<TControl*>{panel});
  Drag(At(290, 240), At(298, 240));
  EXPECT_EQ(panel->Left(), 108);
  EXPECT_EQ(inner->Left(), 36);
}

TEST_F(FormDesignerTest, PageControlTakesControlsOnItsActivePage) {
  auto* pages = static_cast<controls::TElPageControl*>(Insert("TElPageControl", At(40, 40)));
  ASSERT_NE(pages, nullptr);
  pages->SetBounds(40, 40, 300, 200);
  auto* sheet = new controls::TElTabSheet(root_.get());
  sheet->SetName(u"ElTabSheet1");
  sheet->SetPageControl(pages);
  designer_->Refresh();
  QApplication::processEvents();
  TControl* edit = Insert("TElEdit", At(100, 150));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Parent(), sheet);

  // A sheet goes onto the page control itself, never anywhere else.
  auto* second = dynamic_cast<controls::TElTabSheet*>(Insert("TElTabSheet", At(60, 160)));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->PageControl(), pages);
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(Insert("TElTabSheet", At(400, 300)), nullptr);
  EXPECT_EQ(errors_, QStringList{"A tab sheet can only be placed on a page control"});

  // Copied sheets paste into the selected page control, and only there.
  designer_->Select(second);
  designer_->Copy();
  designer_->Select(pages);
  designer_->Paste();
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(pages->Pages(2)->Name(), u"ElTabSheet3");
  designer_->Select(edit);
  designer_->Paste();
  EXPECT_EQ(pages->PageCount(), 4);
  errors_.clear();
  designer_->ClearSelection();
  const int components = root_->ComponentCount();
  designer_->Paste();
  EXPECT_EQ(errors_, QStringList{"A tab sheet can only be placed on a page control"});
  EXPECT_EQ(root_->ComponentCount(), components);
}

TEST_F(FormDesignerTest, AClickGivesTheSurfaceTheFocusAndSaysSo) {
  QWidget other;
  other.setFocusPolicy(Qt::StrongFocus);
  other.show();
  other.activateWindow();
  other.setFocus();
  std::vector<bool> focus;
  QObject::connect(designer_.get(), &FormDesigner::FocusChanged, [&](bool on) { focus.push_back(on); });
  designer_->activateWindow();
  Click(At(100, 100));
  QApplication::processEvents();
  EXPECT_TRUE(designer_->hasFocus());
  ASSERT_FALSE(focus.empty());
  EXPECT_TRUE(focus.back());
}

TEST_F(FormDesignerTest, DoubleClickComesWithTheControlSelected) {
  TControl* edit = Insert("TElEdit", At(40, 40));
  ASSERT_NE(edit, nullptr);
  designer_->ClearSelection();
  std::vector<std::vector<TControl*>> seen;
  QObject::connect(designer_.get(), &FormDesigner::DblClick, [&] { seen.push_back(designer_->Selection()); });
  // As the window system sends it: a click, then the double click.
  Click(At(44, 44));
  QTest::mouseDClick(Overlay(), Qt::LeftButton, {}, At(44, 44));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::vector<TControl*>{edit});
  EXPECT_EQ(Bounds(*edit).topLeft(), QPoint(40, 40));
}

TEST_F(FormDesignerTest, SelectsByClickShiftClickAndRubberBand) {
  TControl* a = Insert("TElEdit", At(40, 40));
  TControl* b = Insert("TElEdit", At(40, 120));
  TControl* c = Insert("TElEdit", At(300, 280));
  ASSERT_TRUE(a && b && c);
  std::vector<int> changes;
  QObject::connect(designer_.get(), &FormDesigner::ChangeSelection,
                   [&] { changes.push_back(int(designer_->Selection().size())); });

  Click(At(44, 44));
  EXPECT_EQ(designer_->Selection(), std::vector<TControl*>{a});
  Click(At(44, 124), Qt::ShiftModifier);
  EXPECT_EQ(designer_->Selection(), (std::vector<TControl*>{a, b}));
  Click(At(44, 44), Qt::ControlModifier);
  EXPECT_EQ(designer_->Selection(), std::vector<TControl*>{b});
  Click(At(400, 20));
  EXPECT_TRUE(designer_->Selection().empty());
  EXPECT_EQ(changes, (std::vector<int>{1, 2, 1, 0}));

  // A band from the free panel catches what it touches.
  Drag(At(20, 20), At(100, 130));
  EXPECT_EQ(designer_->Selection(), (std::vector<TControl*>{a, b}));
}

TEST_F(FormDesignerTest, MovesAndResizesOnTheGridWithMouseAndKeys) {
  TControl* edit = Insert("TElEdit", At(40, 40));
  ASSERT_NE(edit, nullptr);
  edit->SetBounds(41, 42, 121, 21);  // off the grid, as an old form may have it
  std::vector<int> modified;
  QObject::connect(designer_.get(), &FormDesigner::Modified, [&] { modified.push_back(1); });

  // A click without a drag leaves it where it is.
  Click(At(50, 50));
  EXPECT_EQ(Bounds(*edit), QRect(41, 42, 121, 21));
  EXPECT_TRUE(modified.empty());

  Drag(At(50, 50), At(63, 57));
  EXPECT_EQ(Bounds(*edit), QRect(56, 48, 121, 21));
  EXPECT_FALSE(modified.empty());

  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QRect after;
  };
  const Key keys[] = {
      {Qt::Key_Right, {}, QRect(60, 48, 121, 21)},
      {Qt::Key_Down, {}, QRect(60, 52, 121, 21)},
      {Qt::Key_Left, {}, QRect(56, 52, 121, 21)},
      {Qt::Key_Up, {}, QRect(56, 48, 121, 21)},
      {Qt::Key_Right, Qt::ShiftModifier, QRect(56, 48, 124, 21)},  // right edge 177 -> 180
      {Qt::Key_Down, Qt::ShiftModifier, QRect(56, 48, 124, 24)},   // bottom edge 69 -> 72
      {Qt::Key_Up, Qt::ShiftModifier, QRect(56, 48, 124, 20)},
      {Qt::Key_Left, Qt::ShiftModifier, QRect(56, 48, 120, 20)},
  };
  for (const Key& k : keys) {
    QTest::keyClick(designer_.get(), k.key, k.mods);
    EXPECT_EQ(Bounds(*edit), k.after) << "key " << k.key << " mods " << k.mods;
  }
  QWidget* w = controls::qt::WidgetOf(*edit);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->geometry(), Bounds(*edit));

  // The bottom right handle: edges follow the mouse onto the grid.
  const QRect r = designer_->ControlRect(*edit);
  Drag(r.bottomRight(), r.bottomRight() + QPoint(17, 9));
  EXPECT_EQ(Bounds(*edit), QRect(56, 48, 136, 28));
  // The top left one moves the left and top edges and keeps the others.
  const QRect r2 = designer_->ControlRect(*edit);
  Drag(r2.topLeft(), r2.topLeft() + QPoint(-9, 7));
  EXPECT_EQ(Bounds(*edit), QRect(48, 56, 144, 20));
}

// A click arms a drag that only a movement with the button held may start;
// the mouse moving on without a button carries nothing, before and after
// another control is placed.
TEST_F(FormDesignerTest, AClickedControlStaysPutWhenTheMouseMovesOnWithoutAButton) {
  TControl* edit = Insert("TElEdit", At(40, 40));
  ASSERT_NE(edit, nullptr);
  const QRect placed = Bounds(*edit);
  Click(At(44, 44));
  ASSERT_EQ(designer_->Selection(), std::vector<TControl*>{edit});
  for (const QPoint& p : {At(60, 60), At(140, 200), At(10, 300)}) QTest::mouseMove(Overlay(), p);
  EXPECT_EQ(Bounds(*edit), placed);

  TControl* label = Insert("TElLabel", At(200, 200));
  ASSERT_NE(label, nullptr);
  const QRect labelPlaced = Bounds(*label);
  for (const QPoint& p : {At(100, 100), At(20, 20)}) QTest::mouseMove(Overlay(), p);
  EXPECT_EQ(Bounds(*edit), placed);
  EXPECT_EQ(Bounds(*label), labelPlaced);

  // A drag whose release never arrives (a popup took the mouse) ends at
  // the first movement without the button.
  QTest::mousePress(Overlay(), Qt::LeftButton, {}, At(44, 44));
  QTest::mouseMove(Overlay(), At(64, 44));
  const QRect dragged = Bounds(*edit);
  EXPECT_EQ(dragged.topLeft(), placed.topLeft() + QPoint(20, 0));
  for (const QPoint& p : {At(100, 200), At(150, 250)}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(Overlay()->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Overlay(), &move);
  }
  EXPECT_EQ(Bounds(*edit), dragged);
  QTest::mouseRelease(Overlay(), Qt::LeftButton, {}, At(150, 250));
  EXPECT_EQ(Bounds(*edit), dragged);
}

// A button placed with a click shows the whole caption it is given.
TEST_F(FormDesignerTest, AButtonPlacedWithAClickIsWideEnoughForItsCaption) {
  for (const char* cls : {"TElPopupButton", "TElCheckBox"}) {
    TControl* c = Insert(cls, At(20, 20 + 40 * int(inserted_.size())));
    ASSERT_NE(c, nullptr) << cls;
    auto* button = qobject_cast<QAbstractButton*>(controls::qt::WidgetOf(*c));
    ASSERT_NE(button, nullptr) << cls;
    EXPECT_EQ(button->text(), QString::fromStdU16String(c->Name())) << cls;
    EXPECT_GE(c->Width(), button->sizeHint().width()) << cls;
    // Widened for its caption, it ends on the grid; else it keeps its class's width.
    std::unique_ptr<classes::TComponent> plain(classes::GetClass(cls)->Create(nullptr));
    if (c->Width() != static_cast<TControl&>(*plain).Width()) EXPECT_EQ(c->Width() % FormDesigner::kGridSize, 0) << cls;
  }
}

TEST_F(FormDesignerTest, RenamesOnlyToFreeIdentifiersTheHandlersAccept) {
  TControl* edit = Insert("TElEdit", At(40, 40));
  TControl* other = Insert("TElEdit", At(40, 120));
  ASSERT_TRUE(edit && other);
  QStringList asked;
  QObject::connect(designer_.get(), &FormDesigner::ValidateName,
                   [&](TControl*, const QString& oldName, const QString& newName, bool& accept) {
                     asked << oldName + ">" + newName;
                     if (newName == "edRefused") accept = false;
                   });
  struct Case {
    const char* name;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {"edName", true, ""},
      {"1abc", false, "'1abc' is not a valid component name"},
      {"", false, "'' is not a valid component name"},
      {"ed name", false, "'ed name' is not a valid component name"},
      {"ELEDIT2", false, "A component named ELEDIT2 already exists"},
      {"WorkPanel", false, "A component named WorkPanel already exists"},
      {"edRefused", false, "The name edRefused was refused"},
      {"a23456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678"
       "9012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
       "89012345678901234567890123456789012345678",
       false, "The name a2345678901234567890123456789012... is longer than 255 characters"},
      {"EDNAME", true, ""},
  };
  for (const Case& c : cases) {
    QString error;
    const std::u16string before = edit->Name();
    EXPECT_EQ(designer_->RenameControl(edit, c.name, &error), c.ok) << c.name;
    EXPECT_EQ(error.toStdString(), c.error) << c.name;
    if (c.ok) {
      EXPECT_EQ(QString::fromStdU16String(edit->Name()), c.name);
    } else {
      EXPECT_EQ(edit->Name(), before) << c.name;
    }
  }
  EXPECT_EQ(asked, (QStringList{"ElEdit1>edName", "edName>edRefused", "edName>EDNAME"}));
}

TEST_F(FormDesignerTest, CutAndPasteKeepEverythingCopyGivesFreeNamesAndAnOffset) {
  TControl* panel = Insert("TPanel", At(100, 100));
  ASSERT_NE(panel, nullptr);
  panel->SetBounds(100, 100, 200, 150);
  auto* edit = static_cast<controls::TElEdit*>(Insert("TElEdit", At(120, 120)));
  ASSERT_NE(edit, nullptr);
  edit->SetReadOnly(true);
  edit->SetText(u"kept text");
  edit->SetAlignment(controls::taCenter);
  const classes::TFormComponent before = classes::WriteComponent(*root_);

  std::vector<TControl*> pasted;
  QObject::connect(designer_.get(), &FormDesigner::ControlsPasted,
                   [&](const std::vector<TControl*>& controls) { pasted = controls; });
  designer_->Select(panel);
  designer_->Cut();
  EXPECT_EQ(deleted_, (QStringList{"Panel1", "ElEdit1"}));
  EXPECT_EQ(root_->ComponentCount(), 0);
  EXPECT_TRUE(designer_->Selection().empty());
  ASSERT_TRUE(designer_->CanPaste());

  designer_->Paste();
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(pasted[0]->Name(), u"Panel1");
  EXPECT_EQ(pasted[1]->Name(), u"ElEdit1");
  EXPECT_EQ(pasted[1]->Parent(), pasted[0]);
  EXPECT_EQ(designer_->Selection(), std::vector<TControl*>{pasted[0]});
  EXPECT_EQ(classes::WriteComponent(*root_), before);

  // A copy beside its original: new names, set off by two grid steps.
  designer_->Copy();
  designer_->ClearSelection();
  designer_->Paste();
  ASSERT_EQ(pasted.size(), 2u);
  EXPECT_EQ(pasted[0]->Name(), u"Panel2");
  EXPECT_EQ(pasted[1]->Name(), u"ElEdit2");
  EXPECT_EQ(pasted[0]->Left(), 108);
  EXPECT_EQ(pasted[0]->Top(), 108);
  EXPECT_EQ(pasted[1]->Left(), 20);  // inside its panel, where it was
  EXPECT_EQ(pasted[1]->Text(), u"kept text");
  EXPECT_TRUE(static_cast<controls::TElEdit*>(pasted[1])->ReadOnly());
  EXPECT_EQ(root_->ComponentCount(), 4);
}

TEST_F(FormDesignerTest, DamagedClipboardDataIsRefusedAndCreatesNothing) {
  Insert("TElEdit", At(40, 40));
  const std::string good = [&] {
    classes::TFormComponent holder;
    holder.ClassName = "TPanel";
    classes::TFormComponent rec;
    rec.ClassName = "TElEdit";
    rec.Name = "x";
    holder.Children.push_back(rec);
    return classes::WriteFormStream(holder);
  }();
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() - 3)},
      {"not a stream", "hello"},
      {"unknown class", [&] {
         std::string s = good;
         s.replace(s.find("TElEdit"), 7, "TNoSuch");
         return s;
       }()},
  };
  for (const Case& c : cases) {
    errors_.clear();
    auto* data = new QMimeData;
    data->setData(FormDesigner::ClipboardFormat(), QByteArray::fromStdString(c.bytes));
    QGuiApplication::clipboard()->setMimeData(data);
    designer_->Paste();
    EXPECT_EQ(errors_.size(), 1) << c.what;
    EXPECT_EQ(root_->ComponentCount(), 1) << c.what;
  }
}

TEST_F(FormDesignerTest, DeleteFiresBeforeDeleteForEveryControlThatGoes) {
  TControl* panel = Insert("TPanel", At(100, 100));
  panel->SetBounds(100, 100, 200, 150);
  TControl* inner = Insert("TElEdit", At(120, 120));
  TControl* outside = Insert("TElEdit", At(20, 20));
  ASSERT_TRUE(panel && inner && outside);
  designer_->SetSelection({inner, panel});
  designer_->DeleteSelection();
  EXPECT_EQ(deleted_, (QStringList{"Panel1", "ElEdit1"}));
  ASSERT_EQ(root_->ComponentCount(), 1);
  EXPECT_EQ(root_->Components(0), outside);
  EXPECT_EQ(root_->ControlCount(), 1);
}

TEST_F(FormDesignerTest, AFreedControlLeavesTheSelection) {
  TControl* edit = Insert("TElEdit", At(40, 40));
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(designer_->Selection().size(), 1u);
  delete edit;
  EXPECT_TRUE(designer_->Selection().empty());
  root_.reset();
  EXPECT_EQ(designer_->Surface(), nullptr);
  EXPECT_EQ(designer_->ControlAt(QPoint(50, 50)), nullptr);
}

TEST(PaletteTest, OneButtonDownAtATimeAndASecondClickReleases) {
  ASSERT_NE(qApp, nullptr);
  Palette palette;
  palette.show();
  ASSERT_EQ(palette.Classes().size(), 11);
  QStringList chosen;
  QObject::connect(&palette, &Palette::ChosenClassChanged, [&](const QString& c) { chosen << c; });
  for (const QString& cls : palette.Classes()) {
    ASSERT_NE(palette.Button(cls), nullptr) << cls.toStdString();
    EXPECT_EQ(palette.Button(cls)->toolTip(), cls);
    EXPECT_FALSE(palette.Button(cls)->icon().isNull());
  }
  QTest::mouseClick(palette.Button("TElEdit"), Qt::LeftButton);
  EXPECT_EQ(palette.ChosenClass(), "TElEdit");
  QTest::mouseClick(palette.Button("TPanel"), Qt::LeftButton);
  EXPECT_EQ(palette.ChosenClass(), "TPanel");
  EXPECT_FALSE(palette.Button("TElEdit")->isChecked());
  QTest::mouseClick(palette.Button("TPanel"), Qt::LeftButton);
  EXPECT_EQ(palette.ChosenClass(), "");
  QTest::mouseClick(palette.Button("TElMemo"), Qt::LeftButton);
  palette.Release();
  EXPECT_EQ(palette.ChosenClass(), "");
  EXPECT_FALSE(palette.Button("TElMemo")->isChecked());
  EXPECT_EQ(chosen, (QStringList{"TElEdit", "TPanel", "", "TElMemo", ""}));
}

// The grid of a container shows only where the container does: not
// beyond the work panel and not over a control inserted later on top of
// it; the handles of a control that reaches beyond the panel stand on the
// panel's edge, where the mouse can take them.
TEST_F(FormDesignerTest, GridAndHandlesStayWhereTheContainerShows) {
  const QColor dot(0x50, 0x50, 0x50);
  TControl* under = Insert("TPanel", At(40, 40));
  ASSERT_NE(under, nullptr);
  TControl* over = Insert("TElPageControl", At(80, 60));
  ASSERT_NE(over, nullptr);
  TControl* wide = Insert("TPanel", At(360, 280));
  ASSERT_NE(wide, nullptr);
  const QRect panel = designer_->ControlRect(*root_);
  const QRect wideRect = designer_->ControlRect(*wide);
  ASSERT_GT(wideRect.right(), panel.right());
  QApplication::processEvents();
  const QImage shot = designer_->grab().toImage();
  auto dotsIn = [&](const QRect& r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (shot.rect().contains(x, y) && QColor(shot.pixel(x, y)) == dot) ++n;
    return n;
  };
  // Inside the wide panel's visible part the grid is there, beyond it not.
  EXPECT_GT(dotsIn(wideRect & panel.adjusted(0, 0, -8, 0)), 0);
  EXPECT_EQ(dotsIn(QRect(panel.right() + 2, wideRect.top() + 4, wideRect.right() - panel.right(), wideRect.height() - 8)), 0);
  // Where the page control covers the first panel, none of its dots.
  const QRect covered = designer_->ControlRect(*over) & designer_->ControlRect(*under);
  ASSERT_FALSE(covered.isEmpty());
  EXPECT_EQ(dotsIn(covered.adjusted(2, 2, -2, -2)), 0);

  // The right-hand handle on the panel's edge narrows the control.
  ASSERT_EQ(designer_->Selection(), std::vector<TControl*>{wide});
  const int width = wide->Width();
  const QPoint handle(panel.right() - 1, wideRect.center().y());
  Drag(handle, handle - QPoint(40, 0));
  // 40 pixels less, on the grid.
  EXPECT_NEAR(wide->Width(), width - 40, FormDesigner::kGridSize);
  EXPECT_EQ(wide->Left(), 360);
}

}  // namespace
