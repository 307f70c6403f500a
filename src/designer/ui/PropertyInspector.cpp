// The property inspector: rows from the property table, one editor kind per
// type, values applied through the table's typed accessors.
//
// Division: value texts (to and from each kind); the row record; the
// delegate that makes the editors; the inspector.
#include "designer/ui/PropertyInspector.h"

#include "designer/ui/FormDesigner.h"

#include "classes/ClassesUnit.h"
#include "classes/Graphics.h"
#include "classes/WideStrings.h"
#include "controls/Controls.h"
#include "rtl/SysUtils.h"
#include "rtl/Text.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace designer::ui {

using classes::TObject;
using classes::TPersistent;
using classes::TPropInfo;

namespace {

constexpr int kMaxNesting = 4;  // sub-objects inside sub-objects, at most

QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
std::u16string W(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }
QString FromAnsi(const std::string& s) { return Q(rtl::AnsiToWide(s)); }
std::string ToAnsi(const QString& s) { return rtl::WideToAnsi(W(s)); }

// A character property as the user reads and types it: control characters
// (a password character that is off is #0) as "#" and their code, since
// they have no glyph.
QString CharText(classes::TTypeKind kind, int64_t code) {
  // Example: code 0 shows as "#0", 9 as "#9" and 127 as "#127"; every other code shows as its
  // character, converted from ANSI for tkChar and taken as one UTF-16 unit for tkWChar.
  if (code < 32 || code == 127) return QStringLiteral("#%1").arg(code);
  if (kind == classes::tkChar) return FromAnsi(std::string(1, char(code)));
  return QString(QChar(char16_t(code)));
}

// Reverses CharText: the result must fit one byte for tkChar and one UTF-16 unit for tkWChar, and
// any text that fits neither form throws.
int64_t CharValue(classes::TTypeKind kind, const QString& text) {
  const int64_t limit = kind == classes::tkChar ? 0xFF : 0xFFFF;
  // A lone "#" is one character and falls through to be taken literally. "#65" gives 65, so any
  // code may be typed in the "#" form, not only control codes. "#300" on a tkChar throws because
  // 300 exceeds 0xFF.
  if (text.size() > 1 && text[0] == u'#') {
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok);
    if (!ok || value > limit) throw rtl::Exception("Invalid property value");
    return value;
  }
  if (kind == classes::tkChar) {
    // The text must convert to exactly one ANSI byte, so empty text or "ab" is rejected.
    const std::string s = ToAnsi(text);
    if (s.size() != 1) throw rtl::Exception("Invalid property value");
    return static_cast<unsigned char>(s[0]);
  }
  // A character outside the Basic Multilingual Plane is two UTF-16 units and is rejected here.
  if (text.size() != 1) throw rtl::Exception("Invalid property value");
  return text[0].unicode();
}

// Both the ANSI list class and the wide list class count as string lists; a property type with no
// class info does not.
bool IsStrings(const classes::TClassInfo* cls) {
  return cls != nullptr && (cls->InheritsFrom(classes::TStrings::StaticClassInfo()) ||
                            cls->InheritsFrom(classes::TLMDWideStrings::StaticClassInfo()));
}

// ---- colours as text ------------------------------------------------------------------
// A named colour by its name, any other as "$00BBGGRR", as the class
// library writes them.

QString ColorText(int64_t value) {
  // Names are tried first, so a value equal to a named constant always shows by its name; only
  // unmatched values fall back to hexadecimal.
  for (const auto& c : classes::ColorConstants()) {
    if (c.Value == value) return QString::fromLatin1(c.Name.data(), qsizetype(c.Name.size()));
  }
  // The value is taken as 32 unsigned bits, padded to 8 hexadecimal digits and upper-cased, e.g.
  // 0xff8000 shows as "$00FF8000".
  return QStringLiteral("$%1").arg(quint32(value), 8, 16, QLatin1Char('0')).toUpper();
}

// Accepts a colour name in any case, "$" with hexadecimal digits, or a decimal number, ignoring
// surrounding spaces; anything else gives nullopt so the caller can report it.
std::optional<int64_t> ParseColor(const QString& text) {
  const QString t = text.trimmed();
  for (const auto& c : classes::ColorConstants()) {
    if (t.compare(QString::fromLatin1(c.Name.data(), qsizetype(c.Name.size())), Qt::CaseInsensitive) == 0) {
      return c.Value;
    }
  }
  bool ok = false;
  // Hexadecimal goes through toUInt, so more than 32 bits fails to parse; decimal goes through
  // toLongLong.
  qint64 v = t.startsWith(u'$') ? qint64(t.mid(1).toUInt(&ok, 16)) : t.toLongLong(&ok);
  if (!ok) return std::nullopt;
  // Folded into signed 32 bits, so "$FF000000" (4278190080) and "-16777216" give the same value; a
  // larger decimal keeps only its low 32 bits.
  return int64_t(int32_t(uint32_t(v)));
}

