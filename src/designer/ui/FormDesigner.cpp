// The form design surface: the overlay that paints the grid and the
// handles and turns the mouse into selections, moves, resizes and
// insertions; the editing commands over the form stream.
//
// Division: geometry and model helpers; the watcher; the overlay; the
// surface, its selection, insertion, renaming and arranging; the clipboard.
#include "designer/ui/FormDesigner.h"

#include "classes/ClassesErrors.h"
#include "classes/FormStream.h"
#include "controls/ElGroups.h"
#include "controls/ElPgCtl.h"
#include "controls/ExtCtrls.h"
#include "controls/StdCtrls.h"
#include "controls/qt/QtControls.h"
#include "rtl/SysUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace designer::ui {

using classes::TComponent;
using controls::TControl;
using controls::TElPageControl;
using controls::TElTabSheet;
using controls::TWinControl;

namespace {

constexpr int kGrid = FormDesigner::kGridSize;
constexpr int kHandle = 5;      // side of a grab handle, in pixels
constexpr int kPasteOffset = 2 * kGrid;
constexpr size_t kMaxNameLength = 255;

QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
std::u16string W(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

int FloorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
// The nearest grid line.
int Snap(int v) { return FloorDiv(v + kGrid / 2, kGrid) * kGrid; }
// The grid line reached by moving from `from` by `delta`: at least one line
// further in that direction, so a step never stands still or goes back.
int SnapStep(int from, int delta) {
  if (delta == 0) return from;
  int to = from + delta;
  if (delta > 0) {
    int line = FloorDiv(to, kGrid) * kGrid;
    return line > from ? line : line + kGrid;
  }
  int line = -FloorDiv(-to, kGrid) * kGrid;
  return line < from ? line : line - kGrid;
}

template <class T>
bool Is(const TControl& c) {
  return c.InheritsFrom(T::StaticClassInfo());
}

// Controls that take other controls: panels (not the item groups, whose
// inner buttons are their own), group boxes and tab sheets. A page control
// takes them on its active page.
bool TakesControls(const TControl& c) {
  if (Is<TElTabSheet>(c) || Is<controls::TGroupBox>(c)) return true;
  return Is<controls::TCustomPanel>(c) && !Is<controls::TElCheckItemGroup>(c);
}

// A tab sheet's place is the page control's to choose.
bool Placeable(const TControl& c) { return !Is<TElTabSheet>(c); }

// The control that takes what is dropped on `c`.
TWinControl* DropTarget(TControl* c, TWinControl* root) {
  for (; c != nullptr && c != root; c = c->Parent()) {
    if (auto* pages = dynamic_cast<TElPageControl*>(c)) {
      if (pages->ActivePage() != nullptr) return pages->ActivePage();
      continue;
    }
    if (TakesControls(*c)) return static_cast<TWinControl*>(c);
  }
  return root;
}

// The page control a tab sheet dropped on `c` belongs to: `c` itself, the
// one whose sheet `c` is or lies on; nullptr when there is none.
TElPageControl* PageControlFor(TControl* c) {
  for (; c != nullptr; c = c->Parent()) {
    if (auto* pages = dynamic_cast<TElPageControl*>(c)) return pages;
    if (auto* sheet = dynamic_cast<TElTabSheet*>(c); sheet != nullptr && sheet->PageControl() != nullptr) {
      return sheet->PageControl();
    }
  }
  return nullptr;
}

// A sheet outside a page control has nowhere to be shown.
constexpr std::string_view kSheetOutsidePages = "A tab sheet can only be placed on a page control";

bool Inside(const TControl* c, const TControl* ancestor) {
  for (const TControl* p = c != nullptr ? c->Parent() : nullptr; p != nullptr; p = p->Parent()) {
    if (p == ancestor) return true;
  }
  return false;
}

std::string Upper(const std::u16string& name) { return rtl::AsciiUpperCase(rtl::Utf16ToUtf8(name)); }

// The upper-cased names of the components a surface holds, and the root's.
std::unordered_set<std::string> TakenNames(const TWinControl& root) {
  std::unordered_set<std::string> names;
  names.insert(Upper(root.Name()));
  for (int i = 0; i < root.ComponentCount(); ++i) names.insert(Upper(root.Components(i)->Name()));
  return names;
}

QString FreeNameIn(const QString& className, std::unordered_set<std::string>& taken) {
  QString base = className.startsWith(u'T') || className.startsWith(u't') ? className.mid(1) : className;
  if (base.isEmpty()) base = QStringLiteral("Component");
  for (int n = 1;; ++n) {
    QString name = base + QString::number(n);
    if (taken.insert(rtl::AsciiUpperCase(name.toStdString())).second) return name;
  }
}

// Every control inside `c` that the surface owns, depth first, parents
// before their children.
void CollectDesigned(TControl* c, const TComponent* root, std::vector<TControl*>& out) {
  if (c->Owner() != root) return;
  out.push_back(c);
  if (auto* w = dynamic_cast<TWinControl*>(c)) {
    for (int i = 0; i < w->ControlCount(); ++i) CollectDesigned(w->Controls(i), root, out);
  }
}

void IndexRecords(const classes::TFormComponent& rec, std::unordered_map<std::string, const classes::TFormComponent*>& out) {
  if (!rec.Name.empty()) out.emplace(rtl::AsciiUpperCase(rec.Name), &rec);
  for (const auto& child : rec.Children) IndexRecords(child, out);
}

void SetIntProp(classes::TFormComponent& rec, const char* name, int64_t value) {
  for (auto& p : rec.Props) {
    if (rtl::AsciiUpperCase(p.Name) == rtl::AsciiUpperCase(name)) {
      p.Value = classes::TFormValue::Integer(value);
      return;
    }
  }
  rec.Props.push_back({name, classes::TFormValue::Integer(value)});
}

int64_t IntProp(const classes::TFormComponent& rec, const char* name) {
  for (const auto& p : rec.Props) {
    if (rtl::AsciiUpperCase(p.Name) == rtl::AsciiUpperCase(name) && p.Value.IsInteger()) return p.Value.Int;
  }
  return 0;
}

}  // namespace

// ---- the watcher -------------------------------------------------------------------
// Told when the surface panel or a selected control is freed, so the
// surface never holds a dangling pointer.

class FormDesigner::Watcher : public TComponent {
 public:
  explicit Watcher(FormDesigner& designer) : TComponent(nullptr), designer_(designer) {}

