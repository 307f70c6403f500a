#include "forall/IniRetry.h"

#include "forall/FileRoutines.h"
#include "rtl/ErrorCodes.h"
#include "rtl/Exceptions.h"
#include "rtl/Text.h"

#include <string>

namespace forall {

namespace {

// Runs op until it succeeds or has failed kIniRetryAttempts times. False
// when it never succeeded; lastFailure then holds the text to report.
template <typename Op>
bool Retry(Op op, rtl::Clock& clock, std::string& lastFailure) {
  auto attempt = [&] {
    try {
      op();
      return 1;
    } catch (const rtl::Exception& e) {
      lastFailure = e.MessageUtf8() + "\r\n" + rtl::SysErrorMessage(rtl::GetLastError());
      return 0;
    }
  };
  return platform::Retry(attempt, kIniRetryAttempts, kIniRetryDelayMs, clock) == platform::PollOutcome::Ready;
}

}  // namespace

void LoadIniFileRetry(rtl::IniFile& ini, std::u16string_view fileName, rtl::Clock& clock) {
  std::string path;
  if (!ToSysPath(fileName, path)) throw rtl::Exception(rtl::SysErrorMessage(rtl::GetLastError()));  // no retry helps
  std::string failure;
  if (!Retry([&] { ini.LoadFromFile(path); }, clock, failure)) throw rtl::Exception(failure);
}

namespace {

// A null `mode` saves as IniFile::SaveToFile without one does.
bool SaveRetry(rtl::IniFile& ini, std::u16string_view fileName, const mode_t* mode, rtl::Clock& clock) {
  std::string path;
  if (!ToSysPath(fileName, path)) return false;
  std::string failure;
  return Retry([&] { mode ? ini.SaveToFile(path, *mode) : ini.SaveToFile(path); }, clock, failure);
}

}  // namespace

bool SaveIniFileRetry(rtl::IniFile& ini, std::u16string_view fileName, rtl::Clock& clock) {
  return SaveRetry(ini, fileName, nullptr, clock);
}

bool SaveIniFileRetry(rtl::IniFile& ini, std::u16string_view fileName, mode_t mode, rtl::Clock& clock) {
  return SaveRetry(ini, fileName, &mode, clock);
}

}  // namespace forall
