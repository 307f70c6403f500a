/*
 * Builds and runs a modal dialog for composing an ODBC connection string from a data source name
 * or a driver, with a database, user name and password. Load translates an existing string to the
 * ODBC form, splits it into fields, and keeps pairs it does not recognise in others_.
 * ConnectionText joins the fields and those pairs again through OdbcStringOf.
 * BuildConnectionString fills the lists from the driver manager, loads the string, shows the
 * dialog, and writes the result back only when it closes with OK.
 */
#include "scriptlib/db/ConnectionBuilder.h"

#include "controls/Controls.h"
#include "scriptlib/db/AdoConnection.h"

namespace scriptlib::db {

using namespace controls;
using rtl::WideString;

namespace {

// The form is passed as owner, the parent decides where the control sits, and the bounds are in
// pixels.
template <class T>
T* Make(TWinControl* parent, TForm* form, const char16_t* name, int32_t left, int32_t top, int32_t width,
        int32_t height) {
  T* control = new T(form);
  control->SetName(name);
  control->SetParent(parent);
  control->SetBounds(left, top, width, height);
  return control;
}

void Label(TForm* form, const char16_t* name, const char16_t* caption, int32_t left, int32_t top) {
  auto* l = new TLabel(form);
  l->SetName(name);
  l->SetParent(form);
  l->SetBounds(left, top, 90, 17);
  l->SetCaption(caption);
}

// Only ASCII a to z are raised, so "dsn" becomes "DSN" while other characters stay unchanged; Load
// uses it to match keys without regard to case.
WideString Upper(const WideString& s) {
  WideString r = s;
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  return r;
}

}  // namespace

TConnectionBuildForm::TConnectionBuildForm(classes::TComponent* owner, const std::vector<WideString>& dataSources,
                                           const std::vector<WideString>& drivers)
    : TForm(owner) {
  SetName(u"ConnectionBuildForm");
  SetCaption(u"Connection String");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(420);
  SetClientHeight(256);
  // Fields grow with the form's width; the message and the buttons keep to
  // its bottom, the buttons to its right.
  const TAnchors wide{akLeft, akTop, akRight};
  UseDataSource = Make<TRadioButton>(this, this, u"UseDataSource", 8, 8, 300, 17);
  UseDataSource->SetCaption(u"Use &data source name");
  DataSource = Make<TComboBox>(this, this, u"DataSource", 24, 28, 388, 21);
  DataSource->SetSorted(true);
  DataSource->SetAnchors(wide);
  for (const WideString& n : dataSources) DataSource->Items()->Add(rtl::WideToAnsi(n));
  UseDriver = Make<TRadioButton>(this, this, u"UseDriver", 8, 60, 300, 17);
  UseDriver->SetCaption(u"Use d&river");
  Driver = Make<TComboBox>(this, this, u"Driver", 24, 80, 388, 21);
  Driver->SetSorted(true);
  Driver->SetAnchors(wide);
  for (const WideString& n : drivers) Driver->Items()->Add(rtl::WideToAnsi(n));
  Label(this, u"DatabaseLabel", u"Database:", 24, 112);
  Database = Make<TEdit>(this, this, u"Database", 120, 108, 292, 21);
  Database->SetAnchors(wide);
  Label(this, u"UserNameLabel", u"User name:", 8, 144);
  UserName = Make<TEdit>(this, this, u"UserName", 120, 140, 292, 21);
  UserName->SetAnchors(wide);
  Label(this, u"PasswordLabel", u"Password:", 8, 172);
  Password = Make<TEdit>(this, this, u"Password", 120, 168, 292, 21);
  Password->SetAnchors(wide);
  Password->SetPasswordChar('*');
  Message = new TLabel(this);
  Message->SetName(u"Message");
  Message->SetParent(this);
  Message->SetAutoSize(false);
  Message->SetWordWrap(true);
  Message->SetBounds(8, 196, 404, 17);
  Message->SetAnchors(TAnchors{akLeft, akRight, akBottom});
  Message->Font()->SetColor(classes::clMaroon);
  Message->SetCaption(u"");
  OkButton = Make<TButton>(this, this, u"OkButton", 256, 223, 75, 25);
  OkButton->SetCaption(u"OK");
  // OK carries no modal result of its own: OkButtonClick sets mrOk only once a source is chosen,
  // so pressing Enter with an empty choice keeps the dialog open.
  OkButton->SetDefault(true);
  OkButton->SetAnchors(TAnchors{akRight, akBottom});
  CancelButton = Make<TButton>(this, this, u"CancelButton", 337, 223, 75, 25);
  CancelButton->SetCaption(u"Cancel");
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(mrCancel);
  CancelButton->SetAnchors(TAnchors{akRight, akBottom});
  using classes::TNotifyEvent;
  // Both radio buttons share one handler, and a change in either list clears the message.
  UseDataSource->OnClick = TNotifyEvent::Bind<&TConnectionBuildForm::SourceButtonClick>(this);
  UseDriver->OnClick = TNotifyEvent::Bind<&TConnectionBuildForm::SourceButtonClick>(this);
  OkButton->OnClick = TNotifyEvent::Bind<&TConnectionBuildForm::OkButtonClick>(this);
  DataSource->OnChange = TNotifyEvent::Bind<&TConnectionBuildForm::SourceChange>(this);
  Driver->OnChange = TNotifyEvent::Bind<&TConnectionBuildForm::SourceChange>(this);
  // Nothing to choose from is said at once; with drivers but no data
  // sources the driver is the way to go.
  if (dataSources.empty() && drivers.empty())
    Message->SetCaption(u"The ODBC driver manager lists no data sources and no drivers.");
  (dataSources.empty() && !drivers.empty() ? UseDriver : UseDataSource)->SetChecked(true);
  // Brings the fields' enabled state in line with the radio button checked above.
  SourceButtonClick(this);
}

// Data source mode enables only DataSource; driver mode enables Driver and Database. User name and
// password stay enabled in both modes, and disabled fields take the button face colour.
void TConnectionBuildForm::SourceButtonClick(classes::TObject*) {
  const bool dsn = UseDataSource->Checked();
  auto set = [](TWinControl& field, bool enabled) {
    field.SetEnabled(enabled);
    field.SetColor(enabled ? classes::clWindow : classes::clBtnFace);
  };
  set(*DataSource, dsn);
  set(*Driver, !dsn);
  set(*Database, !dsn);
  TWinControl& focused = dsn ? static_cast<TWinControl&>(*DataSource) : *Driver;
  // Before the form is shown there is nothing to focus yet.
  if (focused.CanFocus()) focused.SetFocus();
}

void TConnectionBuildForm::SourceChange(classes::TObject*) { Message->SetCaption(u""); }

// Only the list of the chosen mode is checked; on empty text the message is set and the modal
// result is left unset.
void TConnectionBuildForm::OkButtonClick(classes::TObject*) {
  const bool dsn = UseDataSource->Checked();
  TComboBox& source = dsn ? *DataSource : *Driver;
  if (source.Text().empty()) {
    Message->SetCaption(dsn ? u"Choose a data source name, or use a driver." : u"Choose a driver.");
    if (source.CanFocus()) source.SetFocus();
    return;
  }
  SetModalResult(mrOk);
}

// Keys match without regard to case and DBQ also fills Database. For a repeated key the last value
// wins, because each one overwrites the field. Fields the string does not name keep what they
// already held.
void TConnectionBuildForm::Load(const WideString& conString) {
  others_.clear();
  bool driver = false;
  for (auto& [k, v] : ParseConnectionString(OdbcConnectionString(conString))) {
    WideString key = Upper(k);
    if (key == u"DSN") {
      DataSource->SetText(v);
    } else if (key == u"DRIVER") {
      Driver->SetText(v);
      driver = true;
    } else if (key == u"DATABASE" || key == u"DBQ") {
      Database->SetText(v);
    } else if (key == u"UID") {
      UserName->SetText(v);
    } else if (key == u"PWD") {
      Password->SetText(v);
    } else {
      // The key keeps its own spelling, so it is written back as it was read.
      others_.emplace_back(k, v);
    }
  }
  // The mode changes only when the string names a driver or a data source is set, and DRIVER wins
  // over DSN. For example, "DSN=x;DRIVER=y" gives driver mode; otherwise the constructor's choice
  // stands.
  if (driver || !DataSource->Text().empty()) (driver ? UseDriver : UseDataSource)->SetChecked(true);
  SourceButtonClick(this);
}

// In data source mode a typed database is dropped. A DBQ that Load read comes back as DATABASE,
// and an empty user name or password leaves its key out.
WideString TConnectionBuildForm::ConnectionText() const {
  ConnectionPairs pairs;
  if (UseDataSource->Checked()) {
    pairs.emplace_back(u"DSN", DataSource->Text());
  } else {
    pairs.emplace_back(u"DRIVER", Driver->Text());
    if (!Database->Text().empty()) pairs.emplace_back(u"DATABASE", Database->Text());
  }
  if (!UserName->Text().empty()) pairs.emplace_back(u"UID", UserName->Text());
  if (!Password->Text().empty()) pairs.emplace_back(u"PWD", Password->Text());
  pairs.insert(pairs.end(), others_.begin(), others_.end());
  return OdbcStringOf(pairs);
}

bool BuildConnectionString(WideString& conString, const std::function<void(TConnectionBuildForm&)>& user) {
  // The driver manager is queried anew on each call.
  TConnectionBuildForm form(&Application(), OdbcDataSources(), OdbcDrivers());
  form.Load(conString);
  // Holds references only; it lives as long as ShowModal runs, because ShowModal returns before
  // this function does.
  struct UserAtForm {
    const std::function<void(TConnectionBuildForm&)>& user;
    TConnectionBuildForm& form;
    void Shown(classes::TObject*) { user(form); }
  } at{user, form};
  if (user) form.OnShow = classes::TNotifyEvent::Bind<&UserAtForm::Shown>(&at);
  // conString is left untouched unless the dialog closes with OK.
  if (form.ShowModal() != mrOk) return false;
  conString = form.ConnectionText();
  return true;
}

}  // namespace scriptlib::db

CV_CLASS_INFO(scriptlib::db::TConnectionBuildForm)
