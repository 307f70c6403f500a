// The peers of list boxes, scroll bars and headers.
#include "controls/qt/QtPeer.h"

#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QStandardItemModel>

namespace controls::qt {

namespace {

class ListBoxPeer final : public WidgetPeer {
 public:
  explicit ListBoxPeer(TCustomListBox& list) : WidgetPeer(list, new QListWidget), list_(list) {
    // The selection signal fires on each change; a single-select list reports only the current
    // row, while a multi-select list reports a mark for every row plus the current row.
    QObject::connect(List(), &QListWidget::itemSelectionChanged, List(), [this] {
      CallFromQt([this] {
        if (!list_.MultiSelect()) {
          list_.UserSelect(List()->currentRow());
          return;
        }
        // There is one mark per row of the widget: with rows 0 and 2 of three selected, marks is
        // {true, false, true}.
        std::vector<bool> marks(size_t(List()->count()), false);
        for (int i = 0; i < List()->count(); ++i) marks[size_t(i)] = List()->item(i)->isSelected();
        list_.UserSetSelection(marks, List()->currentRow());
      });
    });
    QObject::connect(List(), &QListWidget::itemDoubleClicked, List(), [this] { CallFromQt([this] { list_.DblClick(); }); });
  }

 protected:
  // The items are compared as text first, so a list whose strings did not change keeps its rows
  // and is not cleared and refilled.
  void ShowState() override {
    QStringList items;
    for (int i = 0; i < list_.Items()->Count(); ++i) items << Q(rtl::AnsiToWide(list_.Items()->Strings(i)));
    QStringList shown;
    for (int i = 0; i < List()->count(); ++i) shown << List()->item(i)->text();
    if (shown != items) {
      List()->clear();
      List()->addItems(items);
    }
    // MultiSelect off gives a single selection. With MultiSelect on, ExtendedSelect picks shift
    // and control ranges; without it, each click toggles its row.
    List()->setSelectionMode(!list_.MultiSelect()      ? QAbstractItemView::SingleSelection
                             : list_.ExtendedSelect() ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::MultiSelection);
    // Changed blocks the widget's signals around Update, so these setSelected calls do not echo
    // back through itemSelectionChanged into UserSetSelection.
    for (int i = 0; i < List()->count(); ++i) List()->item(i)->setSelected(list_.Selected(i));
    // NoUpdate moves the current row without disturbing the selection set from Selected just
    // above.
    if (list_.ItemIndex() >= 0) List()->setCurrentRow(list_.ItemIndex(), QItemSelectionModel::NoUpdate);
    // A TopIndex outside the rows is ignored: TopIndex 5 in a list of 3 rows scrolls nothing.
    if (list_.TopIndex() > 0 && list_.TopIndex() < List()->count()) {
      List()->scrollToItem(List()->item(list_.TopIndex()), QAbstractItemView::PositionAtTop);
    }
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    List()->setFrameShape(list_.BorderStyle() != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
    // Columns: the items run down and wrap into the next column.
    List()->setFlow(QListView::TopToBottom);
    // With Columns 0 there is no wrapping, so the items stay in one scrolling column.
    List()->setWrapping(list_.Columns() > 0);
  }

 private:
  QListWidget* List() const { return static_cast<QListWidget*>(Widget()); }
  TCustomListBox& list_;
};

class ScrollBarPeer final : public WidgetPeer {
 public:
  explicit ScrollBarPeer(TScrollBar& bar) : WidgetPeer(bar, new QScrollBar), bar_(bar) {
    // Actions the switch does not name are reported as scPosition.
    QObject::connect(Bar(), &QScrollBar::actionTriggered, Bar(), [this](int action) {
      TScrollCode code = scPosition;
      switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
        case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
        case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
        case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
        case QAbstractSlider::SliderToMinimum: code = scTop; break;
        case QAbstractSlider::SliderToMaximum: code = scBottom; break;
        case QAbstractSlider::SliderMove: code = scTrack; break;
        default: break;
      }
      // The slider has already moved to where the action takes it.
      int position = Bar()->sliderPosition();
      // ActThenShow lets UserScroll run and then, if the peer still lives, shows State again. The
      // bar then takes whatever Position the control settled on.
      ActThenShow([this, code, position] { bar_.UserScroll(code, position); });
    });
  }

