// Ini files shared with the product's other programs are opened with
// retries: another program may hold the file for a moment (our share-mode
// locks, Streams.h), and giving up at once would lose a setting or fail a
// task for nothing: the product's file retry (platform/PollWait.h).
#pragma once

#include "platform/PollWait.h"
#include "rtl/Clock.h"
#include "rtl/IniFile.h"

#include <string_view>

namespace forall {

constexpr int kIniRetryAttempts = platform::kFileRetryTries;
constexpr unsigned kIniRetryDelayMs = platform::kFileRetryDelayMs;

// Loads the file into ini, retrying a failed load. After the last failure
// raises rtl::Exception with that failure's message + "\r\n" + the system's
// text of the last error.
void LoadIniFileRetry(rtl::IniFile& ini, std::u16string_view fileName, rtl::Clock& clock = rtl::SystemClock());

// Saves ini to the file (atomically, IniFile.h), retrying a failed save.
// Gives up without raising after the last failure; the result says whether
// the file was written, so a caller that cares can tell.
bool SaveIniFileRetry(rtl::IniFile& ini, std::u16string_view fileName, rtl::Clock& clock = rtl::SystemClock());
// The same, the file getting exactly `mode`.
bool SaveIniFileRetry(rtl::IniFile& ini, std::u16string_view fileName, mode_t mode, rtl::Clock& clock);

}  // namespace forall
