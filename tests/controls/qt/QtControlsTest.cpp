// Check: a shown control gets a Qt widget of the right kind that follows
// the control's changes and passes the user's actions back; ShowModal runs
// until a button or the window's close gives a result; the Qt dialog
// service shows the message box it is asked for. Offscreen platform.
#include "controls/qt/QtControls.h"
#include "classes/PropertyValues.h"
#include "controls/qt/QtDialogService.h"

#include "controls/Dialogs.h"
#include "controls/ElButtons.h"
#include "controls/ElCheckCtl.h"
#include "controls/ElCombos.h"
#include "controls/ElGroups.h"
#include "controls/ElPgCtl.h"
#include "controls/ElSpin.h"
#include "controls/ExtCtrls.h"
#include "controls/Forms.h"
#include "controls/StdCtrls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace controls;

namespace {

class QtControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_controls_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  void SetUp() override { qt::InstallQtControls(); }
  void TearDown() override { qt::UninstallQtControls(); }

  template <class T>
  static T* Add(TForm& form, TWinControl* parent, int l, int t, int w, int h) {
    auto* c = new T(&form);
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    return c;
  }
};

// Runs `action` once the event loop runs (inside ShowModal or exec).
void Soon(std::function<void()> action) { QTimer::singleShot(0, qApp, std::move(action)); }

}  // namespace

TEST_F(QtControlsTest, WidgetsAreMadeOnShowAndFollowTheControls) {
  TForm form(nullptr);
  auto* edit = Add<TElEdit>(form, &form, 10, 20, 100, 21);
  auto* label = Add<TElLabel>(form, &form, 10, 50, 80, 13);
  EXPECT_EQ(qt::WidgetOf(*edit), nullptr);  // not shown yet: no widget
  edit->SetText(u"before");
  label->SetCaption(u"&Name:");
  form.Show();

  auto* line = qobject_cast<QLineEdit*>(qt::WidgetOf(*edit));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), "before");
  EXPECT_EQ(line->geometry(), QRect(10, 20, 100, 21));
  EXPECT_EQ(qobject_cast<QLabel*>(qt::WidgetOf(*label))->text(), "Name:");

  edit->SetText(u"after");
  edit->SetBounds(5, 6, 70, 22);
  EXPECT_EQ(line->text(), "after");
  EXPECT_EQ(line->geometry(), QRect(5, 6, 70, 22));

  // Typing reaches the control; a read-only control puts its text back.
  QTest::keyClicks(line, "!");
  EXPECT_EQ(edit->Text(), u"after!");
  edit->SetReadOnly(true);
  line->setReadOnly(false);  // as if the widget let a key through anyway
  QTest::keyClicks(line, "?");
  EXPECT_EQ(edit->Text(), u"after!");
  EXPECT_EQ(line->text(), "after!");

  // A control put into a shown form is shown at once.
  auto* late = Add<TElSpinEdit>(form, &form, 0, 0, 60, 21);
  ASSERT_NE(qobject_cast<QSpinBox*>(qt::WidgetOf(*late)), nullptr);
  late->SetValue(7);
  EXPECT_EQ(qobject_cast<QSpinBox*>(qt::WidgetOf(*late))->value(), 7);
}

