// Check: the image loader refuses truncated, corrupted and crafted images with an error instead of crashing, and a saved image runs without its source.
#include "script/Engine.h"
#include "script/Image.h"
#include "script/Program.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace script;

namespace {

// The script gives the compiled image a record, a dynamic array, a function call, for loops, mod
// and div by constants, a WideString, and try/except and try/finally blocks. The crafted cases
// below look up those instructions with firstOf. Traced: sum = 0+1+4+9+16 = 30, and k = 30 mod 7 =
// 2, which is above 1, so k becomes 2 div 2 = 1.
const char* kScript = R"(
type TRec = record A: Integer; S: string; end;
var r: TRec; a: array of Integer; i, sum: Integer; w: WideString; k: Integer;
function Sq(x: Integer): Integer; begin Result := x * x; end;
begin
  SetLength(a, 5);
  for i := 0 to 4 do a[i] := Sq(i);
  for i := 0 to 4 do sum := sum + a[i];
  k := sum mod 7; if k > 1 then k := k div 2;
  r.A := sum; r.S := 'done'; w := 'wide';
  try RaiseException(erCustomError, 'x'); except r.S := r.S + '!'; end;
  try w := w + ''; finally k := k + 0; end;
end.)";

// Compiles afresh on each call. It uses EXPECT rather than ASSERT because gtest's ASSERT macros
// only work in functions returning void.
std::string CompiledImage() {
  Engine e;
  e.Script = kScript;
  EXPECT_TRUE(e.Compile());
  return e.Image();
}

// Recomputes the CRC-32 over every byte from offset 16 on and stores it little-endian in bytes 12
// to 15. A mutated body then passes the checksum and reaches the later checks. The buffer needs at
// least 16 bytes.
void FixChecksum(std::string& b) {
  uLong c = crc32(0L, Z_NULL, 0);
  uint32_t crc = uint32_t(crc32(c, reinterpret_cast<const Bytef*>(b.data() + 16), uInt(b.size() - 16)));
  for (int i = 0; i < 4; ++i) b[12 + size_t(i)] = char(uint8_t(crc >> (8 * i)));
}

// The change is made on the decoded Program, not on raw bytes, and SaveImage writes the image out
// again.
std::string SaveWith(const std::function<void(Program&)>& change) {
  Program p;
  std::string err;
  EXPECT_TRUE(LoadImageBytes(CompiledImage(), p, err)) << err;
  change(p);
  return SaveImage(p);
}

}  // namespace

TEST(ImageLoader, SavedImageLoadsAndRunsWithoutTheSource) {
  Engine e;
  ASSERT_TRUE(e.LoadImage(CompiledImage())) << e.ImageError();
  ASSERT_TRUE(e.Execute());
  // These values match the trace at kScript: sum 30, k 1.
  EXPECT_EQ(e.Variable("SUM").Ordinal(), 30);
  EXPECT_EQ(e.Variable("K").Ordinal(), 1);
  // Field 1 is S: 'done', plus the '!' added by the except block.
  EXPECT_EQ(e.Variable("R").Field(1).Ansi(), "done!");
}

TEST(ImageLoader, EveryTruncationIsRefused) {
  std::string img = CompiledImage();
  // Covers every proper prefix, including the empty one. Each must fail with a non-empty message.
  for (size_t n = 0; n < img.size(); ++n) {
    Engine e;
    EXPECT_FALSE(e.LoadImage(img.substr(0, n))) << "length " << n;
    EXPECT_FALSE(e.ImageError().empty());
  }
}

TEST(ImageLoader, WrongChecksumIsRefused) {
  std::string img = CompiledImage();
  // The exact message shows the image is refused on its checksum, not on whatever the flipped byte
  // would break.
  img[img.size() / 2] ^= 0x40;
  Engine e;
  EXPECT_FALSE(e.LoadImage(img));
  EXPECT_EQ(e.ImageError(), "Invalid image checksum");
}

// Flipped bytes with a checksum that matches again reach the structural
// checks and the verifier: every image either loads and runs to an end or
// is refused; none crashes (this test runs under the sanitizers in CI's
// fuzz build too).
TEST(ImageLoader, RandomByteFlipsWithValidChecksumNeverCrash) {
  std::string img = CompiledImage();
  // A fixed seed makes the 3000 mutations the same on every run.
  std::mt19937 rng(12345);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string b = img;
    int flips = 1 + int(rng() % 3);
    for (int k = 0; k < flips; ++k) {
      // Positions start at 16, so the bytes before the checksummed range stay as written.
      size_t at = 16 + rng() % (b.size() - 16);
      // Toggles exactly one bit of the chosen byte.
      b[at] = char(uint8_t(b[at]) ^ uint8_t(1u << (rng() % 8)));
    }
    FixChecksum(b);
    Engine e;
    if (e.LoadImage(b)) {
      ++loaded;
      // Bounds the recursion a mutated call could start.
      e.SetMaxCallDepth(200);
      // A flipped jump may loop: a stop request ends any loop.
      std::atomic<bool> done{false};
      // Polls once per millisecond for about 50 ms. The done flag lets it exit as soon as Execute
      // returns.
      std::thread stopper([&e, &done] {
        for (int ms = 0; ms < 50 && !done.load(); ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!done.load()) e.Stop();
      });
      // The result is ignored: a refusal or a runtime error both pass, as long as nothing crashes.
      e.Execute();
      done.store(true);
      // The thread holds a reference to e, so it is joined before e goes out of scope.
      stopper.join();
    }
  }
  SUCCEED() << loaded << " mutated images loaded";
}

