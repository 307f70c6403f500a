// The upgrade of section files written by other versions: the version rule,
// the renamed action and plug-in names, the per-version parameter changes
// and the normalisation of old cron lines. The older attribute forms
// themselves are read inside the section-file readers (SectionFiles.cpp).
#pragma once

#include "engine/TaskModel.h"

#include <string_view>

namespace engine {

// Versions compare as numbers, part by part ("1.10.0" is newer than
// "1.9.3"); a missing part counts as 0. A version of two parts is of the
// older form in which every digit after the point was a part of its own:
// "1.84" is 1.8.4, which came before "1.9.0", and "1.2" is 1.2.
// Negative when a is older than b, 0 when equal, positive when newer.
int CompareVersions(std::string_view a, std::string_view b);
inline bool VersionAtMost(std::string_view version, std::string_view bound) {
  return CompareVersions(version, bound) <= 0;
}

// The current name of a stored action or plug-in name (itself when it was
// never renamed).
AnsiString CurrentActionName(const AnsiString& stored);
AnsiString CurrentPluginName(const AnsiString& stored);

// Applies the parameter-upgrade table to one action read from a file of
// that version.
void UpgradeActionParams(TcvqAction& action, std::string_view fileVersion);

// Adds one to every item of the fifth and sixth piece of an old cron line.
// Raises rtl::Exception for an item that is not a decimal integer or a line
// of fewer than six pieces.
AnsiString NormalizeOldCron(const AnsiString& line);

}  // namespace engine
