/*
 * Holds one process-wide log writer behind a mutex; entries go to it when one is set, else to
 * stderr as "subject: description" in UTF-8.
 */
#include "forall/GeneralLogHook.h"

#include <cstdio>
#include <mutex>

namespace forall {

namespace {
std::mutex gMutex;
TGeneralLogWriter gWriter;
}  // namespace

TGeneralLogWriter SetGeneralLogWriter(TGeneralLogWriter writer) {
  std::lock_guard<std::mutex> lock(gMutex);
  std::swap(gWriter, writer);
  return writer;
}

void WriteGeneralLogEntry(const rtl::WideString& subject, const rtl::WideString& description) {
  // Copied under the lock and called outside it, so a writer that itself logs or swaps the writer
  // does not deadlock.
  TGeneralLogWriter writer;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    writer = gWriter;
  }
  if (writer) {
    writer(subject, description);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", rtl::Utf16ToUtf8(subject).c_str(), rtl::Utf16ToUtf8(description).c_str());
}

}  // namespace forall
