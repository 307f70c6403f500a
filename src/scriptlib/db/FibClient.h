// The Firebird connection, transaction, dataset and SQL-script components
// scripts use, over the server's own client library (which also runs the
// embedded engine on a local database file). What the scripts' declarations
// name beyond what this client does (alias files, schema caches, the pack's
// repositories, statistics of older servers ...) raises EDatabaseError
// naming the member.
//
// Values from scripts reach SQL only as parameters where an operation takes
// them (the QueryValue family); an SQL text a script hands over is its job
// and runs as given. The password never appears in an error text.
//
// This header gathers the units of these components.
#pragma once

#include "scriptlib/db/FibDataSet.h"
#include "scriptlib/db/FibDatabase.h"
#include "scriptlib/db/FibErrors.h"
#include "scriptlib/db/FibProps.h"
#include "scriptlib/db/FibScript.h"