TEST_F(QtControlsTest, UserChoicesReachTheControls) {
  TForm form(nullptr);
  auto* check = Add<TElCheckBox>(form, &form, 0, 0, 100, 17);
  auto* combo = Add<TElComboBox>(form, &form, 0, 20, 100, 21);
  combo->Items()->Add(u"red");
  combo->Items()->Add(u"green");
  auto* memo = Add<TElMemo>(form, &form, 0, 50, 100, 60);
  auto* group = Add<TElRadioGroup>(form, &form, 0, 120, 100, 80);
  group->Items()->Add(u"one");
  group->Items()->Add(u"two");
  form.Show();

  auto* box = qobject_cast<QCheckBox*>(qt::WidgetOf(*check));
  ASSERT_NE(box, nullptr);
  box->click();
  EXPECT_TRUE(check->Checked());
  check->ReadOnly = true;
  box->click();
  EXPECT_TRUE(check->Checked());
  EXPECT_TRUE(box->isChecked());

  // The pack's combo drops its list from its button; a pick closes it.
  QWidget* comboFrame = qt::WidgetOf(*combo);
  ASSERT_NE(comboFrame, nullptr);
  auto* drop = comboFrame->findChild<QToolButton*>(QStringLiteral("button"));
  auto* list = comboFrame->findChild<QListWidget*>(QStringLiteral("dropDownList"));
  ASSERT_TRUE(drop && list);
  EXPECT_EQ(list->count(), 2);
  drop->click();
  EXPECT_TRUE(combo->DroppedDown());
  EXPECT_TRUE(list->isVisible());
  Q_EMIT list->itemClicked(list->item(1));
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), u"green");
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(comboFrame->findChild<QLineEdit*>()->text(), "green");
  combo->Items()->Add(u"blue");
  EXPECT_EQ(list->count(), 3);

  memo->SetText(u"a\r\nb");
  auto* text = qobject_cast<QPlainTextEdit*>(qt::WidgetOf(*memo));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText(), "a\nb");
  text->appendPlainText("c");
  EXPECT_EQ(memo->Text(), u"a\r\nb\r\nc");

  auto radios = qt::WidgetOf(*group)->findChildren<QAbstractButton*>();
  ASSERT_EQ(radios.size(), 2);
  radios[1]->click();
  EXPECT_EQ(group->ItemIndex(), 1);
}

TEST_F(QtControlsTest, PageControlShowsVisibleSheetsAsTabs) {
  TForm form(nullptr);
  auto* pages = Add<TElPageControl>(form, &form, 0, 0, 200, 150);
  auto* one = new TElTabSheet(&form);
  one->SetParent(pages);
  one->SetCaption(u"One");
  auto* two = new TElTabSheet(&form);
  two->SetParent(pages);
  two->SetCaption(u"Two");
  auto* hidden = new TElTabSheet(&form);
  hidden->SetParent(pages);
  hidden->SetTabVisible(false);
  auto* inside = Add<TElEdit>(form, two, 3, 4, 50, 21);
  form.Show();

  auto* tabs = qobject_cast<QTabWidget*>(qt::WidgetOf(*pages));
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), "Two");
  EXPECT_EQ(qt::WidgetOf(*inside)->parentWidget(), qt::WidgetOf(*two));
  tabs->setCurrentIndex(1);
  EXPECT_EQ(pages->ActivePage(), two);
  pages->SetActivePage(one);
  EXPECT_EQ(tabs->currentIndex(), 0);
  hidden->SetTabVisible(true);
  EXPECT_EQ(tabs->count(), 3);
}

// The tab row beyond the last tab shows what OnDrawTabsBackground painted
// on the row it was given; without a handler the style's look stays.
TEST_F(QtControlsTest, PageControlShowsTheTabRowItsHandlerPainted) {
  struct RowPainter {
    classes::TRect given;
    void Draw(classes::TObject*, classes::TCanvas* canvas, classes::TRect rect) {
      given = rect;
      canvas->Brush()->SetColor(classes::clLime);
      canvas->FillRect(rect);
    }
  } painter;
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* pages = Add<TElPageControl>(form, &form, 0, 0, 260, 150);
  auto* one = new TElTabSheet(&form);
  one->SetParent(pages);
  one->SetCaption(u"One");
  form.Show();
  auto* tabs = qobject_cast<QTabWidget*>(qt::WidgetOf(*pages));
  ASSERT_NE(tabs, nullptr);
  QRect bar = tabs->tabBar()->geometry();
  QPoint beyond(tabs->width() - 5, bar.center().y());
  ASSERT_GT(beyond.x(), bar.right()) << "the row must reach past the tabs";
  EXPECT_NE(tabs->grab().toImage().pixelColor(beyond), QColor(Qt::green));

  pages->OnDrawTabsBackground = TElDrawTabsBackgroundEvent::Bind<&RowPainter::Draw>(&painter);
  EXPECT_EQ(tabs->grab().toImage().pixelColor(beyond), QColor(Qt::green));
  EXPECT_EQ(painter.given.Right, tabs->width());
  EXPECT_EQ(painter.given.Bottom, bar.height());
}