 protected:
  void Notification(TComponent* component, classes::TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == classes::opRemove) designer_.Forget(component);
  }

 private:
  FormDesigner& designer_;
};

// ---- the overlay ---------------------------------------------------------------------

class FormDesignerOverlay : public QWidget {
 public:
  explicit FormDesignerOverlay(FormDesigner& designer) : QWidget(&designer), designer_(designer) {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusProxy(&designer);
    setObjectName(QStringLiteral("FormDesignerOverlay"));
  }

  // Whatever the mouse held goes with the controls it held.
  void Abandon() {
    if (mode_ != Mode::None) EndDrag();
  }

  // A control freed while a drag holds it ends the drag.
  void Forget(const TComponent* component) {
    for (const auto& item : dragged_) {
      if (item.control == component) {
        EndDrag();
        return;
      }
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  enum class Mode { None, Pending, Move, Resize, Band, Insert };
  struct Dragged {
    TControl* control;
    QRect bounds;  // Left, Top, Width, Height when the drag began
  };

  void EndDrag() {
    mode_ = Mode::None;
    dragged_.clear();
    insertClass_.clear();
    update();
  }
  // Which handle of the single selected control is at `p`: 0..7 clockwise
  // from the top left corner, -1 for none.
  int HandleAt(const QPoint& p) const;
  // `visible`: what of the container shows (its ancestors' areas less the
  // siblings stacked above it); the dots stay inside it.
  void DrawGrid(QPainter& painter, const TWinControl& container, const QRegion& visible, int depth) const;
  // The part of a control its parents show; where its handles go, so they
  // can be grabbed even when the control reaches beyond its parent.
  QRect VisibleRect(const TControl& c) const;
  void DragTo(const QPoint& p);
  // What a press on the tab bar of a page control does: shows that page.
  void MaybeSwitchPage(TControl* c, const QPoint& p);

  FormDesigner& designer_;
  Mode mode_ = Mode::None;
  QPoint start_;
  QPoint current_;
  int handle_ = -1;
  std::vector<Dragged> dragged_;
  QString insertClass_;
  TWinControl* insertParent_ = nullptr;  // Not owned; only during an insertion drag
  TWinControl* bandParent_ = nullptr;    // Not owned; only during a band drag
};

std::array<QRect, 8> HandleRects(const QRect& r) {
  const int h = kHandle;
  const int xs[3] = {r.left() - h / 2, r.left() + r.width() / 2 - h / 2, r.left() + r.width() - h / 2 - 1};
  const int ys[3] = {r.top() - h / 2, r.top() + r.height() / 2 - h / 2, r.top() + r.height() - h / 2 - 1};
  // Clockwise from the top left: TL, T, TR, R, BR, B, BL, L.
  static constexpr int at[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  std::array<QRect, 8> out;
  for (int i = 0; i < 8; ++i) out[size_t(i)] = QRect(xs[at[i][0]], ys[at[i][1]], h, h);
  return out;
}

void FormDesignerOverlay::DrawGrid(QPainter& painter, const TWinControl& container, const QRegion& visible,
                                   int depth) const {
  if (depth > classes::kMaxFormDepth) return;
  QWidget* w = controls::qt::WidgetOf(container);
  if (w == nullptr || !w->isVisibleTo(&designer_)) return;
  const QRect area = designer_.ControlRect(container);
  const QRegion shown = visible & area;
  if (shown.isEmpty()) return;
  std::vector<QRect> childRects(size_t(container.ControlCount()));
  for (int i = 0; i < container.ControlCount(); ++i) {
    const TControl* c = container.Controls(i);
    if (QWidget* cw = controls::qt::WidgetOf(*c); cw != nullptr && cw->isVisibleTo(&designer_)) {
      childRects[size_t(i)] = designer_.ControlRect(*c);
    }
  }
  if (!Is<TElPageControl>(container)) {
    QRegion free = shown;
    for (const QRect& r : childRects) free -= r;
    // The clip leaves out what the children cover; testing each dot
    // against the region would cost its rectangles once per dot.
    const QRect box = shown.boundingRect();
    QVector<QPoint> dots;
    dots.reserve((box.width() / kGrid + 1) * (box.height() / kGrid + 1));
    for (int y = area.top() + kGrid; y < area.bottom(); y += kGrid) {
      if (y < box.top() || y > box.bottom()) continue;
      for (int x = area.left() + kGrid; x < area.right(); x += kGrid) {
        if (x >= box.left() && x <= box.right()) dots.push_back(QPoint(x, y));
      }
    }
    painter.save();
    painter.setClipRegion(free);
    painter.drawPoints(dots.data(), int(dots.size()));
    painter.restore();
  }
  for (int i = 0; i < container.ControlCount(); ++i) {
    const TControl* c = container.Controls(i);
    if (!(Is<TElPageControl>(*c) || (TakesControls(*c) && Is<TWinControl>(*c)))) continue;
    // Controls later in the list are drawn over this one.
    QRegion childVisible = shown;
    for (int j = i + 1; j < container.ControlCount(); ++j) childVisible -= childRects[size_t(j)];
    DrawGrid(painter, static_cast<const TWinControl&>(*c), childVisible, depth + 1);
  }
}

QRect FormDesignerOverlay::VisibleRect(const TControl& c) const {
  QRect r = designer_.ControlRect(c);
  for (const TControl* p = c.Parent(); p != nullptr; p = p->Parent()) {
    r &= designer_.ControlRect(*p);
    if (p == designer_.Surface()) break;
  }
  return r;
}

void FormDesignerOverlay::paintEvent(QPaintEvent*) {
  TWinControl* root = designer_.Surface();
  if (root == nullptr) return;
  QPainter painter(this);
  painter.setPen(QColor(0x50, 0x50, 0x50));
  DrawGrid(painter, *root, QRegion(designer_.ControlRect(*root)), 0);

  const auto& selection = designer_.Selection();
  const bool single = selection.size() == 1;
  for (const TControl* c : selection) {
    QWidget* w = controls::qt::WidgetOf(*c);
    if (w == nullptr || !w->isVisibleTo(&designer_)) continue;
    QRect r = VisibleRect(*c);
    if (r.isEmpty()) continue;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(single ? QBrush(Qt::black) : QBrush(Qt::gray));
    for (const QRect& h : HandleRects(r)) painter.drawRect(h.adjusted(0, 0, -1, -1));
  }

  if (mode_ == Mode::Band || mode_ == Mode::Insert) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(QRect(start_, current_).normalized());
  }
}

int FormDesignerOverlay::HandleAt(const QPoint& p) const {
  const auto& selection = designer_.Selection();
  if (selection.size() != 1 || !Placeable(*selection.front())) return -1;
  const QRect shown = VisibleRect(*selection.front());
  if (shown.isEmpty()) return -1;
  const auto rects = HandleRects(shown);
  for (int i = 0; i < 8; ++i) {
    if (rects[size_t(i)].adjusted(-1, -1, 1, 1).contains(p)) return i;
  }
  return -1;
}

void FormDesignerOverlay::MaybeSwitchPage(TControl* c, const QPoint& p) {
  auto* pages = dynamic_cast<TElPageControl*>(c);
  auto* tabs = pages != nullptr ? qobject_cast<QTabWidget*>(controls::qt::WidgetOf(*pages)) : nullptr;
  if (tabs == nullptr) return;
  QTabBar* bar = tabs->tabBar();
  int tab = bar->tabAt(bar->mapFrom(&designer_, p));
  if (tab < 0) return;
  QWidget* page = tabs->widget(tab);
  for (int i = 0; i < pages->PageCount(); ++i) {
    if (controls::qt::WidgetOf(*pages->Pages(i)) == page && pages->ActivePage() != pages->Pages(i)) {
      pages->SetActivePage(pages->Pages(i));
      Q_EMIT designer_.Modified();
      return;
    }
  }
}

void FormDesignerOverlay::mousePressEvent(QMouseEvent* event) {
  designer_.setFocus(Qt::MouseFocusReason);
  TWinControl* root = designer_.Surface();
  if (root == nullptr || event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  start_ = current_ = p;
  TControl* hit = designer_.ControlAt(p);
  if (hit == nullptr) return;

  QString cls;
  Q_EMIT designer_.ControlInserting(cls);
  if (!cls.isEmpty()) {
    mode_ = Mode::Insert;
    insertClass_ = cls;
    // The surface decides where in it the control goes (a sheet, say,
    // onto the page control itself).
    insertParent_ = Is<TWinControl>(*hit) ? static_cast<TWinControl*>(hit) : hit->Parent();
    return;
  }

  if (int h = HandleAt(p); h >= 0) {
    mode_ = Mode::Resize;
    handle_ = h;
    TControl* c = designer_.Selection().front();
    dragged_ = {{c, QRect(c->Left(), c->Top(), c->Width(), c->Height())}};
    return;
  }

  MaybeSwitchPage(hit, p);
  const bool toggle = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  if (hit == root) {
    if (!toggle) designer_.ClearSelection();
    mode_ = Mode::Band;
    bandParent_ = root;
    return;
  }
  if (toggle) {
    std::vector<TControl*> selection = designer_.Selection();
    auto it = std::find(selection.begin(), selection.end(), hit);
    if (it != selection.end()) {
      selection.erase(it);
    } else {
      selection.push_back(hit);
    }
    designer_.SetSelection(selection);
    return;
  }
  if (!designer_.IsSelected(hit)) designer_.Select(hit);
  // Only the outermost selected controls move; what is inside them goes
  // with them.
  dragged_.clear();
  for (TControl* c : designer_.Selection()) {
    bool nested = std::any_of(designer_.Selection().begin(), designer_.Selection().end(),
                              [c](const TControl* other) { return other != c && Inside(c, other); });
    if (!nested && Placeable(*c)) dragged_.push_back({c, QRect(c->Left(), c->Top(), c->Width(), c->Height())});
  }
  mode_ = dragged_.empty() ? Mode::None : Mode::Pending;
}

void FormDesignerOverlay::DragTo(const QPoint& p) {
  current_ = p;
  const QPoint d = p - start_;
  // The system's drag distance is more than two grid steps; half a step
  // tells a drag from a shaky click here.
  if (mode_ == Mode::Pending && d.manhattanLength() >= kGrid / 2) mode_ = Mode::Move;
  if (mode_ == Mode::Move) {
    for (const auto& item : dragged_) {
      item.control->SetBounds(Snap(item.bounds.x() + d.x()), Snap(item.bounds.y() + d.y()), item.bounds.width(),
                              item.bounds.height());
    }
  } else if (mode_ == Mode::Resize && !dragged_.empty()) {
    const QRect& b = dragged_.front().bounds;
    int left = b.x(), top = b.y(), right = b.x() + b.width(), bottom = b.y() + b.height();
    const bool moveLeft = handle_ == 0 || handle_ == 6 || handle_ == 7;
    const bool moveRight = handle_ == 2 || handle_ == 3 || handle_ == 4;
    const bool moveTop = handle_ == 0 || handle_ == 1 || handle_ == 2;
    const bool moveBottom = handle_ == 4 || handle_ == 5 || handle_ == 6;
    if (moveLeft) left = std::min(Snap(left + d.x()), right - kGrid);
    if (moveRight) right = std::max(Snap(right + d.x()), left + kGrid);
    if (moveTop) top = std::min(Snap(top + d.y()), bottom - kGrid);
    if (moveBottom) bottom = std::max(Snap(bottom + d.y()), top + kGrid);
    dragged_.front().control->SetBounds(left, top, right - left, bottom - top);
  }
  update();
}

void FormDesignerOverlay::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (mode_ == Mode::None) {
    static constexpr Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                                  Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                                  Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    int h = HandleAt(p);
    setCursor(h >= 0 ? shapes[h] : Qt::ArrowCursor);
    return;
  }
  // The release went elsewhere (a popup took the mouse, say): the drag is
  // over, and the mouse without a button never carries a control.
  if (!(event->buttons() & Qt::LeftButton)) {
    EndDrag();
    return;
  }
  DragTo(p);
}

void FormDesignerOverlay::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || mode_ == Mode::None) return;
  DragTo(event->position().toPoint());
  const Mode mode = mode_;
  // A click without a drag: what it pressed on stays where it was, and the
  // mouse carries nothing any more.
  if (mode == Mode::Pending) {
    EndDrag();
    return;
  }
  if (mode == Mode::Move || mode == Mode::Resize) {
    const bool changed = std::any_of(dragged_.begin(), dragged_.end(), [](const Dragged& item) {
      return item.bounds != QRect(item.control->Left(), item.control->Top(), item.control->Width(),
                                  item.control->Height());
    });
    EndDrag();
    if (changed) Q_EMIT designer_.Modified();
    return;
  }
  if (mode == Mode::Band) {
    const QRect band = QRect(start_, current_).normalized();
    TWinControl* parent = bandParent_;
    EndDrag();
    if (band.width() < 2 && band.height() < 2) return;
    std::vector<TControl*> hits;
    for (int i = 0; i < parent->ControlCount(); ++i) {
      TControl* c = parent->Controls(i);
      QWidget* w = controls::qt::WidgetOf(*c);
      if (c->Owner() == designer_.Surface() && w != nullptr && w->isVisibleTo(&designer_) &&
          designer_.ControlRect(*c).intersects(band)) {
        hits.push_back(c);
      }
    }
    std::vector<TControl*> selection = designer_.Selection();
    for (TControl* c : hits) {
      if (std::find(selection.begin(), selection.end(), c) == selection.end()) selection.push_back(c);
    }
    designer_.SetSelection(selection);
    return;
  }
  if (mode == Mode::Insert) {
    const QString cls = insertClass_;
    TWinControl* parent = insertParent_;
    const QPoint origin = designer_.ControlRect(*DropTarget(parent, designer_.Surface())).topLeft();
    const QPoint a = start_ - origin;
    const QPoint b = current_ - origin;
    EndDrag();
    // A drag gives the edges; a click leaves the class's own size.
    QRect bounds(QPoint(Snap(std::min(a.x(), b.x())), Snap(std::min(a.y(), b.y()))), QSize(0, 0));
    const int right = Snap(std::max(a.x(), b.x()));
    const int bottom = Snap(std::max(a.y(), b.y()));
    if (right - bounds.x() >= kGrid && bottom - bounds.y() >= kGrid) {
      bounds.setSize(QSize(right - bounds.x(), bottom - bounds.y()));
    }
    try {
      designer_.InsertControl(cls, parent, bounds);
    } catch (const std::exception& e) {
      designer_.reportError(QString::fromStdString(e.what()));
    }
  }
}

