// Check: what the user sets on the design surface is what the surface
// shows, what OK stores and what the test form of "Compile" shows: a
// label's font drawn alike on the surface and on the test form (with a
// picture of both), an AutoSize label fitting its caption, tab sheets
// filling their page control, and TabOrder shown, stored and followed by
// Tab on the test form. Everything is done with the mouse and the keys on
// the offscreen platform.
#include "designer/PatternTypes.h"
#include "designer/ui/FormDesigner.h"
#include "designer/ui/Palette.h"
#include "designer/ui/PatternDesignerForm.h"
#include "designer/ui/PropertyInspector.h"
#include "classes/FormStream.h"
#include "controls/ElPgCtl.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"
#include "controls/qt/QtControls.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <TempDirTest.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace designer;
using namespace designer::ui;
namespace fs = std::filesystem;

namespace {

// The form script the test form needs: Init, and OK's handler.
constexpr const char* kFormScript = "procedure Init;\r\nbegin\r\nend;";
constexpr const char* kRunScript =
    "function RunTest(Rec: TTestRec): TTestResult;\r\nbegin\r\n  Result.Success := True;\r\nend;";

controls::TControl* FindControl(const controls::TWinControl& parent, const std::u16string& name) {
  for (int i = 0; i < parent.ControlCount(); ++i) {
    controls::TControl* c = parent.Controls(i);
    if (c->Name() == name) return c;
    if (auto* w = dynamic_cast<controls::TWinControl*>(c))
      if (controls::TControl* found = FindControl(*w, name)) return found;
  }
  return nullptr;
}

// The dark pixels' box: where the text is drawn.
QRect InkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QColor(image.pixel(x, y)).lightness() < 110) box |= QRect(x, y, 1, 1);
  return box;
}

// A stored property of a control in Form bytes; null when not written.
classes::TFormValue StoredProp(const std::string& form, const std::string& control, const std::string& prop) {
  std::function<const classes::TFormComponent*(const classes::TFormComponent&)> find =
      [&](const classes::TFormComponent& c) -> const classes::TFormComponent* {
    if (c.Name == control) return &c;
    for (const auto& child : c.Children)
      if (const auto* f = find(child)) return f;
    return nullptr;
  };
  const classes::TFormResource res = classes::ReadFormResource(form);
  if (const auto* c = find(res.Root))
    for (const auto& p : c->Props)
      if (p.Name == prop) return p.Value;
  return {};
}

class DesignedFormTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_NE(qApp, nullptr);
    controls::qt::InstallQtControls();
    fs::create_directories(Path("product/Languages"));
    std::ofstream(Path("product/Languages/English.lng")) << "[Info]\nLanguage=English\n";
    set.NewPlugin()->SetName("Tools");
    pattern = set.Plugin(0)->NewPattern();
    pattern->SetName("Test");
    pattern->SetKind(dsRunLevel);
    pattern->SetTypes(TypesToText({{{"Src", "String", rtl::Variant(u"a")}}, {}}));
    pattern->SetFormScript(kFormScript);
    pattern->SetRunScript(kRunScript);
    w = std::make_unique<TfrmMain>();
    w->reportError = [this](const QString& text) { errors.push_back(text.toStdString()); };
    w->showMessage = [this](const QString& text) { errors.push_back(text.toStdString()); };
    w->showFullScript = [this](const QString&, const QString& text, int) { errors.push_back(text.toStdString()); };
    w->SetPatternName("Test");
    w->SetProductDir(Path("product"));
    w->LoadLanguageList();
    w->LoadPattern(*pattern, set);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    Activate();
  }
  void TearDown() override {
    w.reset();
    EXPECT_TRUE(errors.empty()) << errors.front();
    TempDirTest::TearDown();
  }

  void Activate() {
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  QWidget* Overlay() const { return w->Designer()->findChild<QWidget*>("FormDesignerOverlay"); }
  static QPoint At(int x, int y) { return QPoint(kWorkPanelLeft + x, kWorkPanelTop + y); }
  controls::TControl* Place(const QString& cls, QPoint p) {
    QTest::mouseClick(w->ControlPalette()->Button(cls), Qt::LeftButton);
    QTest::mouseClick(Overlay(), Qt::LeftButton, {}, p);
    return w->Designer()->Selection().empty() ? nullptr : w->Designer()->Selection().front();
  }
  void ClickOn(const controls::TControl& c) {
    QTest::mouseClick(Overlay(), Qt::LeftButton, {}, w->Designer()->ControlRect(c).topLeft() + QPoint(3, 3));
  }
  // Types `text` into the inspector's row `path` ("Font.Size") of the
  // selected control: the parent rows opened with the right arrow, a double
  // click on the value, the old text selected and replaced, Enter.
  void TypeProperty(const QString& path, const QString& text) {
    QTreeWidget* grid = w->Inspector()->Grid();
    const QStringList parts = path.split('.');
    for (int i = 1; i <= parts.size(); ++i) {
      QTreeWidgetItem* row = w->Inspector()->Row(parts.mid(0, i).join('.'));
      ASSERT_NE(row, nullptr) << path.toStdString();
      grid->scrollToItem(row);
      const QRect r = grid->visualItemRect(row);
      const QPoint value(grid->header()->sectionPosition(1) + 8, r.center().y());
      if (i < parts.size()) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, value);
        QTest::keyClick(grid, Qt::Key_Right);
        continue;
      }
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, value);
      QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, value);
      // The value's editor, open in the grid, has the keyboard.
      QWidget* editor = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] {
        editor = QApplication::focusWidget();
        return editor != nullptr && grid->viewport()->isAncestorOf(editor);
      })) << path.toStdString();
      if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->setFocus();
        QTest::keyClicks(combo, text);
        QTest::keyClick(combo, Qt::Key_Return);
        continue;
      }
      QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(editor, text);
      QTest::keyClick(editor, Qt::Key_Return);
    }
  }
  QString Shown(const QString& path) const { return w->Inspector()->ValueText(path); }
  void ClickOk() {
    QTest::mouseClick(w->findChild<QPushButton*>("btOk"), Qt::LeftButton);
  }

  // Presses F9 and calls `user` once the test form shows; the user must
  // close it (its OK button). A form that never shows fails the test.
  void CompileWith(const std::function<void(controls::TForm&)>& user) {
    bool called = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      controls::TForm* f = w->Model().TestForm();
      if (called || f == nullptr || !f->Visible()) return;
      QWidget* window = controls::qt::WidgetOf(*f);
      if (window == nullptr || !window->isVisible()) return;
      called = true;
      user(*f);
      if (f->Visible()) TestFormButton(*f, u"btOk");
    });
    timer.start();
    Activate();
    QTest::keyClick(w->Designer(), Qt::Key_F9);
    EXPECT_TRUE(called) << "the test form never showed";
  }
  static void TestFormButton(controls::TForm& f, const char16_t* name) {
    QWidget* b = controls::qt::WidgetOf(*FindControl(f, name));
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
  }

  TDsStruct set;
  TDsNode* pattern = nullptr;
  std::unique_ptr<TfrmMain> w;
  std::vector<std::string> errors;
};

