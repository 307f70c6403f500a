#include "script/Currency.h"

#include <cmath>
#include <string>

namespace script {

namespace {

using Int128 = __int128;

bool Fits(Int128 v, int64_t& out) {
  if (v < Int128(INT64_MIN) || v > Int128(INT64_MAX)) return false;
  out = int64_t(v);
  return true;
}

// n / d rounded half to even; d > 0.
Int128 DivHalfEven(Int128 n, Int128 d) {
  Int128 q = n / d, r = n % d;
  if (r < 0) r = -r;
  Int128 twice = r * 2;
  if (twice > d || (twice == d && (q & 1) != 0)) q += n < 0 ? -1 : 1;
  return q;
}

}  // namespace

bool CurrencyFromText(std::string_view text, int64_t& out) {
  size_t p = 0;
  bool neg = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) neg = text[p++] == '-';
  // The digits without the point, and where the point stood.
  std::string digits;
  int pointAt = -1;
  for (; p < text.size(); ++p) {
    char ch = text[p];
    if (ch >= '0' && ch <= '9') {
      digits.push_back(ch);
    } else if (ch == '.' && pointAt < 0) {
      pointAt = int(digits.size());
    } else {
      break;
    }
  }
  if (digits.empty()) return false;
  if (pointAt < 0) pointAt = int(digits.size());
  int64_t exp = 0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool eneg = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) eneg = text[p++] == '-';
    if (p == text.size()) return false;
    for (; p < text.size(); ++p) {
      if (text[p] < '0' || text[p] > '9') return false;
      if (exp < 100000) exp = exp * 10 + (text[p] - '0');
    }
    if (eneg) exp = -exp;
  }
  if (p != text.size()) return false;
  // value = 0.digits × 10^(pointAt + exp); scaled = digits × 10^(pointAt + exp + 4 - len).
  int64_t shift = int64_t(pointAt) + exp + 4 - int64_t(digits.size());
  size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) {
    out = 0;
    return true;
  }
  // More than 20 digits in front of the scaled point cannot fit 64 bits.
  if (int64_t(digits.size() - firstNonZero) + shift > 20) return false;
  Int128 v = 0;
  if (shift >= 0) {
    for (size_t k = firstNonZero; k < digits.size(); ++k) v = v * 10 + (digits[k] - '0');
    for (int64_t k = 0; k < shift; ++k) v *= 10;
  } else {
    // Keep the whole part, then round on the dropped digits.
    int64_t keep = int64_t(digits.size()) + shift;  // digits that stay
    for (int64_t k = 0; k < keep; ++k) v = v * 10 + (digits[size_t(k)] - '0');
    int cmpHalf = 0;  // dropped part against one half: -1, 0, 1
    if (keep >= 0) {
      char first = digits[size_t(keep)];
      bool restNonZero = digits.find_first_not_of('0', size_t(keep) + 1) != std::string::npos;
      cmpHalf = first > '5' || (first == '5' && restNonZero) ? 1 : first == '5' ? 0 : -1;
    } else {
      cmpHalf = -1;  // below one tenth of a unit
    }
    if (cmpHalf > 0 || (cmpHalf == 0 && (v & 1) != 0)) v += 1;
  }
  return Fits(neg ? -v : v, out);
}

bool CurrencyFromDouble(double d, int64_t& out) {
  if (!std::isfinite(d)) return false;
  // The product in long double keeps 0.5 cases exact for the usual amounts;
  // nearbyint rounds half to even in the default rounding mode.
  long double r = std::nearbyint((long double)d * 10000.0L);
  if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) return false;
  out = int64_t(r);
  return true;
}

bool CurrencyFromInt(int64_t v, int64_t& out) { return !__builtin_mul_overflow(v, kCurrencyScale, &out); }

double CurrencyToDouble(int64_t scaled) { return double((long double)scaled / 10000.0L); }

bool CurrencyAdd(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }
bool CurrencySub(int64_t a, int64_t b, int64_t& out) { return !__builtin_sub_overflow(a, b, &out); }
bool CurrencyNeg(int64_t a, int64_t& out) { return !__builtin_sub_overflow(int64_t(0), a, &out); }

bool CurrencyMul(int64_t a, int64_t b, int64_t& out) {
  // |a × b| < 2^126: the product is exact in 128 bits.
  return Fits(DivHalfEven(Int128(a) * Int128(b), kCurrencyScale), out);
}

bool CurrencyMulFloat(int64_t a, double f, int64_t& out) {
  if (!std::isfinite(f)) return false;
  long double r = std::nearbyint((long double)a * f);
  if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L) return false;
  out = int64_t(r);
  return true;
}

bool CurrencyDiv(int64_t a, int64_t b, int64_t& out) {
  Int128 n = Int128(a) * kCurrencyScale, d = b;
  if (d < 0) n = -n, d = -d;
  return Fits(DivHalfEven(n, d), out);
}

}  // namespace script
