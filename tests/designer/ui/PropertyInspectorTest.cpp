// Check: the property inspector over a control on the design surface, used
// through its editors as a user uses them: rows from the property table
// (sorted, no events, fonts and sets opening into rows), enumeration,
// Boolean, integer, text, colour, set and string-list values reaching the
// headless control at once, Esc dropping an edit, Enter and Tab moving on,
// renames going through the surface's checks, refused values reported and
// the control left as it was.
#include "DesignSurfaceFixture.h"

#include "designer/ui/PropertyInspector.h"

#include "classes/FormStream.h"
#include "controls/ElEdits.h"

#include <QComboBox>
#include <QDialog>
#include <QPainter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>

using namespace designer::ui;

namespace {

class PropertyInspectorTest : public DesignSurfaceFixture {
 protected:
  void SetUp() override {
    DesignSurfaceFixture::SetUp();
    edit_ = static_cast<controls::TElEdit*>(Insert("TElEdit", At(40, 40)));
    ASSERT_NE(edit_, nullptr);
    inspector_ = std::make_unique<PropertyInspector>();
    inspector_->SetDesigner(designer_.get());
    inspector_->reportError = [this](const QString& text) { refused_.push_back(text); };
    inspector_->resize(300, 500);
    inspector_->show();
    inspector_->SetObject(edit_);
    QApplication::processEvents();
  }
  void TearDown() override {
    inspector_.reset();
    DesignSurfaceFixture::TearDown();
  }

  // Opens the value editor of a row as a double click would.
  QWidget* OpenEditor(const QString& path) {
    QTreeWidgetItem* row = inspector_->Row(path);
    EXPECT_NE(row, nullptr) << path.toStdString();
    if (row == nullptr) return nullptr;
    inspector_->Grid()->setCurrentItem(row, 1);
    inspector_->Grid()->editItem(row, 1);
    QApplication::processEvents();
    return QApplication::focusWidget();
  }

