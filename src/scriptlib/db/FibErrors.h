// The Firebird client's errors as the components and services raise them.
#pragma once

#include "scriptlib/db/DataSetRows.h"

#include <cstdint>
#include <string>

namespace scriptlib::db {

// Raised by members that have no meaning for this client.
[[noreturn]] void RaiseUnavailable(const char* member);
// Raises the client's error of a status vector, with every appearance of
// the secret (a password) masked.
[[noreturn]] void RaiseClientStatus(const intptr_t* status, const std::string& secret);

}  // namespace scriptlib::db