// Font.Size 16 typed in the inspector: the surface draws the label in it,
// and the test form draws the same text at the same size and place, as it
// draws a label left at the default font like the surface does.
TEST_F(DesignedFormTest, ALabelsFontIsDrawnAlikeOnTheSurfaceAndOnTheTestForm) {
  auto* big = Place("TElLabel", At(40, 40));
  ASSERT_NE(big, nullptr);
  TypeProperty("Caption", "Your name:");
  TypeProperty("Font.Size", "16");
  EXPECT_EQ(big->Font()->Height(), -21);
  EXPECT_EQ(Shown("Font.Height"), "-21");
  EXPECT_FALSE(big->ParentFont());
  auto* plain = Place("TElLabel", At(40, 120));
  ASSERT_NE(plain, nullptr);
  TypeProperty("Caption", "Your name:");

  QImage surface[2], testForm[2];
  QRect placeOnSurface[2], placeOnTestForm[2];
  const std::u16string names[2] = {big->Name(), plain->Name()};
  controls::TControl* designed[2] = {big, plain};
  for (int i = 0; i < 2; ++i) {
    QWidget* label = controls::qt::WidgetOf(*designed[i]);
    ASSERT_NE(label, nullptr);
    surface[i] = label->grab().toImage();
    placeOnSurface[i] = QRect(label->mapTo(controls::qt::WidgetOf(w->Model().WorkPanel()), QPoint(0, 0)), label->size());
  }
  CompileWith([&](controls::TForm& form) {
    auto* work = dynamic_cast<controls::TWinControl*>(FindControl(form, u"pnlWork"));
    ASSERT_NE(work, nullptr);
    for (int i = 0; i < 2; ++i) {
      controls::TControl* shown = FindControl(*work, names[i]);
      ASSERT_NE(shown, nullptr);
      QWidget* label = controls::qt::WidgetOf(*shown);
      testForm[i] = label->grab().toImage();
      placeOnTestForm[i] = QRect(label->mapTo(controls::qt::WidgetOf(*work), QPoint(0, 0)), label->size());
    }
  });

  // The picture: the surface's two labels above the test form's.
  QTemporaryDir temp;
  const char* env = std::getenv("CV_SCREENSHOT_DIR");
  const QString dir = env != nullptr ? QString(env) : temp.path();
  QImage shot(600, 240, QImage::Format_RGB32);
  shot.fill(Qt::white);
  {
    QPainter p(&shot);
    for (int i = 0; i < 2; ++i) {
      p.drawImage(10, 10 + 50 * i, surface[i]);
      p.drawImage(10, 130 + 50 * i, testForm[i]);
    }
  }
  ASSERT_TRUE(shot.save(dir + "/label-font-surface-and-test-form.png"));

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(placeOnSurface[i], placeOnTestForm[i]);
    const QRect a = InkBox(surface[i]), b = InkBox(testForm[i]);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a.size(), b.size());
    // The whole caption is inside the label: nothing cut at its right.
    EXPECT_LT(a.right(), surface[i].width() - 1);
  }
  // 16 points against the default 8: about twice as high.
  EXPECT_GE(InkBox(surface[0]).height(), InkBox(surface[1]).height() * 3 / 2);
}

// An AutoSize label takes its caption's size, on screen and in what OK
// stores; a label whose AutoSize is off keeps its size.
TEST_F(DesignedFormTest, AnAutoSizeLabelFitsItsCaptionAndIsStoredSo) {
  auto* fitted = Place("TElLabel", At(40, 40));
  ASSERT_NE(fitted, nullptr);
  TypeProperty("Caption", "Your name:");
  EXPECT_EQ(fitted->Caption(), u"Your name:");
  auto* fixed = Place("TElLabel", At(40, 100));
  ASSERT_NE(fixed, nullptr);
  TypeProperty("AutoSize", "False");
  const int fixedWidth = fixed->Width();
  TypeProperty("Caption", "Your name:");

  auto* label = qobject_cast<QLabel*>(controls::qt::WidgetOf(*fitted));
  ASSERT_NE(label, nullptr);
  const int textWidth = label->fontMetrics().horizontalAdvance("Your name:");
  EXPECT_EQ(fitted->Width(), textWidth);
  EXPECT_EQ(label->width(), textWidth);
  EXPECT_GE(label->width(), label->sizeHint().width());
  EXPECT_EQ(Shown("Width"), QString::number(fixedWidth));
  EXPECT_EQ(fixed->Width(), fixedWidth);

  ClickOk();
  EXPECT_EQ(StoredProp(pattern->Form(), "ElLabel1", "Width").Int, textWidth);
  EXPECT_EQ(StoredProp(pattern->Form(), "ElLabel2", "Width").Int, fixedWidth);
}

