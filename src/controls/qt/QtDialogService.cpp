// Each request of the dialog service shown with a Qt dialog.
#include "controls/qt/QtDialogService.h"
#include "controls/qt/QtControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <map>

namespace controls::qt {

namespace {

// Q and W copy UTF-16 code units as they are in each direction, so a string sent through Q and
// back through W comes out the same; only the length type changes between the two sides.
QString Q(const WideString& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
WideString W(const QString& s) { return WideString(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

// Each dialog below takes this as its parent; QApplication::activeWindow returns nullptr when no
// window of the application is active, and the dialog then opens as a top-level window.
QWidget* ActiveWindow() { return QApplication::activeWindow(); }

// The role decides where QMessageBox places a button in its row; any button not named in this
// switch gets ActionRole.
QMessageBox::ButtonRole RoleOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
    case mbYesToAll:
    case mbAll: return QMessageBox::YesRole;
    case mbNo:
    case mbNoToAll: return QMessageBox::NoRole;
    case mbOK: return QMessageBox::AcceptRole;
    case mbCancel:
    case mbAbort: return QMessageBox::RejectRole;
    case mbHelp: return QMessageBox::HelpRole;
    default: return QMessageBox::ActionRole;
  }
}

// mtCustom, like any value the switch does not name, shows no icon.
QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

// A dialog with a form layout and OK / Cancel.
struct SmallDialog {
  // Members start in declaration order: the dialog exists before the form layout is set on it, and
  // `buttons` has no parent until Run puts it in the form.
  QDialog dialog{ActiveWindow()};
  QFormLayout* form = new QFormLayout(&dialog);
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  explicit SmallDialog(const QString& title) {
    dialog.setWindowTitle(title);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  }
  // Run appends the OK / Cancel row, so callers add all their rows first; the widgets they pass to
  // addRow become children of `dialog` and go with it when the SmallDialog leaves scope.
  bool Run() {
    form->addRow(buttons);
    return dialog.exec() == QDialog::Accepted;
  }
};

}  // namespace

// The result is the modal result of the button the user clicked, mapped back through `which`; a
// box closed without one of those buttons reports request.CancelButton.
TModalResult QtDialogService::ShowMessageBox(const TMessageRequest& request) {
  QMessageBox box(ActiveWindow());
  box.setWindowTitle(Q(request.Title));
  box.setIcon(IconOf(request.Type));
  box.setTextFormat(request.Html ? Qt::RichText : Qt::PlainText);
  box.setText(Q(request.Text));
  // Only an HTML text with a link handler changes link handling; if no child label has this object
  // name, the links keep the box's own behaviour.
  if (request.Html && request.OnLink) {
    // Links go to the caller instead of a browser.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      label->setOpenExternalLinks(false);
      label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
      auto onLink = request.OnLink;
      // The handler is copied into the lambda, and CallFromQt passes anything it throws to the
      // application's exception handling instead of into Qt's dispatch.
      QObject::connect(label, &QLabel::linkActivated, &box, [onLink](const QString& link) { CallFromQt([&] { onLink(W(link)); }); });
    }
  }
  // Maps each Qt button back to the requested button, so clickedButton can be turned into a result
  // after exec.
  std::map<QAbstractButton*, TMsgDlgBtn> which;
  // Tries the values 0 to 10 of TMsgDlgBtn in order; each one present in request.Buttons gets a
  // button captioned Captions[b], so buttons are added in enum order and not in request order.
  for (int b = 0; b < 11; ++b) {
    auto btn = TMsgDlgBtn(b);
    if (!request.Buttons.Contains(btn)) continue;
    QPushButton* button = box.addButton(Q(request.Captions[size_t(b)]), RoleOf(btn));
    which[button] = btn;
    // If DefaultButton or CancelButton is not in request.Buttons, the box gets no default or
    // escape button of ours.
    if (btn == request.DefaultButton) box.setDefaultButton(button);
    if (btn == request.CancelButton) box.setEscapeButton(button);
  }
  // Moves the box only when both coordinates are non-negative; X = 100 with Y = -1 leaves the
  // placement to Qt.
  if (request.X >= 0 && request.Y >= 0) box.move(request.X, request.Y);
  // The routine is handed over before the modal loop runs; whoever calls it
  // does so from that loop, while the box still exists.
  if (request.OnShown)
    request.OnShown([&box] {
      // Clicking the default button ends exec with that button as clickedButton; with no default
      // button the routine does nothing.
      if (QPushButton* button = box.defaultButton()) button->click();
    });
  box.exec();
  // If clickedButton is not in the map (for example, nullptr), `which.find` misses and the result
  // falls back to request.CancelButton.
  auto it = which.find(box.clickedButton());
  return ModalResultOf(it != which.end() ? it->second : request.CancelButton);
}

// request.Value is both the text shown at the start and the answer; on Cancel it stays as it was
// and false is returned.
bool QtDialogService::InputQuery(TInputRequest& request) {
  bool ok = false;
  QString text = QInputDialog::getText(ActiveWindow(), Q(request.Caption), Q(request.Prompt), QLineEdit::Normal,
                                       Q(request.Value), &ok);
  if (ok) request.Value = W(text);
  return ok;
}

bool QtDialogService::ExecuteFileDialog(const TFileRequest& request, TFileResult& result) {
  QFileDialog dialog(ActiveWindow(), Q(request.Title), Q(request.InitialDir));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Multi-selection applies only to Open; a Save request ignores ofAllowMultiSelect.
  bool multi = !request.Save && request.Options.Contains(ofAllowMultiSelect);
  // Save → AnyFile; Open with multi-select → ExistingFiles; Open with ofFileMustExist →
  // ExistingFile; any other Open → AnyFile, so a name that does not exist can then be returned.
  dialog.setFileMode(request.Save                                        ? QFileDialog::AnyFile
                     : multi                                             ? QFileDialog::ExistingFiles
                     : request.Options.Contains(ofFileMustExist)         ? QFileDialog::ExistingFile
                                                                         : QFileDialog::AnyFile);
  // Qt asks before overwriting unless told not to, so the prompt stays only when ofOverwritePrompt
  // is set.
  if (!request.Options.Contains(ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  QStringList filters;
  for (const TFileFilter& f : request.Filters) {
    // Builds Qt's "Name (patterns)" form, with semicolons turned into spaces: Name "Text",
    // Patterns "*.txt;*.log" gives "Text (*.txt *.log)".
    filters << Q(f.Name) + QStringLiteral(" (") + Q(f.Patterns).replace(u';', u' ') + QStringLiteral(")");
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex is 1-based and clamped to the list: with 3 filters, 0 selects the first and 5
    // selects the third.
    int index = std::clamp(request.FilterIndex, 1, int(filters.size())) - 1;
    dialog.selectNameFilter(filters[index]);
  }
  if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(Q(request.DefaultExt));
  if (!request.FileName.empty()) dialog.selectFile(Q(request.FileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  result.Items.clear();
  // Example: /home/a/x.txt and /home/a/y.txt give "/home/a", "x.txt", "y.txt"; the folder is taken
  // from the first file alone.
  if (chosen.size() > 1) {
    // The raw form: the folder, then the names in it.
    result.Items.push_back(W(QFileInfo(chosen.front()).absolutePath()));
    for (const QString& file : chosen) result.Items.push_back(W(QFileInfo(file).fileName()));
  } else {
    // A single choice comes back as the full path Qt returns.
    result.Items.push_back(W(chosen.front()));
  }
  // indexOf gives -1 when the selected filter is not in the list, and always does so when there
  // are no filters; the +1 then yields 0, and the requested index is kept.
  result.FilterIndex = int32_t(filters.indexOf(dialog.selectedNameFilter())) + 1;
  if (result.FilterIndex <= 0) result.FilterIndex = request.FilterIndex;
  return true;
}

bool QtDialogService::ExecuteColorDialog(TColor& color, std::vector<TColor>& customColors) {
  // TColor holds red in the low byte, green in the next and blue in the third; each color first
  // goes through classes::ColorToRGB before those bytes are read.
  auto toQ = [](TColor c) {
    TColor rgb = classes::ColorToRGB(c);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  };
  // Fills only the slots that both the list and Qt's custom-color table have; extra list entries
  // stay untouched, and the slots belong to QColorDialog for the whole process.
  for (size_t i = 0; i < customColors.size() && int(i) < QColorDialog::customCount(); ++i) {
    QColorDialog::setCustomColor(int(i), toQ(customColors[i]));
  }
  QColor chosen = QColorDialog::getColor(toQ(color), ActiveWindow());
  // An invalid color means the user cancelled; `color` and `customColors` are then left unchanged.
  if (!chosen.isValid()) return false;
  // Packs the bytes back: red 255, green 128, blue 0 gives 0x0080FF.
  color = TColor(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
  // Reads the same slots back, because the user may have edited them in the dialog.
  for (size_t i = 0; i < customColors.size() && int(i) < QColorDialog::customCount(); ++i) {
    QColor c = QColorDialog::customColor(int(i));
    customColors[i] = TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
  }
  return true;
}

bool QtDialogService::ExecuteFontDialog(TFont& font) {
  QFont initial(QString::fromStdString(font.Name()));
  // Qt needs a positive point size, so a size of 0 or less opens the dialog at 1 point.
  initial.setPointSize(std::max(font.Size(), 1));
  initial.setBold(font.Style().Contains(classes::fsBold));
  initial.setItalic(font.Style().Contains(classes::fsItalic));
  bool ok = false;
  QFont chosen = QFontDialog::getFont(&ok, initial, ActiveWindow());
  if (!ok) return false;
  font.SetName(chosen.family().toStdString());
  // pointSize() is -1 for a font sized in pixels; the old size is then kept.
  font.SetSize(chosen.pointSize() > 0 ? chosen.pointSize() : font.Size());
  // The style is rebuilt from nothing; the starting font never sets underline or strike-out, so
  // these come back set only when the user turns them on.
  classes::TFontStyles style;
  if (chosen.bold()) style.Include(classes::fsBold);
  if (chosen.italic()) style.Include(classes::fsItalic);
  if (chosen.underline()) style.Include(classes::fsUnderline);
  if (chosen.strikeOut()) style.Include(classes::fsStrikeOut);
  font.SetStyle(style);
  return true;
}

bool QtDialogService::ExecutePrintDialog(TPrintRequest& request) {
  SmallDialog d(QStringLiteral("Print"));
  // These widgets have no parent until addRow gives them to the dialog, which then deletes them.
  auto* copies = new QSpinBox;
  copies->setRange(1, 9999);
  copies->setValue(request.Copies);
  auto* collate = new QCheckBox(QStringLiteral("Collate"));
  collate->setChecked(request.Collate);
  auto* all = new QRadioButton(QStringLiteral("All"));
  auto* pages = new QRadioButton(QStringLiteral("Pages"));
  // The page-range option can be chosen only when poPageNums is set.
  pages->setEnabled(request.Options.Contains(poPageNums));
  auto* from = new QSpinBox;
  auto* to = new QSpinBox;
  int minPage = request.MinPage;
  // Keeps the range valid: MinPage 1 with MaxPage 0 becomes 1..1, and the spin boxes clamp
  // FromPage and ToPage into that range.
  int maxPage = std::max(request.MaxPage, minPage);
  from->setRange(minPage, maxPage);
  to->setRange(minPage, maxPage);
  from->setValue(request.FromPage);
  to->setValue(request.ToPage);
  (request.PrintRange == prPageNums ? pages : all)->setChecked(true);
  auto* toFile = new QCheckBox(QStringLiteral("Print to file"));
  toFile->setChecked(request.PrintToFile);
  // The print-to-file box appears only with poPrintToFile and is greyed out by
  // poDisablePrintToFile.
  toFile->setVisible(request.Options.Contains(poPrintToFile));
  toFile->setEnabled(!request.Options.Contains(poDisablePrintToFile));
  d.form->addRow(QStringLiteral("Copies:"), copies);
  d.form->addRow(collate);
  d.form->addRow(all);
  d.form->addRow(pages);
  d.form->addRow(QStringLiteral("From:"), from);
  d.form->addRow(QStringLiteral("To:"), to);
  d.form->addRow(toFile);
  // On Cancel, the request keeps every value it came in with.
  if (!d.Run()) return false;
  request.Copies = copies->value();
  request.Collate = collate->isChecked();
  // The range comes back as prPageNums when Pages is checked and as prAllPages otherwise.
  request.PrintRange = pages->isChecked() ? prPageNums : prAllPages;
  request.FromPage = from->value();
  request.ToPage = to->value();
  request.PrintToFile = toFile->isChecked();
  return true;
}

bool QtDialogService::ExecutePrinterSetupDialog() {
  SmallDialog d(QStringLiteral("Print Setup"));
  // Only a confirmation: no printer is chosen here, and OK or Cancel is the whole result.
  d.form->addRow(new QLabel(QStringLiteral("Printer: the system's default printer")));
  return d.Run();
}

bool QtDialogService::ExecuteFindDialog(TFindRequest& request) {
  SmallDialog d(request.Replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
  auto* find = new QLineEdit(Q(request.FindText));
  d.form->addRow(QStringLiteral("Find what:"), find);
  QLineEdit* replace = nullptr;
  if (request.Replace) {
    replace = new QLineEdit(Q(request.ReplaceText));
    d.form->addRow(QStringLiteral("Replace with:"), replace);
  }
  auto* matchCase = new QCheckBox(QStringLiteral("Match case"));
  matchCase->setChecked(request.Options.Contains(frMatchCase));
  matchCase->setVisible(!request.Options.Contains(frHideMatchCase));
  matchCase->setEnabled(!request.Options.Contains(frDisableMatchCase));
  auto* wholeWord = new QCheckBox(QStringLiteral("Match whole word only"));
  wholeWord->setChecked(request.Options.Contains(frWholeWord));
  wholeWord->setVisible(!request.Options.Contains(frHideWholeWord));
  wholeWord->setEnabled(!request.Options.Contains(frDisableWholeWord));
  auto* down = new QCheckBox(QStringLiteral("Search down"));
  down->setChecked(request.Options.Contains(frDown));
  down->setVisible(!request.Options.Contains(frHideUpDown));
  down->setEnabled(!request.Options.Contains(frDisableUpDown));
  d.form->addRow(matchCase);
  d.form->addRow(wholeWord);
  d.form->addRow(down);
  QPushButton* replaceAll = nullptr;
  bool all = false;
  if (request.Replace) {
    // AcceptRole makes Replace All also accept the dialog. accept() ends exec only after control
    // returns to the event loop, so `all` is already set when Run returns.
    replaceAll = d.buttons->addButton(QStringLiteral("Replace &All"), QDialogButtonBox::AcceptRole);
    QObject::connect(replaceAll, &QPushButton::clicked, &d.dialog, [&all] { all = true; });
  }
  if (!d.Run()) return false;
  request.FindText = W(find->text());
  if (replace != nullptr) request.ReplaceText = W(replace->text());
  // Includes the option when `on` is true and removes it otherwise, so the dialog's state fully
  // replaces the flags that came in.
  auto set = [&](TFindOption o, bool on) {
    if (on) {
      request.Options.Include(o);
    } else {
      request.Options.Exclude(o);
    }
  };
  set(frMatchCase, matchCase->isChecked());
  set(frWholeWord, wholeWord->isChecked());
  set(frDown, down->isChecked());
  set(frFindNext, !request.Replace);
  set(frReplace, request.Replace && !all);
  set(frReplaceAll, request.Replace && all);
  return true;
}

bool QtDialogService::BrowseForFolder(TFolderRequest& request) {
  // Folders use Qt's directory picker, where an empty path means cancel; the other modes only ask
  // for a name as text.
  if (request.Mode == TBrowseMode::Folders) {
    QString dir = QFileDialog::getExistingDirectory(ActiveWindow(), Q(request.Title), Q(request.InitialDir),
                                                    QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty()) return false;
    request.Result = W(dir);
    return true;
  }
  bool ok = false;
  QString prompt = request.Mode == TBrowseMode::Printers ? QStringLiteral("Printer name:")
                                                         : QStringLiteral("Computer name:");
  QString name = QInputDialog::getText(ActiveWindow(), Q(request.Title), prompt, QLineEdit::Normal, {}, &ok);
  // An empty name counts as cancel, and request.Result is left unchanged.
  if (!ok || name.isEmpty()) return false;
  request.Result = W(name);
  return true;
}

}  // namespace controls::qt