 protected:
  void ShowState() override {
    // The range is set before the value, so Position is clamped against the new Min and Max rather
    // than the old ones.
    Bar()->setRange(bar_.Min(), bar_.Max());
    Bar()->setSingleStep(bar_.SmallChange());
    // The page step is the larger of the two: LargeChange 1 with PageSize 10 gives a page step of
    // 10.
    Bar()->setPageStep(std::max(int(bar_.LargeChange()), bar_.PageSize()));
    Bar()->setValue(bar_.Position());
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    Bar()->setOrientation(bar_.Kind() == sbVertical ? Qt::Vertical : Qt::Horizontal);
  }

 private:
  QScrollBar* Bar() const { return static_cast<QScrollBar*>(Widget()); }
  TScrollBar& bar_;
};

class HeaderPeer final : public WidgetPeer {
 public:
  explicit HeaderPeer(THeader& header)
      : WidgetPeer(header, new QHeaderView(Qt::Horizontal)), header_(header), model_(new QStandardItemModel(View())) {
    View()->setModel(model_);
    View()->setSectionsClickable(false);
    View()->setStretchLastSection(false);
    // Every step of a drag reports the new width with false, and the dragged section is remembered
    // for the release.
    QObject::connect(View(), &QHeaderView::sectionResized, View(), [this](int section, int, int width) {
      pending_ = section;
      CallFromQt([this, section, width] { header_.UserSizeSection(section, width, false); });
    });
    // The release of the mouse ends a sizing: OnSized with the last width.
    View()->viewport()->installEventFilter(&release_);
    // A release with pending_ at -1, such as a plain click, sends nothing. Otherwise the final
    // call reads the section's size as it stands at release.
    release_.onRelease = [this] {
      if (pending_ < 0) return;
      int section = pending_;
      pending_ = -1;
      CallFromQt([this, section] { header_.UserSizeSection(section, View()->sectionSize(section), true); });
    };
  }

 protected:
  void ShowState() override {
    // Fixed keeps the user from dragging section edges.
    View()->setSectionResizeMode(header_.AllowResize() ? QHeaderView::Interactive : QHeaderView::Fixed);
    QStringList titles;
    for (int i = 0; i < header_.Sections()->Count(); ++i) titles << LabelText(rtl::AnsiToWide(header_.Sections()->Strings(i)));
    model_->setColumnCount(int(titles.size()));
    model_->setHorizontalHeaderLabels(titles);
    // resizeSection emits sectionResized, but the signals are blocked during Changed, so these
    // widths are not reported back as user sizing.
    for (int i = 0; i < int(titles.size()); ++i) View()->resizeSection(i, header_.SectionWidth(i));
  }
  void ShowAppearance() override {
    WidgetPeer::ShowAppearance();
    View()->setFrameShape(header_.BorderStyle() != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
  }

 private:
  struct ReleaseFilter : QObject {
    std::function<void()> onRelease;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonRelease && onRelease) onRelease();
      // Returning false lets the view still handle the release itself.
      return false;
    }
  };
  QHeaderView* View() const { return static_cast<QHeaderView*>(Widget()); }
  THeader& header_;
  QStandardItemModel* model_;  // Owned by the view.
  ReleaseFilter release_;
  // -1 while no sizing is waiting for its release.
  int pending_ = -1;
};

}  // namespace

// The lookup walks a control's class lineage, so descendants of these three classes get these
// peers too.
void AddListPeers(PeerTable& table) {
  table.Add<TCustomListBox>([](TCustomListBox& c) { return std::make_unique<ListBoxPeer>(c); });
  table.Add<TScrollBar>([](TScrollBar& c) { return std::make_unique<ScrollBarPeer>(c); });
  table.Add<THeader>([](THeader& c) { return std::make_unique<HeaderPeer>(c); });
}

}  // namespace controls::qt