TEST_F(QtControlsTest, ShowModalEndsWithTheButtonsResultOrTheWindowsClose) {
  struct Case {
    const char* name;
    bool clickOk;
    TModalResult expected;
  };
  for (const Case& c : {Case{"OK clicked", true, mrOk}, Case{"window closed", false, mrCancel}}) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    auto* ok = Add<TButton>(form, &form, 10, 10, 75, 25);
    ok->SetCaption(u"OK");
    ok->SetModalResult(mrOk);
    Soon([&] {
      if (c.clickOk) {
        qobject_cast<QPushButton*>(qt::WidgetOf(*ok))->click();
      } else {
        qt::WidgetOf(form)->close();
      }
    });
    EXPECT_EQ(form.ShowModal(), c.expected);
    EXPECT_FALSE(qt::WidgetOf(form)->isVisible());
    // Nothing stays modal: other windows take the user's input again.
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
  }
}

// A form shown without ShowModal while a modal window is up stands above
// that window and takes the user's clicks; hidden, it lets go of it.
TEST_F(QtControlsTest, AFormShownOverAModalWindowTakesTheUsersClicks) {
  QDialog modal;
  modal.setWindowModality(Qt::ApplicationModal);
  TForm form(nullptr);
  auto* button = Add<TButton>(form, &form, 10, 10, 75, 25);
  button->SetCaption(u"Press");
  struct Counter {
    int clicks = 0;
    void Click(classes::TObject*) { ++clicks; }
  } counter;
  button->OnClick = TNotifyEvent::Bind<&Counter::Click>(&counter);
  QWindow* above = nullptr;
  QWindow* afterHide = nullptr;
  Soon([&] {
    form.Show();
    QWidget* window = qt::WidgetOf(form);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    // Through the window, as the platform hands a click in, so a block
    // would stop it.
    QWidget* pressed = qt::WidgetOf(*button);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      pressed->mapTo(window, pressed->rect().center()));
    above = window->windowHandle()->transientParent();
    form.Hide();
    afterHide = window->windowHandle()->transientParent();
    modal.accept();
  });
  modal.exec();
  EXPECT_EQ(counter.clicks, 1);
  EXPECT_EQ(above, modal.windowHandle());
  EXPECT_EQ(afterHide, nullptr);
}

TEST_F(QtControlsTest, MessageBoxShowsTheCaptionsItWasGiven) {
  QString title;
  QString text;
  QStringList captions;
  Soon([&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    for (QAbstractButton* b : box->buttons()) captions << b->text();
    box->buttons().front()->click();
  });
  TModalResult result = ShowHtmlMessageBox(u"Product", u"<b>Failed</b>", mtError, nullptr);
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(title, "Product");
  EXPECT_EQ(text, "<b>Failed</b>");
  EXPECT_EQ(captions, QStringList{"&OK"});

  Soon([] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == "&No") b->click();
    }
  });
  EXPECT_EQ(MessageDlg("Go on?", mtConfirmation, {mbYes, mbNo, mbCancel}, 0), mrNo);
}

