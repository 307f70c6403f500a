// The classes and plain routines the database import units declare, unit
// by unit in the order the task script lists attach them: what a check of
// the whole database script API walks.
#pragma once

#include "script/ImportTable.h"

#include <vector>

namespace scriptimport {

struct DatabaseMembers {
  std::vector<const script::ImportClassRows*> classes;
  std::vector<const char*> routines;  // declarations
};

void ListMembers_pFIBProps(DatabaseMembers& out);
void ListMembers_FIBDatabase(DatabaseMembers& out);
void ListMembers_pFIBDatabase(DatabaseMembers& out);
void ListMembers_pFIBScript(DatabaseMembers& out);
void ListMembers_IB_Services(DatabaseMembers& out);
void ListMembers_MyDatasets(DatabaseMembers& out);
void ListMembers_MyAdo(DatabaseMembers& out);
void ListMembers_DBVals(DatabaseMembers& out);

inline DatabaseMembers AllDatabaseMembers() {
  DatabaseMembers m;
  for (auto* list : {&ListMembers_pFIBProps, &ListMembers_FIBDatabase, &ListMembers_pFIBDatabase,
                     &ListMembers_pFIBScript, &ListMembers_IB_Services, &ListMembers_MyDatasets, &ListMembers_MyAdo,
                     &ListMembers_DBVals})
    list(m);
  return m;
}

}  // namespace scriptimport
