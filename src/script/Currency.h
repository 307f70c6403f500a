// Currency arithmetic on the slot form: a 64-bit integer counting
// ten-thousandths. Every operation that can leave the range reports it
// (false) instead of wrapping; the caller raises or reports the error.
// Rounding to four decimals is banker's rounding (half to even), as Round.
#pragma once

#include <cstdint>
#include <string_view>

namespace script {

inline constexpr int64_t kCurrencyScale = 10000;

// Decimal text ("123.45", "1.5e3", "-0.00005") to ten-thousandths, exactly:
// digits past the fourth decimal round half to even. False when the text is
// no number or the value is out of range.
bool CurrencyFromText(std::string_view text, int64_t& out);
bool CurrencyFromDouble(double d, int64_t& out);
bool CurrencyFromInt(int64_t v, int64_t& out);
double CurrencyToDouble(int64_t scaled);

bool CurrencyAdd(int64_t a, int64_t b, int64_t& out);
bool CurrencySub(int64_t a, int64_t b, int64_t& out);
bool CurrencyNeg(int64_t a, int64_t& out);
bool CurrencyMul(int64_t a, int64_t b, int64_t& out);
// Currency times a float, as Delphi computes it: the ten-thousandths times
// the float, rounded half to even (123.4567 * 0.5 is 61.7284).
bool CurrencyMulFloat(int64_t a, double f, int64_t& out);
// b must not be 0.
bool CurrencyDiv(int64_t a, int64_t b, int64_t& out);

}  // namespace script