void FormDesignerOverlay::mouseDoubleClickEvent(QMouseEvent* event) {
  if (designer_.Surface() == nullptr || event->button() != Qt::LeftButton) return;
  // The press of the first click has made the selection; the double click
  // acts on it as it stands.
  EndDrag();
  Q_EMIT designer_.DblClick();
}

// ---- the surface -----------------------------------------------------------------------

const QString& FormDesigner::ClipboardFormat() {
  static const QString format = QStringLiteral("Extension Library designer components");
  return format;
}

FormDesigner::FormDesigner(QWidget* parent)
    : QWidget(parent), watcher_(std::make_unique<Watcher>(*this)), overlay_(new FormDesignerOverlay(*this)) {
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Design panel"));
  reportError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };
}

FormDesigner::~FormDesigner() {
  // The panel's widget is the model's; it must not go with this widget.
  if (root_ != nullptr) {
    if (QWidget* w = controls::qt::WidgetOf(*root_); w != nullptr && w->parentWidget() == this) {
      w->hide();
      w->setParent(nullptr);
    }
  }
  watcher_.reset();
}

void FormDesigner::SetSurface(TWinControl* root) {
  if (root == root_) {
    Refresh();
    return;
  }
  ClearSelection();
  if (root_ != nullptr) {
    watcher_->RemoveFreeNotification(root_);
    if (QWidget* w = controls::qt::WidgetOf(*root_); w != nullptr && w->parentWidget() == this) {
      w->hide();
      w->setParent(nullptr);
    }
  }
  root_ = root;
  if (root_ != nullptr) watcher_->FreeNotification(root_);
  Refresh();
}