QColor ToQColor(int64_t color) {
  // ColorToRGB resolves a class-library colour, named ones included, to RGB bytes with red lowest,
  // then green, then blue.
  classes::TColor rgb = classes::ColorToRGB(classes::TColor(color));
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Packs the same layout back with a zero top byte, so a chosen colour shows by name only if some
// constant has exactly that value.
int64_t FromQColor(const QColor& c) { return int64_t(c.red() | (c.green() << 8) | (c.blue() << 16)); }

QStringList ColorNames() {
  QStringList names;
  for (const auto& c : classes::ColorConstants()) names << QString::fromLatin1(c.Name.data(), qsizetype(c.Name.size()));
  return names;
}

// An integer as typed: decimal, or "$" and hexadecimal digits.
std::optional<int64_t> ParseInteger(const QString& text) {
  const QString t = text.trimmed();
  bool ok = false;
  // Hexadecimal is read as unsigned 64 bits and then cast, so "$FFFFFFFFFFFFFFFF" becomes -1.
  qint64 v = t.startsWith(u'$') ? qint64(t.mid(1).toULongLong(&ok, 16)) : t.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return int64_t(v);
}

}  // namespace

// ---- the row record -------------------------------------------------------------------

struct PropertyInspector::RowInfo {
  // Chosen once per row in AddRows from the property's type kind. It decides which editor
  // createEditor makes, how Apply parses text, and whether the item is editable.
  enum class Kind {
    Name,       // a component's Name: renamed through the surface
    Text,       // strings, numbers, characters: typed
    Choice,     // Boolean and enumerations: a combo of the names
    Set,        // typed as "[a,b]" or through its members' rows
    SetMember,  // one check box of a set
    Color,      // a named colour or a number, and the colour dialog
    Strings,    // a string list: the lines dialog
    Object,     // a nested persistent object: its own rows (a font also its dialog)
    Reference,  // a component of the same owner, by name
    ReadOnly,
  };
  Kind kind = Kind::ReadOnly;
  // Dotted path from the inspected object, e.g. "Font.Style.fsBold". It is the key in rows_ and is
  // also stored in column 0's UserRole, which is how items and the delegate find this record.
  QString path;
  TPersistent* object = nullptr;  // the object that has the property; not owned
  // For SetMember rows this is the set property itself, and member is the bit index within its
  // ordinal value.
  const TPropInfo* prop = nullptr;
  int member = -1;                // SetMember: the bit
  QTreeWidgetItem* item = nullptr;  // Owned by the grid.
};

// ---- the delegate ----------------------------------------------------------------------

namespace {

// A value with a "..." button beside it for the dialog.
class DialogEditor : public QWidget {
 public:
  // The field is reparented into this widget. The focus proxy sends focus given to the editor on
  // to the field, and the NoFocus button is never given keyboard focus.
  DialogEditor(QWidget* parent, QWidget* field) : QWidget(parent), field_(field) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    field->setParent(this);
    layout->addWidget(field, 1);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    button_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button_);
    setFocusProxy(field);
  }
  QWidget* Field() const { return field_; }
  QToolButton* Button() const { return button_; }

 private:
  QWidget* field_;       // Owned by this widget.
  QToolButton* button_;  // Owned by this widget.
};

// Looks through a DialogEditor to its field; widgets other than combos and line edits give an
// empty string.
QString EditorText(QWidget* editor) {
  if (auto* d = dynamic_cast<DialogEditor*>(editor)) editor = d->Field();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentText();
  if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
  return {};
}

}  // namespace

