/*
 * Turns the client's failures into EDatabaseError. One case is a member this client lacks; the
 * other renders a status vector as text, masks the password in it and raises it.
 */
#include "scriptlib/db/FibErrors.h"

#include "scriptlib/db/FibLibrary.h"

#include <string>

namespace scriptlib::db {

void RaiseUnavailable(const char* member) {
  throw EDatabaseError(std::string(member) + " is not available with this database client");
}

namespace {

using Status = ISC_STATUS_ARRAY;

std::string StatusText(const ISC_STATUS* status) {
  std::string text;
  char buf[512];
  const ISC_STATUS* p = status;
  // fb_interpret moves p past each message it writes and returns false after the last one, so this
  // gathers at most 16 messages, one per line.
  for (int n = 0; n < 16 && Fib().fb_interpret(buf, sizeof buf, &p); ++n) {
    if (!text.empty()) text += "\n";
    text += buf;
  }
  // A status that yields no message still raises with generic text.
  return text.empty() ? "Database error" : text;
}

}  // namespace

void RaiseClientStatus(const intptr_t* status, const std::string& secret) {
  // The vector arrives as intptr_t and is read as ISC_STATUS, which holds only while the two are
  // the same width.
  static_assert(sizeof(ISC_STATUS) == sizeof(intptr_t));
  std::string text = StatusText(reinterpret_cast<const ISC_STATUS*>(status));
  // An empty secret is skipped, since it would match at every position. After each replacement the
  // search resumes 4 characters on, just past the "****" it wrote.
  if (!secret.empty())
    for (size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + 4))
      text.replace(p, secret.size(), "****");
  throw EDatabaseError(text);
}

}  // namespace scriptlib::db