  controls::TElEdit* edit_ = nullptr;
  std::unique_ptr<PropertyInspector> inspector_;
  QStringList refused_;
};

TEST_F(PropertyInspectorTest, ShowsThePublishedPropertiesSortedWithoutEvents) {
  QTreeWidget* grid = inspector_->Grid();
  QStringList names;
  for (int i = 0; i < grid->topLevelItemCount(); ++i) names << grid->topLevelItem(i)->text(0);
  QStringList sorted = names;
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  EXPECT_EQ(names, sorted);
  for (const char* shown : {"Name", "Left", "Alignment", "ReadOnly", "MaxLength", "Lines", "Font", "Color"}) {
    EXPECT_TRUE(names.contains(shown)) << shown;
  }
  for (const QString& name : names) EXPECT_FALSE(name.startsWith("On")) << name.toStdString();
  EXPECT_EQ(inspector_->ValueText("Name"), "ElEdit1");
  EXPECT_EQ(inspector_->ValueText("Left"), "40");
  EXPECT_EQ(inspector_->ValueText("Font"), "(TFont)");
  EXPECT_NE(inspector_->Row("Font.Name"), nullptr);
  EXPECT_EQ(inspector_->Row("Font.Style.fsBold")->checkState(1), Qt::Unchecked);

  inspector_->SetObject(nullptr);
  EXPECT_EQ(grid->topLevelItemCount(), 0);
}

TEST_F(PropertyInspectorTest, EditorsChangeTheHeadlessControlAtOnce) {
  std::vector<QString> changed;
  QObject::connect(inspector_.get(), &PropertyInspector::PropertyChanged,
                   [&](const QString& path) { changed.push_back(path); });

  auto* alignment = qobject_cast<QComboBox*>(OpenEditor("Alignment"));
  ASSERT_NE(alignment, nullptr);
  EXPECT_EQ(alignment->count(), 3);
  alignment->setCurrentIndex(alignment->findText("taCenter"));
  QTest::keyClick(alignment, Qt::Key_Return);
  EXPECT_EQ(edit_->Alignment(), controls::taCenter);
  EXPECT_EQ(inspector_->ValueText("Alignment"), "taCenter");

  auto* readOnly = qobject_cast<QComboBox*>(OpenEditor("ReadOnly"));
  ASSERT_NE(readOnly, nullptr);
  readOnly->setCurrentIndex(readOnly->findText("True"));
  QTest::keyClick(readOnly, Qt::Key_Return);
  EXPECT_TRUE(edit_->ReadOnly());

  auto* maxLength = qobject_cast<QLineEdit*>(OpenEditor("MaxLength"));
  ASSERT_NE(maxLength, nullptr);
  maxLength->setText("12");
  QTest::keyClick(maxLength, Qt::Key_Return);
  EXPECT_EQ(edit_->MaxLength(), 12);

  // The surface follows a change of the bounds.
  auto* left = qobject_cast<QLineEdit*>(OpenEditor("Left"));
  ASSERT_NE(left, nullptr);
  left->setText("100");
  QTest::keyClick(left, Qt::Key_Return);
  EXPECT_EQ(edit_->Left(), 100);
  EXPECT_EQ(controls::qt::WidgetOf(*edit_)->x(), 100);

  EXPECT_EQ(changed, (std::vector<QString>{"Alignment", "ReadOnly", "MaxLength", "Left"}));
  EXPECT_TRUE(refused_.isEmpty()) << refused_.join("; ").toStdString();
}

TEST_F(PropertyInspectorTest, EscDropsTheEditAndTabMovesToTheNextRow) {
  auto* maxLength = qobject_cast<QLineEdit*>(OpenEditor("MaxLength"));
  ASSERT_NE(maxLength, nullptr);
  maxLength->setText("99");
  QTest::keyClick(maxLength, Qt::Key_Escape);
  EXPECT_EQ(edit_->MaxLength(), 0);
  EXPECT_EQ(inspector_->ValueText("MaxLength"), "0");

  maxLength = qobject_cast<QLineEdit*>(OpenEditor("MaxLength"));
  ASSERT_NE(maxLength, nullptr);
  maxLength->setText("7");
  QTest::keyClick(maxLength, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(edit_->MaxLength(), 7);
  QTreeWidgetItem* current = inspector_->Grid()->currentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current, inspector_->Grid()->itemBelow(inspector_->Row("MaxLength")));
}

TEST_F(PropertyInspectorTest, RefusedValuesAreReportedAndChangeNothing) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"MaxLength", "twelve"},
      {"Alignment", "taNowhere"},
      {"Color", "clNoSuchColour"},
      {"Font.Style", "[fsBold,fsHuge]"},
      {"Cursor", "99999999999999"},
      {"PasswordChar", "ab"},
      {"PasswordChar", "#70000"},
      {"PasswordChar", "#x"},
  };
  const classes::TFormComponent before = classes::WriteComponent(*edit_);
  for (const Case& c : cases) {
    refused_.clear();
    EXPECT_FALSE(inspector_->SetValueText(c.path, c.text)) << c.path;
    EXPECT_EQ(refused_.size(), 1) << c.path;
  }
  EXPECT_EQ(classes::WriteComponent(*edit_), before);
}

TEST_F(PropertyInspectorTest, ACharacterWithoutGlyphIsShownAndTypedByItsCode) {
  EXPECT_EQ(inspector_->ValueText("PasswordChar"), "#0");
  EXPECT_TRUE(inspector_->SetValueText("PasswordChar", "*"));
  EXPECT_EQ(edit_->PasswordChar(), u'*');
  EXPECT_EQ(inspector_->ValueText("PasswordChar"), "*");
  EXPECT_TRUE(inspector_->SetValueText("PasswordChar", "#9"));
  EXPECT_EQ(edit_->PasswordChar(), u'\t');
  EXPECT_EQ(inspector_->ValueText("PasswordChar"), "#9");
  // A lone "#" is the character itself.
  EXPECT_TRUE(inspector_->SetValueText("PasswordChar", "#"));
  EXPECT_EQ(edit_->PasswordChar(), u'#');
  EXPECT_TRUE(inspector_->SetValueText("PasswordChar", "#0"));
  EXPECT_EQ(edit_->PasswordChar(), u'\0');
  EXPECT_TRUE(refused_.isEmpty()) << refused_.join("; ").toStdString();
}