// Item delegate for the grid. Every call maps its model index to a RowInfo through the path in
// column 0, and edits go back through the inspector's Apply or OpenDialog.
class PropertyDelegate : public QStyledItemDelegate {
 public:
  explicit PropertyDelegate(PropertyInspector& inspector) : QStyledItemDelegate(&inspector), inspector_(inspector) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    using Kind = PropertyInspector::RowInfo::Kind;
    const auto* row = Row(index);
    // Only the value column opens an editor; returning nullptr leaves the cell uneditable.
    if (row == nullptr || index.column() != 1) return nullptr;
    switch (row->kind) {
      case Kind::Name:
      case Kind::Text:
      case Kind::Set: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        return edit;
      }
      case Kind::Choice:
      case Kind::Reference: {
        auto* combo = new QComboBox(parent);
        combo->addItems(Choices(*row));
        return combo;
      }
      case Kind::Color: {
        // Made without a parent because WithDialog reparents it into the DialogEditor. It is
        // editable so that hexadecimal or decimal colours can be typed besides the listed names.
        auto* combo = new QComboBox;
        combo->setEditable(true);
        combo->addItems(ColorNames());
        return WithDialog(parent, combo, row->path);
      }
      case Kind::Strings:
      case Kind::Object: {
        // Object rows other than fonts get no editor, since they are edited through their child
        // rows. String lists and fonts show a read-only field with only the "..." button acting.
        if (row->kind == Kind::Object && !IsFont(*row)) return nullptr;
        auto* shown = new QLineEdit;
        shown->setReadOnly(true);
        shown->setFrame(false);
        return WithDialog(parent, shown, row->path);
      }
      case Kind::SetMember:
      case Kind::ReadOnly: return nullptr;
    }
    return nullptr;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    // The editor starts from the displayed text rather than a fresh read, so an unchanged edit
    // compares equal in setModelData.
    const QString text = index.data(Qt::DisplayRole).toString();
    QWidget* field = editor;
    if (auto* d = dynamic_cast<DialogEditor*>(editor)) field = d->Field();
    if (auto* combo = qobject_cast<QComboBox*>(field)) {
      // MatchFixedString matches case-insensitively; text that is not in the list, such as a
      // hexadecimal colour, goes into the editable text instead.
      int i = combo->findText(text, Qt::MatchFixedString);
      if (i >= 0) {
        combo->setCurrentIndex(i);
      } else {
        combo->setEditText(text);
      }
      // A key typed on the row opens the editor and replaces the value, as
      // in a plain field, rather than adding to the end of the name shown.
      if (QLineEdit* line = combo->lineEdit()) line->selectAll();
    } else if (auto* line = qobject_cast<QLineEdit*>(field)) {
      line->setText(text);
      line->selectAll();
    }
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    const auto* row = Row(index);
    if (row == nullptr) return;
    const QString text = EditorText(editor);
    // Unchanged text skips Apply, so entering and leaving an editor neither calls the setter nor
    // emits PropertyChanged; this also covers the read-only fields of list and font rows.
    if (text == index.data(Qt::DisplayRole).toString()) return;
    // Applying rebuilds nothing but the values; the editor closes after.
    inspector_.Apply(*row, text);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    editor->setGeometry(option.rect);
  }

 protected:
  // Enter commits and moves on like Tab; Esc drops the edit (the base).
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Return and keypad Enter both commit. commitData runs setModelData, closeEditor with
      // EditNextItem moves on, and returning true keeps the key from the base handler.
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        Q_EMIT const_cast<PropertyDelegate*>(this)->commitData(editor);
        Q_EMIT const_cast<PropertyDelegate*>(this)->closeEditor(editor, QAbstractItemDelegate::EditNextItem);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  const PropertyInspector::RowInfo* Row(const QModelIndex& index) const {
    // The record is looked up through column 0's UserRole whatever column the index is in.
    return inspector_.InfoOf(index.siblingAtColumn(0).data(Qt::UserRole).toString());
  }

  static bool IsFont(const PropertyInspector::RowInfo& row) {
    // Object rows always have a class-kind property, so ClassType is the nested object's declared
    // class.
    const classes::TClassInfo* cls = row.prop->PropType().ClassType();
    return cls != nullptr && cls->InheritsFrom(classes::TFont::StaticClassInfo());
  }

  // Choice rows list the type's enumeration names in order. Reference rows list an empty entry
  // first, which clears the reference, then the owner's named components that inherit the
  // property's class, excluding the object itself.
  QStringList Choices(const PropertyInspector::RowInfo& row) const {
    QStringList out;
    if (row.kind == PropertyInspector::RowInfo::Kind::Choice) {
      for (const auto& name : row.prop->PropType().EnumNames()) out << QString::fromStdString(name);
      return out;
    }
    // References: the components of the same owner that fit the class.
    out << QString();
    auto* component = dynamic_cast<classes::TComponent*>(row.object);
    const classes::TComponent* owner = component != nullptr ? component->Owner() : nullptr;
    const classes::TClassInfo* cls = row.prop->PropType().ClassType();
    // An object that is not an owned component, or a property type without class info, is offered
    // only the empty choice.
    if (owner == nullptr || cls == nullptr) return out;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      const classes::TComponent* c = owner->Components(i);
      if (c != component && c->InheritsFrom(*cls) && !c->Name().empty()) out << Q(c->Name());
    }
    return out;
  }

  // The lambda keeps the path rather than the row pointer, because rows are replaced on every
  // Rebuild. Emitting closeEditor with NoHint removes the cell editor without committing, and only
  // then does the dialog run.
  QWidget* WithDialog(QWidget* parent, QWidget* field, const QString& path) const {
    auto* editor = new DialogEditor(parent, field);
    PropertyInspector* inspector = &inspector_;
    auto* self = const_cast<PropertyDelegate*>(this);
    QObject::connect(editor->Button(), &QToolButton::clicked, editor, [inspector, self, editor, path] {
      // The dialog applies what the user chose itself; the editor only
      // goes away.
      Q_EMIT self->closeEditor(editor, QAbstractItemDelegate::NoHint);
      inspector->OpenDialog(path);
    });
    return editor;
  }

  PropertyInspector& inspector_;
};

