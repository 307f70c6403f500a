/*
 * Declares the process's date and time format settings as script constants of type STRING. There
 * are eight: the two separators, the short and long date formats, the AM and PM strings, and the
 * short and long time formats. All of them come from rtl::FormatSettings. Each value is a UTF-16
 * string converted to ANSI before it is wrapped in a Variant.
 */
#include "scriptimport/ifpi_sysutilsdt.h"

#include "rtl/SysUtils.h"
#include "rtl/Text.h"

namespace scriptimport {

void DeclareImport_sysutilsdt(script::Engine& engine) {
  const rtl::TFormatSettings& fs = rtl::FormatSettings;
  // The helper closes over the engine and converts every value the same way, wide to ANSI, before
  // declaring it.
  auto declare = [&](const char* name, const std::u16string& value) {
    engine.DeclareConstant(name, "STRING", rtl::Variant::FromAnsi(rtl::WideToAnsi(value)));
  };
  // The separators are single characters, so each is wrapped in a one-character string to go
  // through the same helper.
  declare("DATESEPARATOR", std::u16string(1, fs.DateSeparator));
  declare("SHORTDATEFORMAT", fs.ShortDateFormat);
  declare("LONGDATEFORMAT", fs.LongDateFormat);
  declare("TIMESEPARATOR", std::u16string(1, fs.TimeSeparator));
  declare("TIMEAMSTRING", fs.TimeAMString);
  declare("TIMEPMSTRING", fs.TimePMString);
  declare("SHORTTIMEFORMAT", fs.ShortTimeFormat);
  declare("LONGTIMEFORMAT", fs.LongTimeFormat);
}

}  // namespace scriptimport
