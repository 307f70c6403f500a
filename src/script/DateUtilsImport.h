// The date and time routines as an import: the declarations (compile time),
// their bindings (run time) and the plug-in that hands both to an engine.
// The engine's system routines already offer some of these names; declaring
// and binding them again replaces them with the same behaviour, so an engine
// may carry this import once, twice, or not at all.
#pragma once

#include "script/Engine.h"

namespace script {

// EncodeDate, EncodeTime, TryEncodeDate, TryEncodeTime, DecodeDate,
// DecodeTime, DayOfWeek, ISODayOfWeek, Date, Time, Now, DateTimeToUnix,
// UnixToDateTime, DateToStr, FormatDateTime and StrToDate.
void DeclareDateTimeRoutines(Engine& engine);
void BindDateTimeRoutines(Engine& engine);

class TIFPS3CE_DateUtils : public TPSPlugin {
 public:
  void CompileImportEarly(Engine& engine) override { DeclareDateTimeRoutines(engine); }
  void RuntimeImportEarly(Engine& engine, TPSRuntimeClassImporter&) override { BindDateTimeRoutines(engine); }
};

}  // namespace script