TEST_F(PropertyInspectorTest, NameGoesThroughTheSurface) {
  QStringList asked;
  QObject::connect(designer_.get(), &FormDesigner::ValidateName,
                   [&](TControl*, const QString& oldName, const QString& newName, bool&) {
                     asked << oldName + ">" + newName;
                   });
  Insert("TElEdit", At(40, 120));  // ElEdit2
  inspector_->SetObject(edit_);

  auto* name = qobject_cast<QLineEdit*>(OpenEditor("Name"));
  ASSERT_NE(name, nullptr);
  name->setText("edName");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_EQ(edit_->Name(), u"edName");
  EXPECT_EQ(inspector_->ValueText("Name"), "edName");

  for (const char* refused : {"ElEdit2", "9lives", "has space"}) {
    refused_.clear();
    EXPECT_FALSE(inspector_->SetValueText("Name", refused)) << refused;
    EXPECT_EQ(refused_.size(), 1) << refused;
    EXPECT_EQ(edit_->Name(), u"edName");
    EXPECT_EQ(inspector_->ValueText("Name"), "edName");
  }
  EXPECT_EQ(refused_.value(0), "'has space' is not a valid component name");
  EXPECT_EQ(asked, QStringList{"ElEdit1>edName"});
}

TEST_F(PropertyInspectorTest, ColoursSetsAndFontsTakeNamesChecksAndDialogs) {
  EXPECT_TRUE(inspector_->SetValueText("Color", "clRed"));
  EXPECT_EQ(edit_->Color(), classes::clRed);
  EXPECT_TRUE(inspector_->SetValueText("Color", "$00102030"));
  EXPECT_EQ(edit_->Color(), 0x102030);
  EXPECT_EQ(inspector_->ValueText("Color"), "$00102030");
  inspector_->chooseColor = [](QColor& c) {
    c = QColor(0, 0, 255);
    return true;
  };
  EXPECT_TRUE(inspector_->OpenDialog("Color"));
  EXPECT_EQ(edit_->Color(), classes::clBlue);
  EXPECT_EQ(inspector_->ValueText("Color"), "clBlue");

  inspector_->Row("Font.Style.fsBold")->setCheckState(1, Qt::Checked);
  EXPECT_TRUE(edit_->Font()->Style().Contains(classes::fsBold));
  EXPECT_EQ(inspector_->ValueText("Font.Style"), "[fsBold]");

  inspector_->chooseFont = [](QFont& f) {
    f.setFamily("Courier New");
    f.setPointSize(12);
    f.setBold(false);
    f.setItalic(true);
    return true;
  };
  EXPECT_TRUE(inspector_->OpenDialog("Font"));
  EXPECT_EQ(edit_->Font()->Name(), "Courier New");
  EXPECT_EQ(edit_->Font()->Size(), 12);
  EXPECT_EQ(edit_->Font()->Height(), -16);
  EXPECT_EQ(edit_->Font()->Style(), classes::TFontStyles{classes::fsItalic});
  EXPECT_FALSE(edit_->ParentFont());
  EXPECT_EQ(inspector_->ValueText("Font.Name"), "Courier New");
}

TEST_F(PropertyInspectorTest, StringListIsEditedInItsDialog) {
  // The real dialog, answered as a user would.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* text = dialog->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    text->setPlainText("first line\nsecond, with ü\n");
    dialog->accept();
  });
  EXPECT_TRUE(inspector_->OpenDialog("Lines"));
  ASSERT_EQ(edit_->Lines()->Count(), 2);
  EXPECT_EQ(edit_->Lines()->Get(0), u"first line");
  EXPECT_EQ(edit_->Lines()->Get(1), u"second, with ü");

  // Cancel keeps the lines.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPlainTextEdit*>()->setPlainText("gone");
    dialog->reject();
  });
  EXPECT_FALSE(inspector_->OpenDialog("Lines"));
  EXPECT_EQ(edit_->Lines()->Count(), 2);
}

TEST_F(PropertyInspectorTest, AFreedObjectEmptiesTheGrid) {
  designer_->Select(edit_);
  designer_->DeleteSelection();
  EXPECT_EQ(inspector_->Object(), nullptr);
  EXPECT_EQ(inspector_->Grid()->topLevelItemCount(), 0);
}