// ---- the watcher -------------------------------------------------------------------

class PropertyInspector::Watcher : public classes::TComponent {
 public:
  // Has no owner and exists only to receive free notifications for the inspected component.
  explicit Watcher(PropertyInspector& inspector) : TComponent(nullptr), inspector_(inspector) {}

 protected:
  void Notification(classes::TComponent* component, classes::TOperation operation) override {
    TComponent::Notification(component, operation);
    // The base handler runs first. A removal of the inspected component reaches Forget, which
    // clears every row before any of them can read the freed object.
    if (operation == classes::opRemove) inspector_.Forget(component);
  }

 private:
  PropertyInspector& inspector_;
};

// ---- the inspector ---------------------------------------------------------------------

PropertyInspector::PropertyInspector(QWidget* parent) : QWidget(parent), watcher_(std::make_unique<Watcher>(*this)) {
  // The grid has two columns, names then values; items hold only the path, and all other row state
  // lives in rows_.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  grid_ = new QTreeWidget(this);
  grid_->setColumnCount(2);
  grid_->setHeaderLabels({tr("Property"), tr("Value")});
  grid_->setRootIsDecorated(true);
  grid_->setAlternatingRowColors(true);
  grid_->setUniformRowHeights(true);
  grid_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  grid_->header()->setStretchLastSection(true);
  grid_->setColumnWidth(0, kNameColumnWidth);
  // AnyKeyPressed lets typing start an edit, and because setEditorData selects everything, the
  // typed key replaces the value.
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                         QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  delegate_ = new PropertyDelegate(*this);
  grid_->setItemDelegate(delegate_);
  layout->addWidget(grid_);

  // The inspector's own setText and setCheckState calls also raise itemChanged; RowChanged ignores
  // them while showing_ is set and acts only on set-member check boxes.
  connect(grid_, &QTreeWidget::itemChanged, this, &PropertyInspector::RowChanged);
  // Expanded rows may bring in longer nested names.
  connect(grid_, &QTreeWidget::itemExpanded, this, [this] { FitNameColumn(); });
  // The value column is where the keys go.
  connect(grid_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // Keeps the current column at 1 so that the edit key and typed keys edit values, not names.
    if (item != nullptr && grid_->currentColumn() != 1) grid_->setCurrentItem(item, 1);
  });
  // Enter on a row that is not being edited: edit it, or open its dialog.
  connect(grid_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const RowInfo* row = InfoOf(item->data(0, Qt::UserRole).toString());
    if (row == nullptr) return;
    // Enter on list and colour rows opens their dialog. Colour text can still be typed through a
    // double-click or by typing a key. Other editable rows, fonts included, get the cell editor.
    if (row->kind == RowInfo::Kind::Strings || row->kind == RowInfo::Kind::Color) {
      OpenDialog(row->path);
    } else if (item->flags() & Qt::ItemIsEditable) {
      grid_->editItem(item, 1);
    }
  });

  // The rest of the inspector reaches the user only through these four callbacks, and each chooser
  // returns false when cancelled, leaving its argument unchanged.
  reportError = [this](const QString& text) { QMessageBox::warning(this, tr("Property"), text); };
  chooseColor = [this](QColor& color) {
    QColor chosen = QColorDialog::getColor(color, this);
    // An invalid colour is how the dialog reports Cancel.
    if (!chosen.isValid()) return false;
    color = chosen;
    return true;
  };
  chooseFont = [this](QFont& font) {
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, font, this);
    if (ok) font = chosen;
    return ok;
  };
  // One line per list entry with no wrapping; the lines are written back only on OK.
  editLines = [this](const QString& title, QString& lines) {
    QDialog dialog(this);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* editor = new QPlainTextEdit(&dialog);
    editor->setPlainText(lines);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(editor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.resize(420, 320);
    if (dialog.exec() != QDialog::Accepted) return false;
    lines = editor->toPlainText();
    return true;
  };
}

PropertyInspector::~PropertyInspector() {
  // Grid items and row records go first, while the watcher still exists; the watcher is destroyed
  // last.
  grid_->clear();
  rows_.clear();
  watcher_.reset();
}

void PropertyInspector::SetDesigner(FormDesigner* designer) { designer_ = designer; }

// The same object only refreshes its values, keeping the tree and its expansion. A new object
// moves the free notification from the old component to the new one, so only the component shown
// is watched; a persistent that is not a component is not watched.
void PropertyInspector::SetObject(TPersistent* object) {
  if (object == object_) {
    Refresh();
    return;
  }
  if (auto* old = dynamic_cast<classes::TComponent*>(object_)) watcher_->RemoveFreeNotification(old);
  object_ = object;
  if (auto* now = dynamic_cast<classes::TComponent*>(object_)) watcher_->FreeNotification(now);
  Rebuild();
}

void PropertyInspector::Forget(classes::TComponent* component) {
  // Notifications about other components are ignored.
  if (component != object_) return;
  object_ = nullptr;
  Rebuild();
}

