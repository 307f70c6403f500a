// Executor: the string and character instructions (concatenation,
// comparison, length, writing a character, SetLength, conversions between
// characters and the two string kinds). Strings are shared until written:
// every write goes through AStrMut/WStrMut, which copy a shared text first.
#include "script/Exec.h"
#include "script/ExecChecks.h"

#include "rtl/Text.h"

namespace script {

void Exec::StringOp(const Instr& in, Slot* R) {
  switch (in.op) {
    // When the destination is the left operand but not the right, the right text is appended in
    // place; an empty right side skips AStrMut, so a shared text is not copied for nothing. Every
    // other register overlap builds a new string, reading both operands before the destination is
    // written.
    case Op::CONCATS: {
      if (in.a == in.b && in.a != in.c) {
        const std::string& add = AStrOf(R[in.c]);
        if (!add.empty()) AStrMut(R[in.a]) += add;
      } else {
        std::string s = AStrOf(R[in.b]);
        s += AStrOf(R[in.c]);
        SetAStr(R[in.a], std::move(s));
      }
      return;
    }
    case Op::CONCATW: {
      if (in.a == in.b && in.a != in.c) {
        const std::u16string& add = WStrOf(R[in.c]);
        if (!add.empty()) WStrMut(R[in.a]) += add;
      } else {
        std::u16string s = WStrOf(R[in.b]);
        s += WStrOf(R[in.c]);
        SetWStr(R[in.a], std::move(s));
      }
      return;
    }
    case Op::CMPS: {
      // The comparison result is narrowed to -1, 0 or 1: comparing "ab" with "b" stores -1.
      int c = AStrOf(R[in.b]).compare(AStrOf(R[in.c]));
      R[in.a].i = c < 0 ? -1 : c > 0;
      return;
    }
    case Op::CMPW: {
      int c = WStrOf(R[in.b]).compare(WStrOf(R[in.c]));
      R[in.a].i = c < 0 ? -1 : c > 0;
      return;
    }
    case Op::LENS: R[in.a].i = int64_t(AStrOf(R[in.b]).size()); return;
    case Op::LENW: R[in.a].i = int64_t(WStrOf(R[in.b]).size()); return;
    // Character positions are 1-based and must lie within the current length: in "abc", k = 3
    // writes index 2, while k = 0 or 4 raises erOutOfRange before anything changes.
    case Op::SSETCH: {
      Slot& s = *Deref(R[in.a]);
      int64_t k = R[in.b].i;
      if (k < 1 || k > int64_t(AStrOf(s).size())) Throw(ErrCode::erOutOfRange);
      AStrMut(s)[size_t(k - 1)] = char(R[in.c].i);
      return;
    }
    case Op::WSETCH: {
      Slot& s = *Deref(R[in.a]);
      int64_t k = R[in.b].i;
      if (k < 1 || k > int64_t(WStrOf(s).size())) Throw(ErrCode::erOutOfRange);
      WStrMut(s)[size_t(k - 1)] = char16_t(R[in.c].i);
      return;
    }
    // A length above 2^31 raises erOutOfMemory with the string unchanged. A length of zero or less
    // empties it, and growing pads with spaces: "ab" set to 4 becomes "ab  ".
    case Op::SETLENS: {
      Slot& s = *Deref(R[in.a]);
      int64_t n = R[in.b].i;
      if (n > (int64_t(1) << 31)) Throw(ErrCode::erOutOfMemory);
      if (n <= 0) SetAStr(s, std::string());
      else AStrMut(s).resize(size_t(n), ' ');
      return;
    }
    case Op::SETLENW: {
      Slot& s = *Deref(R[in.a]);
      int64_t n = R[in.b].i;
      // The wide limit is 2^30 code units, half the byte limit of SETLENS.
      if (n > (int64_t(1) << 30)) Throw(ErrCode::erOutOfMemory);
      if (n <= 0) SetWStr(s, std::u16string());
      else WStrMut(s).resize(size_t(n), u' ');
      return;
    }
    // The character code is truncated to the string's unit size.
    case Op::C2S: SetAStr(R[in.a], std::string(1, char(R[in.b].i))); return;
    case Op::WC2W: SetWStr(R[in.a], std::u16string(1, char16_t(R[in.b].i))); return;
    case Op::WC2S: SetAStr(R[in.a], rtl::WideToAnsi(std::u16string(1, char16_t(R[in.b].i)))); return;
    case Op::S2W: SetWStr(R[in.a], rtl::AnsiToWide(AStrOf(R[in.b]))); return;
    case Op::W2S: SetAStr(R[in.a], rtl::WideToAnsi(WStrOf(R[in.b]))); return;
    default: Throw(ErrCode::erInvalidOpcode);
  }
}

}  // namespace script