void FormDesigner::Refresh() {
  if (root_ != nullptr) {
    root_->HandleNeeded();
    if (QWidget* w = controls::qt::WidgetOf(*root_)) {
      if (w->parentWidget() != this) {
        w->setParent(this);
        w->setGeometry(root_->Left(), root_->Top(), root_->Width(), root_->Height());
      }
      w->setVisible(root_->Visible());
      // The controls' widgets must not take the focus either: keys belong
      // to the surface.
      for (QWidget* child : w->findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
      setMinimumSize(root_->Left() + root_->Width() + kGrid * 5, root_->Top() + root_->Height() + kGrid * 5);
    }
  }
  PlaceOverlay();
  overlay_->update();
}

void FormDesigner::PlaceOverlay() {
  overlay_->setGeometry(rect());
  overlay_->raise();
}

void FormDesigner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceOverlay();
}

void FormDesigner::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  Q_EMIT FocusChanged(true);
}

void FormDesigner::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // A menu opened over the surface, or another window in front, takes the
  // keyboard only for a while: the surface stays its window's focus and
  // gets the keys back, so its commands stay on.
  if (window()->focusWidget() == this) return;
  Q_EMIT FocusChanged(false);
}

void FormDesigner::Forget(TComponent* component) {
  overlay_->Forget(component);
  if (component == root_) {
    root_ = nullptr;
    selection_.clear();
    SelectionChanged();
    return;
  }
  auto it = std::find(selection_.begin(), selection_.end(), component);
  if (it == selection_.end()) return;
  selection_.erase(it);
  SelectionChanged();
}

