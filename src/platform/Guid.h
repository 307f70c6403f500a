// New GUIDs in the system's braced text form, from the kernel's random
// source: "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
#pragma once

#include <string>

namespace platform {

std::string NewGuidText();

}  // namespace platform