TEST_F(QtControlsTest, AFormFreedFromItsButtonsClickLeavesNoDanglingWidget) {
  auto* form = new TForm(nullptr);
  auto* button = Add<TButton>(*form, form, 0, 0, 75, 25);
  struct Freer {
    TForm* form;
    void Click(classes::TObject*) { delete form; }
  } freer{form};
  button->OnClick = TNotifyEvent::Bind<&Freer::Click>(&freer);
  form->Show();
  QPointer<QWidget> window = qt::WidgetOf(*form);
  qobject_cast<QPushButton*>(qt::WidgetOf(*button))->click();
  ASSERT_FALSE(window.isNull());  // still there until the event loop runs
  EXPECT_FALSE(window->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

TEST_F(QtControlsTest, ZOrderAndFocusReachTheWidgets) {
  TForm form(nullptr);
  auto* first = Add<TButton>(form, &form, 0, 0, 80, 25);
  auto* second = Add<TButton>(form, &form, 20, 10, 80, 25);
  auto* edit = Add<TEdit>(form, &form, 0, 40, 80, 21);
  form.Show();
  QWidget* window = qt::WidgetOf(form);
  ASSERT_NE(window, nullptr);
  // The later sibling in QObject::children is drawn on top.
  auto stackIndex = [&](const TControl& c) { return window->children().indexOf(qt::WidgetOf(c)); };
  first->BringToFront();
  EXPECT_GT(stackIndex(*first), stackIndex(*second));
  first->SendToBack();
  EXPECT_LT(stackIndex(*first), stackIndex(*second));

  window->activateWindow();
  QApplication::setActiveWindow(window);
  edit->SetFocus();
  EXPECT_TRUE(qt::WidgetOf(*edit)->hasFocus());
  EXPECT_TRUE(edit->Focused());
  EXPECT_FALSE(second->Focused());
}

// A user resizing the shown window resizes the form: its aligned panels
// fill the new size, a button anchored right and bottom keeps its distance
// to those edges, and the widgets follow; the form's minimum size is the
// window's too.
TEST_F(QtControlsTest, ResizingTheShownFormLaysItsWidgetsOutAgain) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 300);
  form.SetConstraints({300, 200, 0, 0});
  auto* bottom = new TPanel(&form);
  bottom->SetBevelOuter(bvNone);
  bottom->SetAlign(alBottom);
  bottom->SetHeight(50);
  bottom->SetParent(&form);
  auto* ok = Add<TButton>(form, bottom, 310, 15, 75, 25);
  ok->SetAnchors({akRight, akBottom});
  auto* work = new TPanel(&form);
  work->SetAlign(alClient);
  work->SetParent(&form);
  auto* edit = Add<TElEdit>(form, work, 10, 10, 380, 21);
  edit->SetAnchors({akLeft, akTop, akRight});
  form.Show();
  QWidget* window = qt::WidgetOf(form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->minimumSize(), QSize(300, 200));

  struct Step {
    QSize asked, got;  // what the user drags to, what the window becomes
  } steps[] = {{{600, 450}, {600, 450}}, {{100, 100}, {300, 200}}, {{400, 300}, {400, 300}}};
  for (const Step& s : steps) {
    window->resize(s.asked);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), s.got);
    int w = s.got.width(), h = s.got.height();
    EXPECT_EQ(form.Width(), w);
    EXPECT_EQ(form.Height(), h);
    EXPECT_EQ(qt::WidgetOf(*bottom)->geometry(), QRect(0, h - 50, w, 50));
    EXPECT_EQ(qt::WidgetOf(*work)->geometry(), QRect(0, 0, w, h - 50));
    EXPECT_EQ(qt::WidgetOf(*ok)->geometry(), QRect(w - 90, 15, 75, 25));
    EXPECT_EQ(qt::WidgetOf(*edit)->geometry(), QRect(10, 10, w - 20, 21));
  }
}