// ---- selection -----------------------------------------------------------------------

void FormDesigner::SetSelection(const std::vector<TControl*>& controls) {
  std::vector<TControl*> next;
  for (TControl* c : controls) {
    if (c == nullptr || c == root_ || root_ == nullptr || !root_->ContainsControl(c)) continue;
    if (std::find(next.begin(), next.end(), c) == next.end()) next.push_back(c);
  }
  if (next == selection_) return;
  for (TControl* c : selection_) {
    if (std::find(next.begin(), next.end(), c) == next.end()) watcher_->RemoveFreeNotification(c);
  }
  for (TControl* c : next) watcher_->FreeNotification(c);
  selection_ = std::move(next);
  SelectionChanged();
}

void FormDesigner::Select(TControl* control, bool add) {
  std::vector<TControl*> next = add ? selection_ : std::vector<TControl*>{};
  next.push_back(control);
  SetSelection(next);
}

bool FormDesigner::IsSelected(const TControl* control) const {
  return std::find(selection_.begin(), selection_.end(), control) != selection_.end();
}

void FormDesigner::SelectionChanged() {
  overlay_->update();
  Q_EMIT ChangeSelection();
}

// ---- where things are ----------------------------------------------------------------

QRect FormDesigner::ControlRect(const TControl& control) const {
  if (QWidget* w = controls::qt::WidgetOf(control); w != nullptr && isAncestorOf(w)) {
    return QRect(w->mapTo(this, QPoint(0, 0)), w->size());
  }
  // Not shown (yet): from the model, relative to the parent's place.
  QPoint origin;
  if (control.Parent() != nullptr && &control != root_) origin = ControlRect(*control.Parent()).topLeft();
  return QRect(origin + QPoint(control.Left(), control.Top()), QSize(control.Width(), control.Height()));
}

