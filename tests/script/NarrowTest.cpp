// Check: NARROW's kinds truncate to the right width and sign, and each integer type maps to the kind of its own width.
#include <gtest/gtest.h>

#include <cstdint>

#include "script/Opcodes.h"

using namespace script;

TEST(Narrow, EachKindWrapsToItsWidthAndSign) {
  struct Case {
    int kind;
    int64_t in, out;
  };
  const Case cases[] = {
      {1, 127, 127},
      {1, 128, -128},
      {1, -129, 127},
      {2, -1, 255},
      {2, 256, 0},
      {3, 32768, -32768},
      {4, -1, 65535},
      {4, 65536, 0},
      {5, INT64_C(2147483648), INT32_MIN},
      {5, -1, -1},
      {6, -1, INT64_C(4294967295)},
      {6, INT64_C(4294967296), 0},
      {0, INT64_MIN, INT64_MIN},
      {0, INT64_MAX, INT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(NarrowValue(c.in, c.kind), c.out) << c.kind << " " << c.in;
}

TEST(Narrow, IntegerTypesMapToTheKindOfTheirWidth) {
  EXPECT_EQ(IntegerNarrowKind(8, true), 1);
  EXPECT_EQ(IntegerNarrowKind(8, false), 2);
  EXPECT_EQ(IntegerNarrowKind(16, true), 3);
  EXPECT_EQ(IntegerNarrowKind(16, false), 4);
  EXPECT_EQ(IntegerNarrowKind(32, true), 5);
  EXPECT_EQ(IntegerNarrowKind(32, false), 6);
  EXPECT_EQ(IntegerNarrowKind(64, true), 0);
  EXPECT_EQ(IntegerNarrowKind(64, false), 0);
}