struct CraftCase {
  const char* what;
  std::function<void(Program&)> change;
};

TEST(ImageLoader, CraftedOutOfRangeOperandsAreRefused) {
  // Returns the first instruction with that opcode, scanning routines in order, or nullptr. Most
  // cases dereference it unchecked, so they rely on kScript producing that opcode.
  auto firstOf = [](Program& p, Op op) -> Instr* {
    for (auto& r : p.routines)
      for (auto& in : r.code)
        if (in.op == op) return &in;
    return nullptr;
  };
  // Each case breaks one rule. "falls off the end" overwrites the last instruction of routine 1
  // with a NOP.
  const CraftCase cases[] = {
      {"register", [&](Program& p) { firstOf(p, Op::MULI32)->a = 100000; }},
      {"negative register", [&](Program& p) { firstOf(p, Op::MULI32)->b = -1; }},
      {"register class", [&](Program& p) { p.routines[0].code.insert(p.routines[0].code.begin(), Instr{Op::LENS, 0, 0, 0, 0}); }},
      {"jump target", [&](Program& p) { firstOf(p, Op::FORINC)->a = 99999; }},
      {"jump into arguments", [&](Program& p) {
         Instr* call = firstOf(p, Op::CALL);
         // The pointer difference gives the CALL's index within routine 0. The index after it is
         // aimed at by the FORINC jump.
         int32_t argPc = int32_t(call - p.routines[0].code.data()) + 1;
         firstOf(p, Op::FORINC)->a = argPc;
       }},
      {"string constant", [&](Program& p) { firstOf(p, Op::LOADS)->b = 5000; }},
      {"float constant", [&](Program& p) { p.routines[0].code.insert(p.routines[0].code.begin(), Instr{Op::LOADF, 0, p.routines[0].params, 77, 0}); }},
      {"routine index", [&](Program& p) { firstOf(p, Op::CALL)->a = 42; }},
      {"native index", [&](Program& p) { firstOf(p, Op::CALLN)->a = 900; }},
      {"type index", [&](Program& p) { p.globals[0].type = 9999; }},
      {"field index", [&](Program& p) {
         Instr* f = firstOf(p, Op::FSTORE);
         ASSERT_NE(f, nullptr);
         f->b = 7;
       }},
      {"argument count", [&](Program& p) { firstOf(p, Op::CALL)->c = 0; }},
      {"immediate divisor 0", [&](Program& p) { firstOf(p, Op::MODIK)->c = 0; }},
      {"immediate divisor -1", [&](Program& p) { firstOf(p, Op::DIVIK)->c = -1; }},
      {"immediate compare's jump target", [&](Program& p) { firstOf(p, Op::JLEIK)->a = 99999; }},
      {"except handler before its try", [&](Program& p) { firstOf(p, Op::TRYX)->a = 0; }},
      {"finally block at its try", [&](Program& p) {
         Instr* t = firstOf(p, Op::TRYF);
         // Points the TRYF's target at its own index.
         t->a = int32_t(t - p.routines[0].code.data());
       }},
      {"raw element into a string register", [&](Program& p) { firstOf(p, Op::ELOADR)->a = 4; }},
      {"raw element store from a string register", [&](Program& p) { firstOf(p, Op::ESTORER)->c = 4; }},
      {"raw element of a string array", [&](Program& p) {
         // Retypes every dynamic array of Integer as an array of strings, under the raw element
         // instructions compiled for integers.
         for (auto& t : p.types)
           if (t.kind == TypeKind::DArray && t.base == TypeTable::tInteger) t.base = TypeTable::tString;
       }},
      {"falls off the end", [&](Program& p) { p.routines[1].code.back() = Instr{Op::NOP, 0, 0, 0, 0}; }},
      {"self-containing record", [&](Program& p) {
         // The first field of each record now has the record's own type.
         for (auto& t : p.types)
           if (t.kind == TypeKind::Record) t.fields[0].type = t.selfIndex;
       }},
      {"huge static array", [&](Program& p) {
         TypeInfo t;
         t.kind = TypeKind::SArray;
         t.low = 0;
         // Bounds of 0 to 2^40 give more than a trillion elements.
         t.high = int64_t(1) << 40;
         t.base = TypeTable::tInteger;
         p.types.push_back(t);
         p.globals[0].type = int32_t(p.types.size() - 1);
         p.routines[0].slots[0].type = p.globals[0].type;
       }},
  };
  for (auto& c : cases) {
    std::string img = SaveWith(c.change);
    Program p;
    std::string err;
    // The label names the failing case.
    EXPECT_FALSE(LoadImageBytes(img, p, err)) << c.what;
    EXPECT_NE(err, "") << c.what;
  }
}
