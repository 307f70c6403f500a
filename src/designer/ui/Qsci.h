// The editor widget's headers, for a build without Qt's keyword macros.
//
// The whole tree builds with QT_NO_KEYWORDS because the script engine's
// headers use `slots` as a name; the editor's own headers still write
// `signals:` and `slots:`, so the two words mean Qt's access markers only
// while those headers are read.
#pragma once

#include <QtGlobal>

#pragma push_macro("signals")
#pragma push_macro("slots")
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>
#pragma pop_macro("slots")
#pragma pop_macro("signals")
