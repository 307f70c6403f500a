#include "designer/ui/PatternLanguagesPage.h"

#include "designer/ui/QtText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace designer::ui {

TPatternLanguagesPage::TPatternLanguagesPage(QWidget* parent) : QWidget(parent) {
  setObjectName("tsLanguages");
  cbLang_ = new QComboBox;
  cbLang_->setObjectName("cbLang");
  cbLang_->setEditable(true);
  cbLang_->setInsertPolicy(QComboBox::NoInsert);
  cbLang_->setMinimumWidth(160);
  vstLangs_ = new QTableWidget(0, 3);
  vstLangs_->setObjectName("vstLangs");
  vstLangs_->setHorizontalHeaderLabels({"Control", "English", "Translation"});
  vstLangs_->horizontalHeader()->setStretchLastSection(true);
  vstLangs_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  vstLangs_->verticalHeader()->setVisible(false);
  vstLangs_->setSelectionBehavior(QAbstractItemView::SelectRows);
  vstLangs_->setSelectionMode(QAbstractItemView::SingleSelection);
  vstLangs_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  connect(cbLang_, &QComboBox::currentTextChanged, this, [this] {
    if (!filling_) Refill();
  });
  connect(vstLangs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!filling_ && item->column() == 2) TranslationEdited(item->row(), item->text());
  });
  // Moving to another row starts editing its translation.
  connect(vstLangs_, &QTableWidget::currentCellChanged, this, [this](int row, int column, int previousRow, int) {
    if (filling_ || row < 0 || (row == previousRow && column == 2)) return;
    vstLangs_->setCurrentCell(row, 2);
    if (vstLangs_->item(row, 2)->flags() & Qt::ItemIsEditable) vstLangs_->editItem(vstLangs_->item(row, 2));
  });
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("Language"));
  head->addWidget(cbLang_);
  head->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(vstLangs_, 1);
}

void TPatternLanguagesPage::SetLanguages(const std::vector<std::string>& languages) {
  const bool was = filling_;
  filling_ = true;
  cbLang_->clear();
  for (const std::string& l : languages) cbLang_->addItem(QFromAnsi(l));
  cbLang_->setCurrentIndex(-1);
  filling_ = was;
  Refill();
}

void TPatternLanguagesPage::SetSource(TDsLangs* langs, std::function<std::vector<TDsFormControl>()> controls) {
  langs_ = langs;
  controls_ = std::move(controls);
  Refill();
}

bool TPatternLanguagesPage::Listed(const QString& language) const {
  return !language.isEmpty() && cbLang_->findText(language, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
}

void TPatternLanguagesPage::Refill() {
  const bool was = filling_;
  filling_ = true;
  const QString language = cbLang_->currentText();
  rows_.clear();
  if (langs_ && controls_) rows_ = PatternCaptionRows(controls_(), *langs_, AnsiFromQ(language));
  const bool editable = Listed(language);
  vstLangs_->setRowCount(int(rows_.size()));
  for (int i = 0; i < int(rows_.size()); ++i) {
    const TDsCaptionRow& r = rows_[size_t(i)];
    auto fixed = [](const std::string& s) {
      auto* item = new QTableWidgetItem(QFromAnsi(s));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      return item;
    };
    vstLangs_->setItem(i, 0, fixed(r.key));
    vstLangs_->setItem(i, 1, fixed(r.english));
    auto* t = new QTableWidgetItem(QFromAnsi(r.translation));
    t->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    vstLangs_->setItem(i, 2, t);
  }
  vstLangs_->resizeColumnToContents(0);
  vstLangs_->setHorizontalHeaderLabels(
      {"Control", "English", editable ? language : QString("Translation (choose a language)")});
  filling_ = was;
}

void TPatternLanguagesPage::TranslationEdited(int row, const QString& text) {
  if (row < 0 || row >= int(rows_.size())) return;
  rows_[size_t(row)].translation = AnsiFromQ(text);
  const QString language = cbLang_->currentText();
  if (langs_ && Listed(language)) SetPatternCaption(*langs_, AnsiFromQ(language), rows_[size_t(row)].key, AnsiFromQ(text));
}

}  // namespace designer::ui
