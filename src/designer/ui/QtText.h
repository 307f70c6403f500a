// The model's 8-bit texts as Qt strings and back, through the process's
// code page (rtl/Text.h), for the designer's windows.
#pragma once

#include "rtl/Text.h"

#include <QString>

#include <string>

namespace designer::ui {

inline QString QFromAnsi(const std::string& s) { return QString::fromStdU16String(rtl::AnsiToWide(s)); }
inline std::string AnsiFromQ(const QString& s) { return rtl::WideToAnsi(s.toStdU16String()); }

}  // namespace designer::ui