void PropertyInspector::Rebuild() {
  // Set while the tree is built so that the grid's itemChanged signals are not taken as user
  // edits.
  showing_ = true;
  grid_->clear();
  rows_.clear();
  // A null object leaves the grid empty.
  if (object_ != nullptr) AddRows(nullptr, *object_, QString(), 0);
  FitNameColumn();
  showing_ = false;
}

// Every name shown whole, however long; the column never gets narrower
// than its first width, so short lists do not jump about.
void PropertyInspector::FitNameColumn() {
  grid_->resizeColumnToContents(0);
  // The width is first fitted to the contents and then raised back to kNameColumnWidth if the fit
  // was narrower.
  grid_->setColumnWidth(0, std::max(grid_->columnWidth(0), kNameColumnWidth));
}

// Makes one record and item per property and recurses into nested persistent objects, extending
// paths with "."; depth counts the levels below the inspected object.
void PropertyInspector::AddRows(QTreeWidgetItem* parent, TPersistent& object, const QString& prefix, int depth) {
  using Kind = RowInfo::Kind;
  std::vector<const TPropInfo*> props;
  for (const TPropInfo* p : object.ClassInfo().Props()) {
    // Event properties and properties that cannot be read get no row.
    if (p->Kind() != classes::tkMethod && p->IsReadable()) props.push_back(p);
  }
  // Sorted by name, as users look for them.
  std::sort(props.begin(), props.end(), [](const TPropInfo* a, const TPropInfo* b) {
    // Case-insensitive order, so "Caption" sorts after "align" and before "Color".
    return rtl::AsciiUpperCase(a->Name()) < rtl::AsciiUpperCase(b->Name());
  });

  for (const TPropInfo* p : props) {
    auto row = std::make_unique<RowInfo>();
    row->path = prefix + QString::fromStdString(p->Name());
    row->object = &object;
    row->prop = p;
    const bool writable = p->IsWritable();
    // Set only for Object rows; no other kind recurses.
    TPersistent* nested = nullptr;
    switch (p->Kind()) {
      case classes::tkBoolean:
      case classes::tkEnumeration: row->kind = Kind::Choice; break;
      case classes::tkSet: row->kind = Kind::Set; break;
      case classes::tkClass: {
        const classes::TClassInfo* cls = p->PropType().ClassType();
        auto* value = dynamic_cast<TPersistent*>(p->GetObject(object));
        // A string list that is currently null has nothing to edit and is read-only.
        // Component-typed properties become references even when null. Other classes that are null
        // keep the ReadOnly default.
        if (IsStrings(cls)) {
          row->kind = value != nullptr ? Kind::Strings : Kind::ReadOnly;
        } else if (cls != nullptr && cls->InheritsFrom(classes::TComponent::StaticClassInfo())) {
          row->kind = Kind::Reference;
        } else if (value != nullptr) {
          row->kind = Kind::Object;
          nested = value;
        }
        break;
      }
      case classes::tkVariant: row->kind = Kind::ReadOnly; break;
      default:
        row->kind = Kind::Text;
        // A property whose type is named TColor, whatever its kind outside the cases above, is
        // shown and parsed as a colour.
        if (p->PropType().Name() == "TColor") row->kind = Kind::Color;
        break;
    }
    // Only the inspected component's own Name is renamed through the surface; a Name property in
    // nested rows is plain text.
    if (p->Name() == "Name" && dynamic_cast<classes::TComponent*>(&object) != nullptr && depth == 0) {
      row->kind = Kind::Name;
    }
    // Read-only Object and Strings properties stay editable because their contents change, not the
    // property itself: nested rows, list text or the font dialog.
    if (!writable && row->kind != Kind::Object && row->kind != Kind::Strings) row->kind = Kind::ReadOnly;

    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(grid_);
    item->setText(0, QString::fromStdString(p->Name()));
    item->setData(0, Qt::UserRole, row->path);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (row->kind != Kind::ReadOnly) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    if (row->kind == Kind::ReadOnly) item->setForeground(1, grid_->palette().brush(QPalette::Disabled, QPalette::Text));
    row->item = item;
    // info is taken before the unique_ptr moves into rows_, and is used below for ShowValue and
    // the nested paths.
    RowInfo& info = *row;
    rows_.emplace(row->path, std::move(row));
    ShowValue(item, info);

    // Member check boxes are added only for writable sets; a read-only set shows its text alone.
    if (info.kind == Kind::Set && writable) {
      const classes::TTypeInfo* members = p->PropType().CompType();
      for (size_t i = 0; members != nullptr && i < members->EnumNames().size(); ++i) {
        auto sub = std::make_unique<RowInfo>();
        sub->kind = Kind::SetMember;
        sub->path = info.path + "." + QString::fromStdString(members->EnumNames()[i]);
        sub->object = &object;
        sub->prop = p;
        sub->member = int(i);
        auto* subItem = new QTreeWidgetItem(item);
        subItem->setText(0, QString::fromStdString(members->EnumNames()[i]));
        subItem->setData(0, Qt::UserRole, sub->path);
        // Member rows cannot be edited as text, only checked, and toggling one reaches RowChanged.
        subItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        sub->item = subItem;
        RowInfo& subInfo = *sub;
        rows_.emplace(sub->path, std::move(sub));
        ShowValue(subItem, subInfo);
      }
    }
    // At depth kMaxNesting the nested object keeps its row, shown by class name, but gets no
    // children.
    if (nested != nullptr && depth < kMaxNesting) AddRows(item, *nested, info.path + ".", depth + 1);
  }
}

