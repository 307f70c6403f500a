// The connection string builder behind the connection editor's "Build...":
// the user picks one of the ODBC data sources the system has, or a driver
// with a database, adds a user name and password, and the form puts the
// ODBC string together. Keys of the given string that the form does not
// show are kept as they were. OK closes the form only once a data source or
// a driver is given; until then the form says what is missing.
#pragma once

#include "controls/Forms.h"
#include "controls/StdCtrls.h"
#include "rtl/Text.h"

#include <functional>
#include <vector>

namespace scriptlib::db {

class TConnectionBuildForm : public controls::TForm {
  CV_CLASS(TConnectionBuildForm, controls::TForm)
 public:
  TConnectionBuildForm(classes::TComponent* owner, const std::vector<rtl::WideString>& dataSources,
                       const std::vector<rtl::WideString>& drivers);

  // Fills the fields from a connection string (ADO forms translated first).
  void Load(const rtl::WideString& conString);
  // The string the fields stand for.
  rtl::WideString ConnectionText() const;

  controls::TRadioButton* UseDataSource;
  controls::TComboBox* DataSource;
  controls::TRadioButton* UseDriver;
  controls::TComboBox* Driver;
  controls::TEdit* Database;
  controls::TEdit* UserName;
  controls::TEdit* Password;
  // What keeps OK from closing the form, or that there is nothing to
  // choose from; empty otherwise.
  controls::TLabel* Message;
  controls::TButton* OkButton;
  controls::TButton* CancelButton;

  void SourceButtonClick(classes::TObject* sender);
  // A message about the source goes once the source is edited.
  void SourceChange(classes::TObject* sender);
  // Closes the form with OK once a data source or a driver is given.
  void OkButtonClick(classes::TObject* sender);

 private:
  std::vector<std::pair<rtl::WideString, rtl::WideString>> others_;
};

// Shows the builder for conString; true, with conString replaced, on OK.
// The window has a title of its own ("Connection String"), not the one of
// the window it was opened from. `user` stands in for the person at the
// form in tests.
bool BuildConnectionString(rtl::WideString& conString, const std::function<void(TConnectionBuildForm&)>& user = {});

}  // namespace scriptlib::db
