// The peers of the pack's page control and its tab sheets.
#include "controls/qt/QtPeer.h"

#include "controls/ElPgCtl.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

namespace controls::qt {

namespace {

// A tab widget that lets its owner paint the tab row before the tab bar, a
// child, draws the tabs over it.
class RowPaintedTabs : public QTabWidget {
 public:
  std::function<void(QPainter&, const QRect& row)> paintRow;

  QRect Row() const {
    QRect bar = tabBar()->geometry();
    switch (tabPosition()) {
      case QTabWidget::South: return QRect(0, bar.top(), width(), bar.height());
      case QTabWidget::West: return QRect(bar.left(), 0, bar.width(), height());
      case QTabWidget::East: return QRect(bar.left(), 0, bar.width(), height());
      default: return QRect(0, bar.top(), width(), bar.height());
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTabWidget::paintEvent(event);
    if (paintRow && tabBar()->isVisible()) {
      QPainter painter(this);
      paintRow(painter, Row());
    }
  }
};

class PageControlPeer final : public WidgetPeer {
 public:
  explicit PageControlPeer(TElPageControl& pages) : WidgetPeer(pages, new RowPaintedTabs), pages_(pages) {
    // A script's OnDrawTabsBackground paints the row; without a handler
    // the style's own look stays.
    static_cast<RowPaintedTabs*>(Tabs())->paintRow = [this](QPainter& painter, const QRect& row) {
      if (!pages_.OnDrawTabsBackground.Assigned()) return;
      std::shared_ptr<bool> alive = alive_;
      CallFromQt([&] { pages_.PaintTabsBackground(row.width(), row.height()); });  // the handler may free the control
      if (*alive) painter.drawImage(row.topLeft(), ToQImage(*pages_.TabsBackground()));
    };
    QObject::connect(Tabs(), &QTabWidget::currentChanged, Tabs(), [this](int tab) {
      QWidget* page = Tabs()->widget(tab);
      for (int i = 0; i < pages_.PageCount(); ++i) {
        if (WidgetOf(*pages_.Pages(i)) == page) {
          CallFromQt([&] { pages_.UserSelectPage(i); });  // OnChange may free the control: nothing after it
          return;
        }
      }
    });
  }
  // The widget outlives the peer until the event loop deletes it.
  ~PageControlPeer() override {
    if (auto* tabs = static_cast<RowPaintedTabs*>(Widget())) tabs->paintRow = nullptr;
  }

 protected:
  void Update(TControlChange what) override {
    WidgetPeer::Update(what);
    if (what == TControlChange::Items) Rebuild();
  }
  void ShowState() override {
    if (TElTabSheet* active = pages_.ActivePage()) {
      if (QWidget* page = WidgetOf(*active); page != nullptr && Tabs()->indexOf(page) >= 0) {
        Tabs()->setCurrentWidget(page);
      }
    }
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    static constexpr QTabWidget::TabPosition positions[] = {QTabWidget::North, QTabWidget::South, QTabWidget::East,
                                                            QTabWidget::West};
    Tabs()->setTabPosition(positions[pages_.TabPosition()]);
    Tabs()->tabBar()->setVisible(pages_.ShowTabs());
  }

 private:
  void Rebuild() {
    QSignalBlocker blocker(Tabs());
    while (Tabs()->count() > 0) Tabs()->removeTab(0);
    for (int i = 0; i < pages_.PageCount(); ++i) {
      TElTabSheet* sheet = pages_.Pages(i);
      QWidget* page = WidgetOf(*sheet);
      if (page == nullptr || !sheet->TabVisible()) continue;
      int tab = Tabs()->addTab(page, LabelText(sheet->Caption()));
      Tabs()->setTabEnabled(tab, sheet->TabEnabled());
    }
    ShowState();
  }
  QTabWidget* Tabs() const { return static_cast<QTabWidget*>(Widget()); }
  TElPageControl& pages_;
};

// A sheet's widget is a page of its page control's tab widget, which places
// it; the sheet's own bounds are not used.
class TabSheetPeer final : public WidgetPeer {
 public:
  explicit TabSheetPeer(TElTabSheet& sheet) : WidgetPeer(sheet, new QWidget), sheet_(sheet) {}

  void Attached() override {
    Changed(TControlChange::Appearance);
    Changed(TControlChange::Enabled);
    RefreshTabs();
  }

 protected:
  void Update(TControlChange what) override {
    switch (what) {
      case TControlChange::Bounds:
      case TControlChange::Visible: break;
      case TControlChange::Caption:
      case TControlChange::State: RefreshTabs(); break;
      default: WidgetPeer::Update(what);
    }
  }

 private:
  void RefreshTabs() {
    if (TElPageControl* pages = sheet_.PageControl(); pages != nullptr && pages->Peer() != nullptr) {
      pages->Peer()->Changed(TControlChange::Items);
    }
  }
  TElTabSheet& sheet_;
};

}  // namespace

void AddPagePeers(PeerTable& table) {
  table.Add<TElPageControl>([](TElPageControl& c) { return std::make_unique<PageControlPeer>(c); });
  table.Add<TElTabSheet>([](TElTabSheet& c) { return std::make_unique<TabSheetPeer>(c); });
}

}  // namespace controls::qt
