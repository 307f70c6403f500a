// Where the core's own units (messaging, pop-ups, the last-execution store)
// write their general-log entries ("Corvanta.cvlg"). The log writer installs
// itself at start-up; until then, and with an empty writer, entries go to
// stderr so that nothing is dropped silently.
#pragma once

#include "rtl/Text.h"

#include <functional>

namespace forall {

using TGeneralLogWriter = std::function<void(const rtl::WideString& subject, const rtl::WideString& description)>;

// Returns the writer it replaces, so a test can put it back.
TGeneralLogWriter SetGeneralLogWriter(TGeneralLogWriter writer);
void WriteGeneralLogEntry(const rtl::WideString& subject, const rtl::WideString& description);

}  // namespace forall