namespace {

// Native handlers for the tests below.
struct Handlers {
  std::vector<std::string> log;
  void Clicked(classes::TObject*) { log.push_back("click"); }
  void AltClicked(classes::TObject*) { log.push_back("alt"); }
  void Raise(classes::TObject*) { throw rtl::Exception("handler failed"); }
  void Paint(classes::TObject* sender) {
    log.push_back("paint");
    auto* box = static_cast<TPaintBox*>(sender);
    box->Canvas()->Brush()->SetColor(classes::clBlue);
    box->Canvas()->FillRect({0, 0, box->Width(), box->Height()});
  }
};

QColor CentreOf(QWidget* widget) {
  QImage image = widget->grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

}  // namespace

TEST_F(QtControlsTest, ListsBarsAndHeadersPassTheUsersActionsBack) {
  TForm form(nullptr);
  auto* list = Add<TListBox>(form, &form, 0, 0, 100, 80);
  list->Items()->SetText("a\r\nb\r\nc");
  auto* bar = Add<TScrollBar>(form, &form, 0, 90, 120, 16);
  bar->SetParams(10, 0, 20);
  auto* header = Add<THeader>(form, &form, 0, 110, 200, 20);
  header->Sections()->SetText("Name\r\nSize");
  header->SetSectionWidth(0, 80);
  Handlers h;
  list->OnClick = classes::TNotifyEvent::Bind<&Handlers::Clicked>(&h);
  form.Show();

  auto* qlist = qobject_cast<QListWidget*>(qt::WidgetOf(*list));
  ASSERT_NE(qlist, nullptr);
  EXPECT_EQ(qlist->count(), 3);
  qlist->setCurrentRow(1);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(h.log, std::vector<std::string>{"click"});
  list->SetItemIndex(2);  // a script's choice shows, without OnClick
  EXPECT_TRUE(qlist->item(2)->isSelected());
  EXPECT_EQ(h.log.size(), 1u);

  auto* qbar = qobject_cast<QScrollBar*>(qt::WidgetOf(*bar));
  ASSERT_NE(qbar, nullptr);
  EXPECT_EQ(qbar->maximum(), 20);
  EXPECT_EQ(qbar->value(), 10);
  qbar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(bar->Position(), 11);
  bar->SetKind(sbVertical);
  EXPECT_EQ(qbar->orientation(), Qt::Vertical);

  auto* qheader = qobject_cast<QHeaderView*>(qt::WidgetOf(*header));
  ASSERT_NE(qheader, nullptr);
  EXPECT_EQ(qheader->count(), 2);
  EXPECT_EQ(qheader->model()->headerData(1, Qt::Horizontal).toString(), "Size");
  EXPECT_EQ(qheader->sectionSize(0), 80);
  qheader->resizeSection(1, 66);  // as the user's drag does
  EXPECT_EQ(header->SectionWidth(1), 66);
}

TEST_F(QtControlsTest, PaintedControlsAndNotebookPagesShow) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* shape = Add<TShape>(form, &form, 0, 0, 40, 40);
  shape->Brush()->SetColor(classes::clRed);
  auto* box = Add<TPaintBox>(form, &form, 50, 0, 40, 40);
  auto* image = Add<TImage>(form, &form, 100, 0, 40, 40);
  image->SetStretch(true);
  image->Picture()->Bitmap()->SetSize(4, 4);
  image->Canvas()->Brush()->SetColor(classes::clLime);
  image->Canvas()->FillRect({0, 0, 4, 4});
  auto* book = Add<TNotebook>(form, &form, 150, 0, 100, 100);
  book->Pages()->SetText("One\r\nTwo");
  Handlers h;
  box->OnPaint = classes::TNotifyEvent::Bind<&Handlers::Paint>(&h);
  form.Show();

  EXPECT_EQ(CentreOf(qt::WidgetOf(*shape)), QColor(Qt::red));
  EXPECT_EQ(CentreOf(qt::WidgetOf(*box)), QColor(Qt::blue));
  EXPECT_FALSE(h.log.empty());
  EXPECT_EQ(CentreOf(qt::WidgetOf(*image)), QColor(Qt::green));
  shape->SetShape(stCircle);
  shape->Brush()->SetColor(classes::clYellow);
  EXPECT_EQ(CentreOf(qt::WidgetOf(*shape)), QColor(Qt::yellow));

  std::vector<TPage*> pages = book->PageControls();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(qt::WidgetOf(*pages[0])->isHidden());
  EXPECT_TRUE(qt::WidgetOf(*pages[1])->isHidden());
  book->SetPageIndex(1);
  EXPECT_TRUE(qt::WidgetOf(*pages[0])->isHidden());
  EXPECT_FALSE(qt::WidgetOf(*pages[1])->isHidden());
}