// Tab sheets fill their page control less its tabs, follow its size, and
// are stored and shown where they are.
TEST_F(DesignedFormTest, TabSheetsFillTheirPageControl) {
  auto* pages = dynamic_cast<controls::TElPageControl*>(Place("TElPageControl", At(20, 20)));
  ASSERT_NE(pages, nullptr);
  const QPoint middle = w->Designer()->ControlRect(*pages).center();
  QTest::mouseDClick(Overlay(), Qt::LeftButton, {}, middle);
  QTest::mouseClick(Overlay(), Qt::LeftButton, {}, w->Designer()->ControlRect(*pages).topLeft() + QPoint(2, 2));
  QTest::mouseDClick(Overlay(), Qt::LeftButton, {}, w->Designer()->ControlRect(*pages).topLeft() + QPoint(2, 2));
  ASSERT_EQ(pages->PageCount(), 2);
  ClickOn(*pages);
  ASSERT_EQ(w->Inspector()->Object(), pages);
  TypeProperty("Width", "320");
  TypeProperty("Height", "240");

  const classes::TRect area = pages->DisplayRect();
  EXPECT_GT(area.Top, 10);
  EXPECT_EQ(area.Right - area.Left, 320 - 2 * area.Left);
  for (int i = 0; i < 2; ++i) {
    controls::TElTabSheet* sheet = pages->Pages(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(QRect(sheet->Left(), sheet->Top(), sheet->Width(), sheet->Height()),
              QRect(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top));
  }
  // The inspector shows the active sheet's place.
  QTest::mouseClick(Overlay(), Qt::LeftButton, {}, w->Designer()->ControlRect(*pages).center());
  ASSERT_EQ(w->Inspector()->Object(), pages->ActivePage());
  EXPECT_EQ(Shown("Width"), QString::number(area.Right - area.Left));
  EXPECT_EQ(Shown("Top"), QString::number(area.Top));

  ClickOk();
  for (const char* name : {"ElTabSheet1", "ElTabSheet2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(StoredProp(pattern->Form(), name, "Left").Int, area.Left);
    EXPECT_EQ(StoredProp(pattern->Form(), name, "Top").Int, area.Top);
    EXPECT_EQ(StoredProp(pattern->Form(), name, "Width").Int, area.Right - area.Left);
    EXPECT_EQ(StoredProp(pattern->Form(), name, "Height").Int, area.Bottom - area.Top);
  }
}

// TabOrder shows each control's place, a new one typed moves it and the
// others close up; OK stores it and Tab on the test form follows it.
TEST_F(DesignedFormTest, TabOrderIsShownStoredAndFollowedByTab) {
  controls::TControl* edits[3];
  for (int i = 0; i < 3; ++i) {
    edits[i] = Place("TElEdit", At(40, 40 + 40 * i));
    ASSERT_NE(edits[i], nullptr);
    EXPECT_EQ(Shown("TabOrder"), QString::number(i));
  }
  TypeProperty("TabOrder", "0");
  const char* expected[3] = {"1", "2", "0"};
  for (int i = 0; i < 3; ++i) {
    ClickOn(*edits[i]);
    EXPECT_EQ(Shown("TabOrder"), expected[i]) << i;
  }

  std::vector<std::u16string> visited;
  CompileWith([&](controls::TForm& form) {
    QWidget* window = controls::qt::WidgetOf(form);
    // A window name, for window lists and managers, though the form has
    // no caption.
    EXPECT_FALSE(window->windowTitle().isEmpty());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto nameOfFocus = [&]() -> std::u16string {
      QWidget* focus = window->focusWidget();
      for (const char16_t* n : {u"ElEdit1", u"ElEdit2", u"ElEdit3"}) {
        QWidget* e = controls::qt::WidgetOf(*FindControl(form, n));
        if (focus != nullptr && (focus == e || e->isAncestorOf(focus))) return n;
      }
      return u"?";
    };
    QWidget* third = controls::qt::WidgetOf(*FindControl(form, u"ElEdit3"));
    QTest::mouseClick(third->focusProxy() ? third->focusProxy() : third, Qt::LeftButton);
    visited.push_back(nameOfFocus());
    for (int i = 0; i < 2; ++i) {
      QTest::keyClick(window->focusWidget(), Qt::Key_Tab);
      visited.push_back(nameOfFocus());
    }
  });
  EXPECT_EQ(visited, (std::vector<std::u16string>{u"ElEdit3", u"ElEdit1", u"ElEdit2"}));

  Activate();
  ClickOk();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(StoredProp(pattern->Form(), "ElEdit" + std::to_string(i + 1), "TabOrder").Int, std::stoi(expected[i]));
}

}  // namespace
