// What a call raised, as "<class name>: <message>", or "no error": lets a
// test compare both the exception class and its English text in one check.
#pragma once

#include "rtl/Exceptions.h"

#include <string>

template <class F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    return std::string(e.ClassName()) + ": " + e.MessageUtf8();
  }
  return "no error";
}