TControl* FormDesigner::ControlAt(const QPoint& point) const {
  if (root_ == nullptr || !ControlRect(*root_).contains(point)) return nullptr;
  TWinControl* container = root_;
  for (int depth = 0; depth <= classes::kMaxFormDepth; ++depth) {
    TControl* found = nullptr;
    for (int i = container->ControlCount() - 1; i >= 0; --i) {
      TControl* c = container->Controls(i);
      QWidget* w = controls::qt::WidgetOf(*c);
      if (w != nullptr && w->isVisibleTo(this) && ControlRect(*c).contains(point)) {
        found = c;
        break;
      }
    }
    if (found == nullptr) return container;
    if (found->Owner() != root_) return container;  // an inner part of a control
    // A page control's sheets cover its body; its tab bar stays its own.
    const bool descend = Is<TElPageControl>(*found) || TakesControls(*found);
    if (!descend || !Is<TWinControl>(*found)) return found;
    TWinControl* inner = static_cast<TWinControl*>(found);
    bool hasHit = false;
    for (int i = 0; i < inner->ControlCount() && !hasHit; ++i) {
      QWidget* w = controls::qt::WidgetOf(*inner->Controls(i));
      hasHit = w != nullptr && w->isVisibleTo(this) && ControlRect(*inner->Controls(i)).contains(point);
    }
    if (!hasHit) return found;
    container = inner;
  }
  return container;
}

// ---- inserting and naming ------------------------------------------------------------

QString FormDesigner::FreeName(const QString& className) const {
  if (root_ == nullptr) return {};
  auto taken = TakenNames(*root_);
  return FreeNameIn(className, taken);
}

TControl* FormDesigner::InsertControl(const QString& className, TWinControl* parent, QRect bounds) {
  if (root_ == nullptr) throw rtl::Exception("There is no form to insert into");
  const classes::TClassInfo& cls = classes::FindClass(className.toStdString());
  if (!cls.InheritsFrom(TControl::StaticClassInfo())) {
    throw rtl::Exception("Class " + cls.ClassName() + " is not a control");
  }
  if (parent == nullptr) parent = root_;
  if (parent != root_ && !root_->ContainsControl(parent)) parent = root_;
  const bool sheet = cls.InheritsFrom(TElTabSheet::StaticClassInfo());
  TElPageControl* pages = sheet ? PageControlFor(parent) : nullptr;
  if (sheet && pages == nullptr) throw rtl::Exception(std::string(kSheetOutsidePages));
  parent = DropTarget(parent, root_);
  std::unique_ptr<TComponent> made(cls.Create(root_));
  auto* control = static_cast<TControl*>(made.get());
  const QString name = FreeName(QString::fromStdString(cls.ClassName()));
  control->SetName(W(name));
  // A new control shows its name, so that it can be seen and found.
  for (const char* prop : {"Caption", "Text"}) {
    const classes::TPropInfo* info = cls.FindProp(prop);
    if (info != nullptr && info->Kind() == classes::tkWString && info->IsWritable() && control->Text().empty()) {
      info->SetWideStr(*control, W(name));
      break;
    }
  }
  int width = bounds.width() > 0 ? Snap(bounds.width()) : control->Width();
  int height = bounds.height() > 0 ? Snap(bounds.height()) : control->Height();
  control->SetBounds(Snap(bounds.x()), Snap(bounds.y()), std::max(width, kGrid), std::max(height, kGrid));
  if (sheet) {
    static_cast<TElTabSheet*>(control)->SetPageControl(pages);
  } else {
    control->SetParent(parent);
  }
  made.release();
  Refresh();
  // Placed with a click, a button keeps its class's width only when the
  // caption it was just given fits in it.
  if (bounds.width() <= 0) {
    if (auto* button = qobject_cast<QAbstractButton*>(controls::qt::WidgetOf(*control))) {
      const int needed = button->sizeHint().width();
      if (needed > control->Width()) {
        const int right = SnapStep(control->Left() + needed - 1, 1);
        control->SetBounds(control->Left(), control->Top(), right - control->Left(), control->Height());
        Refresh();
      }
    }
  }
  Select(control);
  Q_EMIT ControlInserted(control);
  Q_EMIT Modified();
  return control;
}