TEST_F(QtControlsTest, ButtonEditShowsItsCaptionsInOrderAndCheckMarksTheirSide) {
  TForm form(nullptr);
  auto* edit = Add<TElButtonEdit>(form, &form, 0, 0, 200, 21);
  edit->SetButtonCaption(u"Go");
  edit->SetAltButtonCaption(u"&Pick");
  edit->AltButtonVisible = true;
  Handlers h;
  edit->OnButtonClick = classes::TNotifyEvent::Bind<&Handlers::Clicked>(&h);
  edit->OnAltButtonClick = classes::TNotifyEvent::Bind<&Handlers::AltClicked>(&h);
  auto* check = Add<TElCheckBox>(form, &form, 0, 30, 100, 17);
  check->SetCheckAlignment(1);
  form.Show();

  QWidget* frame = qt::WidgetOf(*edit);
  ASSERT_NE(frame, nullptr);
  auto* main = frame->findChild<QToolButton*>(QStringLiteral("button"));
  auto* alt = frame->findChild<QToolButton*>(QStringLiteral("altButton"));
  ASSERT_NE(main, nullptr);
  ASSERT_NE(alt, nullptr);
  frame->layout()->activate();
  EXPECT_EQ(main->text(), "Go");
  EXPECT_EQ(alt->text(), "Pick");
  EXPECT_LT(main->x(), alt->x());  // right of the main button by default
  edit->SetAltButtonPosition(0);
  frame->layout()->activate();
  EXPECT_LT(alt->x(), main->x());
  edit->SetButtonCaption(u"");
  EXPECT_TRUE(main->text().isEmpty());
  EXPECT_FALSE(main->icon().isNull());  // the pack's "..."
  alt->click();
  main->click();
  EXPECT_EQ(h.log, (std::vector<std::string>{"alt", "click"}));
  // Typing still reaches the edit inside the frame.
  auto* line = frame->findChild<QLineEdit*>();
  ASSERT_NE(line, nullptr);
  QTest::keyClicks(line, "x");
  EXPECT_EQ(edit->Text(), u"x");

  auto* box = qobject_cast<QCheckBox*>(qt::WidgetOf(*check));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->layoutDirection(), Qt::RightToLeft);
  check->SetCheckAlignment(0);
  EXPECT_EQ(box->layoutDirection(), Qt::LeftToRight);
}

// A handler that raises from a click must not unwind into Qt's event
// dispatch (that ends the process): the application's handler gets it, and
// the control still shows the state the click left.
TEST_F(QtControlsTest, AHandlerThatRaisesIsHandedToTheApplication) {
  TForm form(nullptr);
  auto* button = Add<TButton>(form, &form, 0, 0, 75, 25);
  auto* check = Add<TCheckBox>(form, &form, 0, 30, 100, 17);
  Handlers h;
  button->OnClick = classes::TNotifyEvent::Bind<&Handlers::Raise>(&h);
  check->OnClick = classes::TNotifyEvent::Bind<&Handlers::Raise>(&h);
  std::vector<std::string> reported;
  auto previous = Application().SetExceptionHandler([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
      reported.push_back(e.MessageUtf8());
    }
  });
  form.Show();
  QTest::mouseClick(qobject_cast<QPushButton*>(qt::WidgetOf(*button)), Qt::LeftButton);
  auto* box = qobject_cast<QCheckBox*>(qt::WidgetOf(*check));
  box->click();
  EXPECT_EQ(reported, (std::vector<std::string>{"handler failed", "handler failed"}));
  EXPECT_TRUE(check->Checked());
  EXPECT_TRUE(box->isChecked());
  // Without a handler the text goes to standard error; still nothing leaves.
  Application().SetExceptionHandler(nullptr);
  ::testing::internal::CaptureStderr();
  box->click();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("handler failed"), std::string::npos);
  Application().SetExceptionHandler(std::move(previous));
}

