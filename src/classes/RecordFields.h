// Record descriptions: a plain C++ struct that stands for a Pascal record
// names its fields, in declaration order, so that code which converts
// values (the script engine's bindings and event thunks) can walk them
// without knowing the struct.
//
//   struct TPoint { int32_t X = 0; int32_t Y = 0; };
//   CV_RECORD(TPoint, X, Y)
//
// declares RecordFieldsOf(TypeTag<TPoint>), found by argument-dependent
// lookup, so the line goes into the struct's own namespace. The member
// names are the Pascal field names; a field is any type the converting code
// knows, another described struct included.
#pragma once

#include "classes/TypeInfo.h"

#include <tuple>

namespace classes {

template <class S, class F>
struct TRecordField {
  using Type = F;
  const char* Name;
  F S::*Member;
};

// Whether T is a struct described with CV_RECORD.
template <class T>
concept DescribedRecord = requires { RecordFieldsOf(TypeTag<T>{}); };

}  // namespace classes

// Repeats CV_RECORD_FIELD over the member names without a fixed arity.
#define CV_RECORD_PARENS ()
#define CV_RECORD_EXPAND(...) CV_RECORD_EXPAND3(CV_RECORD_EXPAND3(CV_RECORD_EXPAND3(CV_RECORD_EXPAND3(__VA_ARGS__))))
#define CV_RECORD_EXPAND3(...) CV_RECORD_EXPAND2(CV_RECORD_EXPAND2(CV_RECORD_EXPAND2(CV_RECORD_EXPAND2(__VA_ARGS__))))
#define CV_RECORD_EXPAND2(...) CV_RECORD_EXPAND1(CV_RECORD_EXPAND1(CV_RECORD_EXPAND1(CV_RECORD_EXPAND1(__VA_ARGS__))))
#define CV_RECORD_EXPAND1(...) __VA_ARGS__
#define CV_RECORD_FIELD(S, f) ::classes::TRecordField<S, decltype(S::f)>{#f, &S::f}
#define CV_RECORD_EACH(S, f, ...) \
  CV_RECORD_FIELD(S, f) __VA_OPT__(, CV_RECORD_AGAIN CV_RECORD_PARENS(S, __VA_ARGS__))
#define CV_RECORD_AGAIN() CV_RECORD_EACH

#define CV_RECORD(S, ...)                                             \
  inline constexpr auto RecordFieldsOf(::classes::TypeTag<S>) {       \
    return std::tuple{CV_RECORD_EXPAND(CV_RECORD_EACH(S, __VA_ARGS__))}; \
  }
