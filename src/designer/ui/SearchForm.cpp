/*
 * Shows a dialog whose buttons hand the two texts to MainWindowModel's Search and Replace,
 * converting them to the process's 8-bit code page and back. The lines Search returns fill the
 * read-only box, one per line.
 */
#include "designer/ui/SearchForm.h"

#include "rtl/Text.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace designer::ui {

TSearchForm::TSearchForm(MainWindowModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setWindowTitle("Search");
  setObjectName("SearchForm");
  resize(520, 380);
  search_ = new QLineEdit;
  search_->setObjectName("edSearch");
  replace_ = new QLineEdit;
  replace_->setObjectName("edReplace");
  auto* fields = new QFormLayout;
  fields->addRow("Search text", search_);
  fields->addRow("Replace with text", replace_);

  auto* find = new QPushButton("Start search");
  find->setObjectName("ElPopupButton1");
  // The default button, so Enter in either field starts a search.
  find->setDefault(true);
  auto* change = new QPushButton("Start replace");
  change->setObjectName("ElPopupButton2");
  auto* close = new QPushButton("Close");
  connect(find, &QPushButton::clicked, this, &TSearchForm::StartSearch);
  connect(change, &QPushButton::clicked, this, &TSearchForm::StartReplace);
  // Close accepts the dialog; nothing is applied on closing.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(find);
  buttons->addWidget(change);
  buttons->addStretch(1);
  buttons->addWidget(close);

  results_ = new QPlainTextEdit;
  results_->setObjectName("Memo1");
  results_->setReadOnly(true);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->addWidget(results_, 1);
}

void TSearchForm::StartSearch() {
  // Each search starts from an empty result box.
  results_->clear();
  for (const std::string& line : model_.Search(rtl::WideToAnsi(search_->text().toStdU16String())))
    results_->appendPlainText(QString::fromStdU16String(rtl::AnsiToWide(line)));
}

void TSearchForm::StartReplace() {
  // Replace only clears the box; it shows no result here.
  results_->clear();
  model_.Replace(rtl::WideToAnsi(search_->text().toStdU16String()), rtl::WideToAnsi(replace_->text().toStdU16String()));
}

}  // namespace designer::ui
