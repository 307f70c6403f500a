// Executor: the instructions that make, resize and copy boxes: SetLength
// and creation of dynamic arrays, Copy of an array, and the set operations.
// A set is a box of four 64-bit words, one bit per member 0..255.
#include "script/Exec.h"
#include "script/ExecChecks.h"

namespace script {

void Exec::BoxOp(const Instr& in, Slot* R, const TypeInfo* const* ST) {
  switch (in.op) {
    case Op::SETLENA: {
      Slot& s = *Deref(R[in.a]);
      int64_t n = R[in.b].i;
      if (n > (int64_t(1) << 28)) Throw(ErrCode::erOutOfMemory);
      // Before anything changes: the array stays as it was.
      if (n < 0) Throw(ErrCode::erOutOfRange);
      const TypeInfo* at = ST[in.a];
      DArraySetLength(s, at, n);
      return;
    }
    case Op::ARRNEW: {
      Box* old = static_cast<Box*>(R[in.a].p);
      R[in.a].p = in.b < 0 ? nullptr : BoxNew(ST[in.a], in.b);
      BoxRelease(old);
      return;
    }
    case Op::ACOPY: {
      const Instr& ext = (&in)[1];
      Box* src = static_cast<Box*>(R[in.b].p);
      int64_t n = src ? src->count : 0;
      int64_t from = R[in.c].i, cnt = R[ext.a].i;
      // A start before the first element takes that many fewer.
      if (cnt < 0) cnt = 0;
      if (from < 0) {
        cnt += from;
        from = 0;
      }
      if (from > n) from = n;
      if (cnt > n - from) cnt = n - from;
      Box* nb = nullptr;
      if (cnt > 0) {
        nb = BoxNew(ST[in.a], cnt);
        const TypeInfo* et = ST[in.a]->baseT;
        if (nb->pack == Pack::Slots && src->pack == Pack::Slots) {
          for (int64_t k = 0; k < cnt; ++k) SlotAssign(nb->data[k], src->data[from + k], et);
        } else if (nb->pack == src->pack) {
          BoxCopyPacked(nb, src, from, cnt);
        } else {
          // Only a crafted image copies between arrays of other element types.
          BoxRelease(nb);
          Throw(ErrCode::erTypeMismatch);
        }
      }
      BoxRelease(static_cast<Box*>(R[in.a].p));
      R[in.a].p = nb;
      return;
    }
    case Op::SETNEW: {
      Box* b = static_cast<Box*>(R[in.a].p);
      for (int k = 0; k < 4; ++k) b->data[k].u = 0;
      return;
    }
    case Op::SETINCL: {
      int64_t v = R[in.b].i;
      if (v >= 0 && v < 256) static_cast<Box*>(R[in.a].p)->data[v / 64].u |= uint64_t(1) << (v % 64);
      return;
    }
    case Op::SETRANGE: {
      int64_t lo = R[in.b].i < 0 ? 0 : R[in.b].i, hi = R[in.c].i > 255 ? 255 : R[in.c].i;
      Box* b = static_cast<Box*>(R[in.a].p);
      for (int64_t v = lo; v <= hi; ++v) b->data[v / 64].u |= uint64_t(1) << (v % 64);
      return;
    }
    case Op::SETUNION:
    case Op::SETDIFF:
    case Op::SETINTER: {
      Box* a = static_cast<Box*>(R[in.a].p);
      Box* b = static_cast<Box*>(R[in.b].p);
      Box* c = static_cast<Box*>(R[in.c].p);
      for (int k = 0; k < 4; ++k) {
        uint64_t x = b->data[k].u, y = c->data[k].u;
        a->data[k].u = in.op == Op::SETUNION ? (x | y) : in.op == Op::SETDIFF ? (x & ~y) : (x & y);
      }
      return;
    }
    case Op::SETIN: {
      int64_t v = R[in.b].i;
      R[in.a].i = (v >= 0 && v < 256) ? (static_cast<Box*>(R[in.c].p)->data[v / 64].u >> (v % 64)) & 1 : 0;
      return;
    }
    case Op::SETEQ:
    case Op::SETLE: {
      Box* b = static_cast<Box*>(R[in.b].p);
      Box* c = static_cast<Box*>(R[in.c].p);
      bool r = true;
      for (int k = 0; k < 4; ++k) {
        uint64_t x = b->data[k].u, y = c->data[k].u;
        if (in.op == Op::SETEQ ? x != y : (x & ~y) != 0) r = false;
      }
      R[in.a].i = r;
      return;
    }
    default: Throw(ErrCode::erInvalidOpcode);
  }
}

}  // namespace script
