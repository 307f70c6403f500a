/*
 * Shows the pattern's caption rows in a three-column grid (key, English text, translation) under a
 * language combo, both taken from the model. Choosing or typing a language sets it on the model
 * and refills the grid. A translation typed into the third column is written to the model at once,
 * by row index. Every change the code itself makes to the combo or grid runs with filling_ raised,
 * so the change signals it causes do not feed back into the model. Reload leaves no language
 * chosen.
 */
#include "designer/ui/PatternLanguagesPage.h"

#include "designer/ui/DesignerWidgets.h"
#include "designer/ui/QtText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace designer::ui {

namespace {

// Only this column can be edited and written back; the key and English columns are always
// read-only.
constexpr int kTranslationColumn = 2;

}  // namespace

TPatternLanguagesPage::TPatternLanguagesPage(TPatternDesigner& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName("tsLanguages");
  cbLang_ = new QComboBox;
  cbLang_->setObjectName("cbLang");
  cbLang_->setEditable(true);
  // NoInsert keeps typed names out of the list, but the typed text still reaches ChooseLanguage
  // through currentTextChanged.
  cbLang_->setInsertPolicy(QComboBox::NoInsert);
  cbLang_->setMinimumWidth(160);
  vstLangs_ = NewRowGrid("vstLangs", {"Control", "English", "Translation"}, true);
  // The English text and its translation share the width; the translation's
  // title tells the user to choose a language and is never cut.
  ShareWidthKeepingTitle(vstLangs_, 1, 2);
  connect(cbLang_, &QComboBox::currentTextChanged, this, [this](const QString& language) {
    if (!filling_) ChooseLanguage(language);
  });
  connect(vstLangs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // The grid row is passed as the model's row index, so grid rows must stay in LangRows order,
    // which Refill keeps.
    if (!filling_ && item->column() == kTranslationColumn)
      model_.SetLangTranslation(item->row(), AnsiFromQ(item->text()));
  });
  EditColumnOnRowChange(vstLangs_, kTranslationColumn, [this] { return filling_; });
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel("Language"));
  head->addWidget(cbLang_);
  head->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(vstLangs_, 1);
  Refill();
}

void TPatternLanguagesPage::Reload() {
  // The earlier flag value is restored rather than cleared, so a fill nested inside another does
  // not end the outer one early.
  const bool was = filling_;
  filling_ = true;
  cbLang_->clear();
  for (const std::string& l : model_.Languages()) cbLang_->addItem(QFromAnsi(l));
  cbLang_->setCurrentIndex(-1);
  filling_ = was;
  // ChooseLanguage runs with filling_ restored, so it does its full work: the model gets an empty
  // language and the grid is refilled.
  ChooseLanguage(QString());
}

void TPatternLanguagesPage::ChooseLanguage(const QString& language) {
  model_.SetLangLanguage(AnsiFromQ(language));
  // The combo is written only when it differs, so a call from the combo's own signal leaves the
  // text and caret being typed alone.
  if (cbLang_->currentText() != language) {
    const bool was = filling_;
    filling_ = true;
    cbLang_->setEditText(language);
    filling_ = was;
  }
  Refill();
}

void TPatternLanguagesPage::Refill() {
  const bool was = filling_;
  filling_ = true;
  const std::vector<TDsCaptionRow>& rows = model_.LangRows();
  const bool editable = model_.LangEditable();
  vstLangs_->setRowCount(int(rows.size()));
  auto fixed = [](const std::string& s) {
    auto* item = new QTableWidgetItem(QFromAnsi(s));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
  };
  for (int i = 0; i < int(rows.size()); ++i) {
    const TDsCaptionRow& r = rows[size_t(i)];
    vstLangs_->setItem(i, 0, fixed(r.key));
    vstLangs_->setItem(i, 1, fixed(r.english));
    auto* t = new QTableWidgetItem(QFromAnsi(r.translation));
    // Translation cells become editable only when the model's LangEditable says so.
    t->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    vstLangs_->setItem(i, kTranslationColumn, t);
  }
  vstLangs_->resizeColumnToContents(0);
  // With a usable language the third header names it; otherwise it asks the user to choose one.
  vstLangs_->setHorizontalHeaderLabels({"Control", "English",
                                        editable ? QFromAnsi(model_.LangLanguage())
                                                 : QString("Translation (choose a language)")});
  filling_ = was;
}

}  // namespace designer::ui