const PropertyInspector::RowInfo* PropertyInspector::InfoOf(const QString& path) const {
  auto it = rows_.find(path);
  // Pointers returned here stay valid only until the next Rebuild clears rows_.
  return it != rows_.end() ? it->second.get() : nullptr;
}

QTreeWidgetItem* PropertyInspector::Row(const QString& path) const {
  const RowInfo* row = InfoOf(path);
  return row != nullptr ? row->item : nullptr;
}

QString PropertyInspector::ValueText(const QString& path) const {
  const RowInfo* row = InfoOf(path);
  // Gives the text currently shown, which Refresh and ShowValue keep current, not a fresh read of
  // the property.
  return row != nullptr ? row->item->text(1) : QString();
}

// Reads the value through the typed getter that matches the property kind.
void PropertyInspector::ShowValue(QTreeWidgetItem* item, const RowInfo& row) {
  using Kind = RowInfo::Kind;
  const TPropInfo& p = *row.prop;
  const TPersistent& obj = *row.object;
  QString text;
  try {
    if (row.kind == Kind::SetMember) {
      // Tests bit `member` of the ordinal, e.g. ordinal 5 (binary 101) checks member 2 and leaves
      // member 1 unchecked.
      const bool on = (p.GetOrd(obj) >> row.member) & 1;
      item->setCheckState(1, on ? Qt::Checked : Qt::Unchecked);
      return;
    }
    switch (p.Kind()) {
      case classes::tkInteger:
        text = row.kind == Kind::Color ? ColorText(p.GetOrd(obj)) : QString::number(p.GetOrd(obj));
        break;
      case classes::tkInt64: text = QString::number(p.GetInt64(obj)); break;
      // Fifteen significant digits, in fixed or exponent form, whichever is shorter.
      case classes::tkFloat: text = QString::number(p.GetFloat(obj), 'g', 15); break;
      case classes::tkChar:
      case classes::tkWChar: text = CharText(p.Kind(), p.GetOrd(obj)); break;
      case classes::tkString: text = FromAnsi(p.GetStr(obj)); break;
      case classes::tkWString: text = Q(p.GetWideStr(obj)); break;
      case classes::tkBoolean:
      case classes::tkEnumeration: text = QString::fromStdString(classes::GetEnumName(p.PropType(), p.GetOrd(obj))); break;
      case classes::tkSet:
        text = QString::fromStdString(classes::SetToString(p.PropType(), uint32_t(p.GetOrd(obj)), true));
        break;
      case classes::tkClass: {
        TObject* value = p.GetObject(obj);
        // A reference shows the component's name. Any other object shows its class name in
        // parentheses, and null shows empty.
        if (auto* c = dynamic_cast<classes::TComponent*>(value); c != nullptr && row.kind == Kind::Reference) {
          text = Q(c->Name());
        } else if (value != nullptr) {
          text = "(" + QString::fromStdString(value->ClassName()) + ")";
        }
        break;
      }
      case classes::tkVariant: text = QStringLiteral("(Variant)"); break;
      case classes::tkMethod: break;
    }
  } catch (const std::exception& e) {
    // A getter that throws shows its message in parentheses instead of stopping the rest of the
    // rows.
    text = "(" + QString::fromStdString(e.what()) + ")";
  }
  item->setText(1, text);
}

void PropertyInspector::ShowAll(QTreeWidgetItem* parent) {
  // Depth-first over the existing items, so only values change and the tree shape and its
  // expansion are kept.
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* item = parent->child(i);
    if (const RowInfo* row = InfoOf(item->data(0, Qt::UserRole).toString())) ShowValue(item, *row);
    ShowAll(item);
  }
}

void PropertyInspector::Refresh() {
  // With nothing inspected there are no rows to read.
  if (object_ == nullptr) return;
  showing_ = true;
  ShowAll(grid_->invisibleRootItem());
  showing_ = false;
}