bool FormDesigner::RenameControl(TControl* control, const QString& newName, QString* error) {
  auto refuse = [error](const std::string& text) {
    if (error != nullptr) *error = QString::fromStdString(text);
    return false;
  };
  if (control == nullptr || root_ == nullptr || control->Owner() != root_) return refuse("The control is not on the form");
  const std::u16string wanted = W(newName);
  const QString oldName = Q(control->Name());
  if (!rtl::IsValidIdent(wanted)) return refuse(rtl::ErrorFmt(classes::ClassesConst::SInvalidName, newName.toStdString()));
  // The form stream keeps a name in a short string: a longer one could be
  // given but never saved.
  if (wanted.size() > kMaxNameLength) {
    return refuse("The name " + newName.left(32).toStdString() + "... is longer than " +
                  std::to_string(kMaxNameLength) + " characters");
  }
  TComponent* other = root_->FindComponent(wanted);
  if ((other != nullptr && other != control) || Upper(root_->Name()) == Upper(wanted)) {
    return refuse(rtl::ErrorFmt(classes::ClassesConst::SDuplicateName, newName.toStdString()));
  }
  if (newName == oldName) return true;
  bool accept = true;
  Q_EMIT ValidateName(control, oldName, newName, accept);
  if (!accept) return refuse("The name " + newName.toStdString() + " was refused");
  try {
    control->SetName(wanted);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  Q_EMIT Modified();
  return true;
}

// ---- arranging -----------------------------------------------------------------------

void FormDesigner::MoveSelection(int dx, int dy) {
  bool changed = false;
  for (TControl* c : selection_) {
    if (!Placeable(*c) || std::any_of(selection_.begin(), selection_.end(),
                                      [c](const TControl* o) { return o != c && Inside(c, o); })) {
      continue;
    }
    c->SetBounds(SnapStep(c->Left(), dx), SnapStep(c->Top(), dy), c->Width(), c->Height());
    changed = true;
  }
  overlay_->update();
  if (changed) Q_EMIT Modified();
}

void FormDesigner::ResizeSelection(int dw, int dh) {
  bool changed = false;
  for (TControl* c : selection_) {
    if (!Placeable(*c)) continue;
    // The far edge moves to a grid line; the control keeps at least one
    // grid step.
    int right = std::max(SnapStep(c->Left() + c->Width(), dw), c->Left() + kGrid);
    int bottom = std::max(SnapStep(c->Top() + c->Height(), dh), c->Top() + kGrid);
    c->SetBounds(c->Left(), c->Top(), dw != 0 ? right - c->Left() : c->Width(),
                 dh != 0 ? bottom - c->Top() : c->Height());
    changed = true;
  }
  overlay_->update();
  if (changed) Q_EMIT Modified();
}

void FormDesigner::keyPressEvent(QKeyEvent* event) {
  int dx = 0, dy = 0;
  switch (event->key()) {
    case Qt::Key_Left: dx = -kGrid; break;
    case Qt::Key_Right: dx = kGrid; break;
    case Qt::Key_Up: dy = -kGrid; break;
    case Qt::Key_Down: dy = kGrid; break;
    default: QWidget::keyPressEvent(event); return;
  }
  if (event->modifiers() & Qt::ShiftModifier) {
    ResizeSelection(dx, dy);
  } else {
    MoveSelection(dx, dy);
  }
}

// ---- the clipboard -------------------------------------------------------------------

std::unique_ptr<QMimeData> FormDesigner::SelectionMimeData() const {
  if (root_ == nullptr || selection_.empty()) return nullptr;
  // The records come from one write of the whole surface: a control's
  // record there holds the controls inside it, which the surface owns.
  const classes::TFormComponent all = classes::WriteComponent(*root_);
  std::unordered_map<std::string, const classes::TFormComponent*> byName;
  IndexRecords(all, byName);
  classes::TFormComponent holder;
  holder.ClassName = root_->ClassName();
  for (const TControl* c : selection_) {
    if (std::any_of(selection_.begin(), selection_.end(), [c](const TControl* o) { return o != c && Inside(c, o); })) {
      continue;
    }
    auto it = byName.find(Upper(c->Name()));
    if (it != byName.end()) holder.Children.push_back(*it->second);
  }
  if (holder.Children.empty()) return nullptr;
  const std::string bytes = classes::WriteFormStream(holder);
  auto data = std::make_unique<QMimeData>();
  data->setData(ClipboardFormat(), QByteArray(bytes.data(), qsizetype(bytes.size())));
  return data;
}

bool FormDesigner::CanPaste() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return root_ != nullptr && data != nullptr && data->hasFormat(ClipboardFormat());
}