// A row chosen with a click and typed into, the grid holding the keys
// rather than an editor: the first key opens the editor and every key of
// the word lands in it, replacing the value shown, as in any grid.
TEST_F(PropertyInspectorTest, TypingOnAChosenRowReplacesItsValueWithEveryKey) {
  struct Case {
    const char* path;
    const char* typed;
  };
  const Case cases[] = {
      {"Text", "Hello"},
      {"MaxLength", "12"},
      {"Color", "clRed"},
      {"Font.Name", "Serif"},
      {"Name", "edHello"},
  };
  QTreeWidget* grid = inspector_->Grid();
  inspector_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(inspector_.get()));
  for (const Case& c : cases) {
    QTreeWidgetItem* row = inspector_->Row(c.path);
    ASSERT_NE(row, nullptr) << c.path;
    grid->scrollToItem(row);
    const QRect value = grid->visualItemRect(row).adjusted(grid->columnWidth(0), 0, 0, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, value.center());
    ASSERT_EQ(grid->currentItem(), row) << c.path;
    ASSERT_EQ(QApplication::focusWidget(), grid) << c.path;
    // The keys go to the window, which hands them to whatever has the focus.
    for (const char* k = c.typed; *k != '\0'; ++k) QTest::keyClick(inspector_->windowHandle(), *k);
    QTest::keyClick(inspector_->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(inspector_->ValueText(c.path).toStdString(), c.typed) << c.path;
    // Enter moved on and opened the next row's editor; Esc leaves it.
    QTest::keyClick(inspector_->windowHandle(), Qt::Key_Escape);
  }
  EXPECT_EQ(edit_->Text(), u"Hello");
  EXPECT_EQ(edit_->MaxLength(), 12);
  EXPECT_EQ(edit_->Color(), classes::clRed);
  EXPECT_EQ(edit_->Font()->Name(), "Serif");
  EXPECT_EQ(edit_->Name(), u"edHello");
  EXPECT_TRUE(refused_.isEmpty()) << refused_.join("; ").toStdString();
}

// Every property name is shown whole, also those of an object property
// opened with a click on its branch arrow.
TEST_F(PropertyInspectorTest, TheNameColumnShowsEveryNameWhole) {
  QTreeWidget* grid = inspector_->Grid();
  auto* view = static_cast<QAbstractItemView*>(grid);
  EXPECT_GE(grid->columnWidth(0), view->sizeHintForColumn(0));
  QTreeWidgetItem* font = inspector_->Row("Font");
  ASSERT_NE(font, nullptr);
  grid->scrollToItem(font);
  // A click on the row's branch arrow, left of its name.
  const QRect name = grid->visualItemRect(font);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(name.left() - grid->indentation() / 2, name.center().y()));
  ASSERT_TRUE(font->isExpanded());
  EXPECT_GE(grid->columnWidth(0), view->sizeHintForColumn(0));
  // Another control refills the grid and fits the column again.
  inspector_->SetObject(Insert("TElCheckBox", At(40, 120)));
  EXPECT_GE(grid->columnWidth(0), view->sizeHintForColumn(0));
}

// The surface with a few controls, one selected, and the inspector beside
// it, as one picture: written to CV_SCREENSHOT_DIR for people to look at
// (the x11 run sets it), else to a temporary folder. The picture shows the
// selected control's grab handles and the grid dots of the free panel.
TEST_F(PropertyInspectorTest, Screenshot) {
  QTemporaryDir temp;
  const char* env = std::getenv("CV_SCREENSHOT_DIR");
  const QString dir = env != nullptr ? QString(env) : temp.path();
  Insert("TElComboBox", At(40, 80));
  Insert("TElCheckBox", At(40, 120));
  Insert("TPanel", At(200, 40));
  Insert("TElLabel", At(212, 60));
  designer_->Select(edit_);
  inspector_->SetObject(edit_);
  QApplication::processEvents();
  QPixmap left = designer_->grab();
  QPixmap right = inspector_->grab();
  QPixmap shot(left.width() + right.width(), std::max(left.height(), right.height()));
  shot.fill(Qt::white);
  QPainter painter(&shot);
  painter.drawPixmap(0, 0, left);
  painter.drawPixmap(left.width(), 0, right);
  painter.end();
  const QString path = dir + "/form-designer.png";
  ASSERT_TRUE(shot.save(path));

  const QImage picture(path);
  ASSERT_EQ(picture.size(), shot.size());
  const QRect r = designer_->ControlRect(*edit_);
  for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
    EXPECT_EQ(QColor(picture.pixel(corner)), QColor(Qt::black)) << corner.x() << "," << corner.y();
  // A grid dot on the free panel, and the space between two dots.
  const QPoint dot = At(400, 300);
  EXPECT_EQ(QColor(picture.pixel(dot)), QColor(0x50, 0x50, 0x50));
  EXPECT_NE(QColor(picture.pixel(dot + QPoint(2, 2))), QColor(0x50, 0x50, 0x50));
}

}  // namespace