// The path-based entry point. Set-member paths take "True" or "False" in any case; every other row
// takes the same text a user would type.
bool PropertyInspector::SetValueText(const QString& path, const QString& text) {
  const RowInfo* row = InfoOf(path);
  if (row == nullptr) {
    reportError(tr("There is no property %1").arg(path));
    return false;
  }
  if (row->kind == RowInfo::Kind::SetMember) {
    const bool on = text.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    const bool off = text.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0;
    if (!on && !off) {
      reportError(tr("Invalid property value"));
      return false;
    }
    // Reads the current ordinal, sets or clears the member's bit, and applies the whole set as
    // text to the parent row. Example: "Font.Style.fsBold" switched on with mask 0 sets bit 0 and
    // applies the result to "Font.Style".
    int64_t mask = row->prop->GetOrd(*row->object);
    mask = on ? (mask | (int64_t(1) << row->member)) : (mask & ~(int64_t(1) << row->member));
    return Apply(*InfoOf(path.left(path.lastIndexOf(u'.'))), QString::fromStdString(
        classes::SetToString(row->prop->PropType(), uint32_t(mask), true)));
  }
  return Apply(*row, text);
}

// Parses the text for the row's kind and writes it through the typed setter. Every failure is
// thrown inside the lambda, so Change can report it and restore the shown values.
bool PropertyInspector::Apply(const RowInfo& row, const QString& text) {
  using Kind = RowInfo::Kind;
  const TPropInfo& p = *row.prop;
  TPersistent& obj = *row.object;
  const QString path = row.path;  // the row may go when values are shown again
  return Change(path, [&] {
    switch (row.kind) {
      case Kind::Name: {
        auto* control = dynamic_cast<controls::TControl*>(&obj);
        // Controls on the designer's surface are renamed through the designer, which may refuse
        // with a message; any other component is renamed directly. The name is trimmed in both
        // cases.
        if (designer_ != nullptr && control != nullptr && control->Owner() == designer_->Surface()) {
          QString error;
          if (!designer_->RenameControl(control, text.trimmed(), &error)) throw rtl::Exception(error.toStdString());
        } else {
          static_cast<classes::TComponent&>(obj).SetName(W(text.trimmed()));
        }
        break;
      }
      case Kind::Text:
        switch (p.Kind()) {
          case classes::tkInteger: {
            auto v = ParseInteger(text);
            if (!v) throw rtl::Exception("'" + text.toStdString() + "' is not a valid integer value");
            p.SetOrd(obj, *v);
            break;
          }
          case classes::tkInt64: {
            auto v = ParseInteger(text);
            if (!v) throw rtl::Exception("'" + text.toStdString() + "' is not a valid integer value");
            p.SetInt64(obj, *v);
            break;
          }
          case classes::tkFloat: {
            bool ok = false;
            // A comma is taken as the decimal point, so "1,5" gives 1.5, while "1,234.5" becomes
            // "1.234.5" and fails. NaN and infinity are rejected.
            double v = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(v)) {
              throw rtl::Exception("'" + text.toStdString() + "' is not a valid floating point value");
            }
            p.SetFloat(obj, v);
            break;
          }
          case classes::tkChar:
          case classes::tkWChar: p.SetOrd(obj, CharValue(p.Kind(), text)); break;
          case classes::tkString: p.SetStr(obj, ToAnsi(text)); break;
          case classes::tkWString: p.SetWideStr(obj, W(text)); break;
          default: throw rtl::Exception("Invalid property type: " + p.PropType().Name());
        }
        break;
      case Kind::Choice: {
        // A negative result means the text is not one of the type's names.
        int v = classes::GetEnumValue(p.PropType(), text.trimmed().toStdString());
        if (v < 0) throw rtl::Exception("Invalid property value");
        p.SetOrd(obj, v);
        break;
      }
      // StringToSet's own errors pass through Change like any other.
      case Kind::Set: p.SetOrd(obj, classes::StringToSet(p.PropType(), text.trimmed().toStdString())); break;
      case Kind::Color: {
        auto v = ParseColor(text);
        if (!v) throw rtl::Exception("Invalid property value");
        p.SetOrd(obj, *v);
        break;
      }
      case Kind::Strings: {
        QString lines = text;
        // CRLF becomes LF, and one trailing break is dropped, so "a\nb\n" gives the lines "a" and
        // "b". Empty text clears the list.
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // A trailing line break ends the last line; it is no empty line.
        if (lines.endsWith(u'\n')) lines.chop(1);
        TObject* list = p.GetObject(obj);
        if (auto* ansi = dynamic_cast<classes::TStrings*>(list)) {
          ansi->SetText(lines.isEmpty() ? std::string() : ToAnsi(lines));
        } else if (auto* wide = dynamic_cast<classes::TLMDWideStrings*>(list)) {
          wide->SetText(lines.isEmpty() ? std::u16string() : W(lines));
        }
        break;
      }
      case Kind::Reference: {
        TObject* target = nullptr;
        // Empty text sets the reference to null. Any other name is looked up among the owner's
        // components, and an unknown name throws.
        if (!text.trimmed().isEmpty()) {
          auto* component = dynamic_cast<classes::TComponent*>(&obj);
          classes::TComponent* owner = component != nullptr ? component->Owner() : nullptr;
          target = owner != nullptr ? owner->FindComponent(W(text.trimmed())) : nullptr;
          if (target == nullptr) throw rtl::Exception("Invalid property value");
        }
        p.SetObject(obj, target);
        break;
      }
      case Kind::SetMember:
      case Kind::Object:
      // Set members are applied through SetValueText and nested objects through their own rows or
      // the font dialog, so these kinds never reach here.
      case Kind::ReadOnly: throw rtl::Exception("Property " + p.Name() + " is read-only");
    }
  });
}