TEST_F(QtControlsTest, SystemColoursTakeTheStylesPaletteAndOthersStayFixed) {
  TForm form(nullptr);
  auto* face = Add<TPanel>(form, &form, 0, 0, 50, 50);
  face->SetColor(classes::clBtnFace);
  auto* red = Add<TPanel>(form, &form, 60, 0, 50, 50);
  red->SetColor(classes::clRed);
  form.Show();
  const QPalette style = QApplication::palette();
  EXPECT_EQ(qt::WidgetOf(*face)->palette().color(QPalette::Window), style.color(QPalette::Window));
  EXPECT_EQ(qt::WidgetOf(*red)->palette().color(QPalette::Window), QColor(255, 0, 0));
  // What scripts read stays the fixed value, whatever the style.
  EXPECT_EQ(classes::ColorToRGB(classes::clBtnFace), 0xC0C0C0);
}

// A user clicking one radio button leaves the other class's checked one
// under the same parent as it was, on screen and in the control.
TEST_F(QtControlsTest, RadioClicksTurnOffOnlyTheirOwnClass) {
  TForm form(nullptr);
  auto* stdA = Add<TRadioButton>(form, &form, 0, 0, 100, 17);
  auto* stdB = Add<TRadioButton>(form, &form, 0, 20, 100, 17);
  auto* el = Add<TElRadioButton>(form, &form, 0, 40, 100, 17);
  el->SetChecked(true);
  stdA->SetChecked(true);
  form.Show();
  auto widget = [](TControl* c) { return qobject_cast<QAbstractButton*>(qt::WidgetOf(*c)); };
  ASSERT_NE(widget(stdB), nullptr);
  widget(stdB)->click();
  EXPECT_TRUE(stdB->Checked());
  EXPECT_FALSE(stdA->Checked());
  EXPECT_FALSE(widget(stdA)->isChecked());
  EXPECT_TRUE(el->Checked());
  EXPECT_TRUE(widget(el)->isChecked());
}

// The children of a panel with a single border sit inside the border on
// screen, as their Left and Top count from the client area.
TEST_F(QtControlsTest, PanelChildrenSitInsideItsBorder) {
  TForm form(nullptr);
  auto* panel = Add<TPanel>(form, &form, 10, 10, 200, 100);
  panel->SetBevelOuter(bvNone);
  auto* edit = Add<TEdit>(form, panel, 0, 0, 50, 21);
  form.Show();
  QWidget* frame = qt::WidgetOf(*panel);
  EXPECT_EQ(qt::WidgetOf(*edit)->mapTo(frame, QPoint(0, 0)), QPoint(0, 0));
  panel->SetBorderStyle(1);  // bsSingle, 3-D: a 2-pixel sunken edge
  EXPECT_EQ(qt::WidgetOf(*edit)->mapTo(frame, QPoint(0, 0)), QPoint(2, 2));
  auto* filler = Add<TPanel>(form, panel, 0, 0, 10, 10);
  filler->SetAlign(alClient);
  EXPECT_EQ(qt::WidgetOf(*filler)->geometry(), QRect(0, 0, 196, 96));
}

// What a paint box's handler leaves unpainted shows the form's face as the
// style draws it, not the fixed grey that ColorToRGB keeps for scripts.
TEST_F(QtControlsTest, PaintBoxBackgroundAgreesWithTheStylesPalette) {
  TForm form(nullptr);
  auto* box = Add<TPaintBox>(form, &form, 0, 0, 40, 40);  // ParentColor: the form's clBtnFace
  struct Corner {
    TColor brush = 0;
    void Paint(classes::TObject* sender) {
      auto* b = static_cast<TPaintBox*>(sender);
      brush = b->Canvas()->Brush()->Color();
      b->Canvas()->Brush()->SetColor(classes::clBlue);
      b->Canvas()->FillRect({0, 0, 10, 10});
    }
  } corner;
  box->OnPaint = classes::TNotifyEvent::Bind<&Corner::Paint>(&corner);
  form.Show();
  QImage shown = qt::WidgetOf(*box)->grab().toImage();
  const QColor face = QApplication::palette().color(QPalette::Window);
  ASSERT_NE(face, QColor(0xC0, 0xC0, 0xC0));  // else the check below shows nothing
  EXPECT_EQ(shown.pixelColor(30, 30), face);
  EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::blue));
  EXPECT_EQ(corner.brush, classes::clBtnFace);  // the handler's brush is the box's Color
  EXPECT_EQ(classes::ColorToRGB(classes::clBtnFace), 0xC0C0C0);
}