std::vector<TControl*> FormDesigner::PasteMimeData(const QMimeData& data) {
  if (root_ == nullptr || !data.hasFormat(ClipboardFormat())) return {};
  const QByteArray raw = data.data(ClipboardFormat());
  classes::TFormComponent holder = classes::ReadFormStream(std::string_view(raw.constData(), size_t(raw.size())));

  // Into the selected container, else beside the first selected control;
  // tab sheets into the page control selected or holding the selection.
  TElPageControl* pages = selection_.empty() ? nullptr : PageControlFor(selection_.front());
  TWinControl* target = root_;
  if (selection_.size() == 1 && (TakesControls(*selection_.front()) || Is<TElPageControl>(*selection_.front()))) {
    target = DropTarget(selection_.front(), root_);
  } else if (!selection_.empty() && selection_.front()->Parent() != nullptr) {
    target = DropTarget(selection_.front()->Parent(), root_);
  }

  // A name still in use (a copy, not a cut) gives way to a free one, and
  // the copy is set off from its original so both can be seen.
  auto taken = TakenNames(*root_);
  std::vector<std::string> topNames;
  std::function<void(classes::TFormComponent&, bool)> rename = [&](classes::TFormComponent& rec, bool top) {
    const std::string key = rtl::AsciiUpperCase(rec.Name);
    const bool clash = rec.Name.empty() || !rtl::IsValidIdent(rec.Name) || !taken.insert(key).second;
    if (clash) rec.Name = FreeNameIn(QString::fromStdString(rec.ClassName), taken).toStdString();
    if (top) {
      topNames.push_back(rec.Name);
      if (clash) {
        SetIntProp(rec, "Left", IntProp(rec, "Left") + kPasteOffset);
        SetIntProp(rec, "Top", IntProp(rec, "Top") + kPasteOffset);
      }
    }
    for (auto& child : rec.Children) rename(child, false);
  };
  for (auto& rec : holder.Children) {
    const classes::TClassInfo* cls = classes::GetClass(rec.ClassName);
    if (cls == nullptr || !cls->InheritsFrom(TControl::StaticClassInfo())) {
      throw rtl::EReadError("Class " + rec.ClassName + " is not a control class that forms may hold");
    }
    if (cls->InheritsFrom(TElTabSheet::StaticClassInfo()) && pages == nullptr) {
      throw rtl::Exception(std::string(kSheetOutsidePages));
    }
    rename(rec, true);
  }
  holder.Name.clear();
  holder.Props.clear();

  // Read into the surface panel itself, so that it owns every new control;
  // what it kept from its own read stays as it was.
  auto kept = root_->StreamedState();
  try {
    classes::ReadComponent(holder, *root_);
  } catch (...) {
    root_->SetStreamedState(kept);
    throw;
  }
  root_->SetStreamedState(kept);

  std::vector<TControl*> pasted;
  for (const std::string& name : topNames) {
    auto* c = dynamic_cast<TControl*>(root_->FindComponent(rtl::Utf8ToUtf16(name)));
    if (c == nullptr) continue;
    if (auto* sheet = dynamic_cast<TElTabSheet*>(c)) {
      sheet->SetPageControl(pages);
    } else if (target != root_) {
      c->SetParent(target);
    }
    pasted.push_back(c);
  }
  Refresh();
  SetSelection(pasted);
  std::vector<TControl*> all;
  for (TControl* c : pasted) CollectDesigned(c, root_, all);
  Q_EMIT ControlsPasted(all);
  Q_EMIT Modified();
  return pasted;
}

void FormDesigner::Copy() {
  if (auto data = SelectionMimeData()) QGuiApplication::clipboard()->setMimeData(data.release());
}

void FormDesigner::Cut() {
  auto data = SelectionMimeData();
  if (data == nullptr) return;
  QGuiApplication::clipboard()->setMimeData(data.release());
  DeleteSelection();
}

void FormDesigner::Paste() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (root_ == nullptr || data == nullptr) return;
  try {
    PasteMimeData(*data);
  } catch (const std::exception& e) {
    reportError(QString::fromStdString(e.what()));
  }
}

void FormDesigner::DeleteSelection() {
  if (root_ == nullptr || selection_.empty()) return;
  std::vector<TControl*> doomed;
  for (TControl* c : selection_) {
    if (std::any_of(selection_.begin(), selection_.end(), [c](const TControl* o) { return o != c && Inside(c, o); })) {
      continue;
    }
    CollectDesigned(c, root_, doomed);
  }
  // The selection lets go of the controls before they are freed, so their
  // free notices no longer reach the overlay: it drops its drag here.
  overlay_->Abandon();
  ClearSelection();
  for (TControl* c : doomed) Q_EMIT BeforeDelete(c);
  // Innermost first, so no control is orphaned on its way out. A handler of
  // BeforeDelete may have freed some already: look each up again.
  std::unordered_set<TComponent*> alive;
  for (int i = 0; i < root_->ComponentCount(); ++i) alive.insert(root_->Components(i));
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    if (alive.count(*it) != 0) delete *it;
  }
  Refresh();
  Q_EMIT Modified();
}

}  // namespace designer::ui