// Runs one change. On success it refreshes this grid, then the designer, and emits PropertyChanged
// with the path. A std::exception instead refreshes the values, reports the message and returns
// false.
bool PropertyInspector::Change(const QString& path, const std::function<void()>& change) {
  try {
    change();
  } catch (const std::exception& e) {
    // Refreshing before reporting puts the property's real value back in place of the text that
    // failed.
    Refresh();
    reportError(QString::fromStdString(e.what()));
    return false;
  }
  Refresh();
  if (designer_ != nullptr) designer_->Refresh();
  Q_EMIT PropertyChanged(path);
  return true;
}

void PropertyInspector::RowChanged(QTreeWidgetItem* item, int column) {
  // Only user toggles of set-member check boxes get past here.
  if (showing_ || column != 1) return;
  const RowInfo* row = InfoOf(item->data(0, Qt::UserRole).toString());
  if (row == nullptr || row->kind != RowInfo::Kind::SetMember) return;
  const bool on = item->checkState(1) == Qt::Checked;
  // Applying only when the check differs from the current bit avoids writing back a value that is
  // already set.
  const bool was = (row->prop->GetOrd(*row->object) >> row->member) & 1;
  if (on != was) SetValueText(row->path, on ? QStringLiteral("True") : QStringLiteral("False"));
}

// Shows the dialog for a row's kind and applies the result only when the user accepts; other kinds
// return false.
bool PropertyInspector::OpenDialog(const QString& path) {
  const RowInfo* row = InfoOf(path);
  if (row == nullptr) return false;
  const TPropInfo& p = *row->prop;
  TPersistent& obj = *row->object;
  switch (row->kind) {
    case RowInfo::Kind::Color: {
      QColor color = ToQColor(p.GetOrd(obj));
      if (!chooseColor(color)) return false;
      // The chosen colour is applied as text, so it goes through the same parsing as a typed
      // colour.
      return Apply(*row, ColorText(FromQColor(color)));
    }
    case RowInfo::Kind::Strings: {
      TObject* list = p.GetObject(obj);
      QString lines;
      if (auto* ansi = dynamic_cast<classes::TStrings*>(list)) {
        // The list is joined with "\n", which Apply splits back into lines; the path serves as the
        // dialog's title.
        for (int i = 0; i < ansi->Count(); ++i) lines += (i > 0 ? "\n" : "") + FromAnsi(ansi->Get(i));
      } else if (auto* wide = dynamic_cast<classes::TLMDWideStrings*>(list)) {
        for (int i = 0; i < wide->Count(); ++i) lines += (i > 0 ? "\n" : "") + Q(wide->Get(i));
      }
      if (!editLines(path, lines)) return false;
      return Apply(*row, lines);
    }
    case RowInfo::Kind::Object: {
      auto* font = dynamic_cast<classes::TFont*>(p.GetObject(obj));
      if (font == nullptr) return false;
      QFont q;
      q.setFamily(QString::fromStdString(font->Name()));
      // Kept at least 1 because a QFont point size must be positive.
      q.setPointSize(std::max(1, font->Size()));
      q.setBold(font->Style().Contains(classes::fsBold));
      q.setItalic(font->Style().Contains(classes::fsItalic));
      q.setUnderline(font->Style().Contains(classes::fsUnderline));
      q.setStrikeOut(font->Style().Contains(classes::fsStrikeOut));
      if (!chooseFont(q)) return false;
      return Change(path, [&] {
        font->SetName(q.family().toStdString());
        // pointSize is -1 when the dialog's font was sized in pixels, and then the size is left
        // unchanged.
        if (q.pointSize() > 0) font->SetSize(q.pointSize());
        // The style is rebuilt from exactly these four flags.
        classes::TFontStyles style;
        if (q.bold()) style.Include(classes::fsBold);
        if (q.italic()) style.Include(classes::fsItalic);
        if (q.underline()) style.Include(classes::fsUnderline);
        if (q.strikeOut()) style.Include(classes::fsStrikeOut);
        font->SetStyle(style);
        // A control whose font is set no longer follows its parent's.
        if (auto* control = dynamic_cast<controls::TControl*>(&obj); control != nullptr && control->Font() == font) {
          control->SetParentFont(false);
        }
      });
    }
    default: return false;
  }
}

}  // namespace designer::ui