// The pack's combo shows its buttons as the button edit does, keeps them in
// step with values set by name (as scripts and the form stream set them),
// and fires the button, drop-down and close-up events.
TEST_F(QtControlsTest, ComboButtonsFollowTheControlAndFireItsEvents) {
  TForm form(nullptr);
  auto* combo = Add<TElComboBox>(form, &form, 0, 0, 200, 21);
  combo->Items()->Add(u"one");
  struct Log {
    std::vector<std::string> events;
    void Button(classes::TObject*) { events.push_back("button"); }
    void Alt(classes::TObject*) { events.push_back("alt"); }
    void DropDown(classes::TObject*) { events.push_back("dropdown"); }
    void CloseUp(classes::TObject*) { events.push_back("closeup"); }
  } log;
  combo->OnButtonClick = classes::TNotifyEvent::Bind<&Log::Button>(&log);
  combo->OnAltButtonClick = classes::TNotifyEvent::Bind<&Log::Alt>(&log);
  combo->OnDropDown = classes::TNotifyEvent::Bind<&Log::DropDown>(&log);
  combo->OnCloseUp = classes::TNotifyEvent::Bind<&Log::CloseUp>(&log);
  form.Show();
  QWidget* frame = qt::WidgetOf(*combo);
  ASSERT_NE(frame, nullptr);
  auto* main = frame->findChild<QToolButton*>(QStringLiteral("button"));
  auto* alt = frame->findChild<QToolButton*>(QStringLiteral("altButton"));
  auto* list = frame->findChild<QListWidget*>(QStringLiteral("dropDownList"));
  ASSERT_TRUE(main && alt && list);
  EXPECT_EQ(main->arrowType(), Qt::DownArrow);
  EXPECT_TRUE(alt->isHidden());

  classes::SetPropValue(*combo, "AltButtonVisible", rtl::Variant(true));
  classes::SetPropValue(*combo, "AltButtonHint", rtl::Variant(u"Pick a file"));
  combo->SetAltButtonCaption(u"&Browse");
  frame->layout()->activate();
  EXPECT_FALSE(alt->isHidden());
  EXPECT_EQ(alt->text(), "Browse");
  EXPECT_EQ(alt->toolTip(), "Pick a file");
  EXPECT_LT(main->x(), alt->x());
  combo->SetAltButtonPosition(0);
  frame->layout()->activate();
  EXPECT_LT(alt->x(), main->x());
  classes::SetPropValue(*combo, "ButtonVisible", rtl::Variant(false));
  EXPECT_TRUE(main->isHidden());
  classes::SetPropValue(*combo, "ButtonVisible", rtl::Variant(true));

  main->click();
  EXPECT_TRUE(list->isVisible());
  list->hide();  // Esc or a click elsewhere
  EXPECT_FALSE(combo->DroppedDown());
  alt->click();
  // A switch button goes down and up with clicks, on screen and in the control.
  classes::SetPropValue(*combo, "AltButtonIsSwitch", rtl::Variant(true));
  alt->click();
  EXPECT_TRUE(combo->AltButtonDown);
  EXPECT_TRUE(alt->isChecked());
  alt->click();
  EXPECT_FALSE(combo->AltButtonDown);
  EXPECT_FALSE(alt->isChecked());
  // A disabled button fires nothing.
  classes::SetPropValue(*combo, "ButtonEnabled", rtl::Variant(false));
  EXPECT_FALSE(main->isEnabled());
  combo->ButtonClick();
  EXPECT_EQ(log.events, (std::vector<std::string>{"button", "dropdown", "closeup", "alt", "alt", "alt"}));
}
