/*
 * Tests the runtime array type RtArray through its public fields (data, capacity, extent0,
 * extent1, dimensions, step1..step3) and its Resize, ResizeExact, ResizeKeep, At and Push calls.
 * Accesses that should end the program run in a child through RunInChild. The test then checks the
 * child's exit status and its stdout and stderr text. Number arrays and string arrays are checked
 * apart because they grow, zero and free their blocks by different rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/error_state.h"
#include "core/rt_array.h"
#include "test_support.h"

// Counts every occurrence, overlaps included, because the search resumes one byte past each hit:
// "aa" in "aaa" counts 2.
static int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The growth steps the test pins: Resize(8) gives capacity 16 and Resize(7) gives 8. Shrinking
// from 7 to 5 reuses the same block and zeroes only the first 5 elements, so elements 5 and 7 keep
// the values written before.
TEST(NumberArray, GrowsInStepsOfEightAndZeroesOnlyTheCount) {
  RtArray<int32_t> a;
  a.Resize(8);
  EXPECT_EQ(a.capacity, 16);

  RtArray<float> b;
  b.Resize(7);
  EXPECT_EQ(b.capacity, 8);
  for (int i = 0; i < 8; i++) b.data[i] = (float)(i + 1);
  float* block = b.data;
  b.Resize(5);
  EXPECT_EQ(b.data, block);
  EXPECT_EQ(b.capacity, 8);
  for (int i = 0; i < 5; i++) EXPECT_EQ(b.data[i], 0.0f) << i;
  EXPECT_EQ(b.data[5], 6.0f);
  EXPECT_EQ(b.data[7], 8.0f);
  EXPECT_EQ(b.extent0, 5);
  EXPECT_EQ(b.dimensions, 1);

  // A first extent below 1 always takes a fresh, zeroed block of 8.
  b.data[6] = 9;
  // data[6] was set to 9 just before this, so a reused block would fail the zero check at index 6.
  b.Resize(0);
  EXPECT_EQ(b.capacity, 8);
  EXPECT_EQ(b.extent0, 0);
  EXPECT_EQ(b.dimensions, 0);
  for (int i = 0; i < 8; i++) EXPECT_EQ(b.data[i], 0.0f);
}

// Each case traced: step1 is extent0, step2 is step1 times extent1, step3 is step2 times the third
// extent. For {2,3,4,5} that gives 2, 6, 24 and a count of 120. A negative first extent becomes 0
// but still leaves dimensions at 2. In {4,0,2,0} the zero middle extent makes step2 0, while the
// element count of 8 skips it.
TEST(NumberArray, ShapeFieldsFollowTheGivenExtents) {
  struct Case {
    int32_t d[4];
    int32_t extent0, dimensions, step1, step2, step3;
    int64_t count;
  } cases[] = {
      {{5, 3, 0, 0}, 5, 2, 5, 15, 0, 15},
      {{-3, 2, 0, 0}, 0, 2, 0, 0, 0, 0},
      {{2, 3, 4, 5}, 2, 4, 2, 6, 24, 120},
      {{4, 0, 2, 0}, 4, 3, 4, 0, 0, 8},
      {{0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    RtArray<int32_t> a;
    a.Resize(c.d[0], c.d[1], c.d[2], c.d[3]);
    EXPECT_EQ(a.extent0, c.extent0);
    EXPECT_EQ(a.extent1, c.d[1]);
    EXPECT_EQ(a.dimensions, c.dimensions);
    EXPECT_EQ(a.step1, c.step1);
    EXPECT_EQ(a.step2, c.step2);
    EXPECT_EQ(a.step3, c.step3);
    EXPECT_EQ(ArrayElementCount(c.d[0], c.d[1], c.d[2], c.d[3]), c.count);
    EXPECT_GE(a.capacity, c.count);
    EXPECT_EQ(ArrayExtent(a, 1), c.d[1]);
  }
  RtArray<int32_t> a;
  a.Resize(2, 3, 4, 5);
  EXPECT_EQ(ArrayExtent(a, 3), 5);
  // ArrayExtent answers 0 for a dimension number outside 1..4.
  EXPECT_EQ(ArrayExtent(a, 4), 0);
  EXPECT_EQ(ArrayExtent(a, -1), 0);
}

// The first index varies fastest, so At(i0, i1) is data[i0 + 5 * i1]. A negative first index
// counts back from extent0: At(-1, 2) is i0 = 4, which holds 4 + 10 * 2 = 24.
TEST(NumberArray, AccessLayoutAndNegativeFirstIndex) {
  RtArray<int32_t> a;
  a.Resize(5, 3);
  for (int i1 = 0; i1 < 3; i1++)
    for (int i0 = 0; i0 < 5; i0++) a.At(i0, i1) = i0 + 10 * i1;
  for (int i = 0; i < 15; i++) EXPECT_EQ(a.data[i], i % 5 + 10 * (i / 5));
  EXPECT_EQ(a.At(-1, 2), 24);  // the last of the first dimension
  EXPECT_EQ(&a.At(-5), &a.data[0]);
  RtArray<float> b;
  b.Resize(5);
  EXPECT_EQ(&b.At(-1), &b.data[4]);
}

// ResizeExact sizes the block to the element count exactly, 3 * 2 = 6. At a count of 0 it still
// leaves a non-null pointer with capacity 0, so writing At(0) must raise error 9 in the child.
TEST(NumberArray, ResizeExactHoldsTheCountOnly) {
  RtArray<float> a;
  a.ResizeExact(3, 2);
  EXPECT_EQ(a.capacity, 6);
  RtArray<float> e;
  e.ResizeExact(0);
  EXPECT_EQ(e.capacity, 0);
  EXPECT_NE(e.data, nullptr);
  ChildResult r = RunInChild([&] { e.At(0) = 1; });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("OST Error: 9"), std::string::npos);
}

// Assigning over a larger array takes the source's shape as well as its elements. The copy
// constructor gets a block of its own.
TEST(NumberArray, CopyTakesExtentsAndElements) {
  RtArray<int32_t> a, b;
  a.Resize(3, 2);
  for (int i = 0; i < 6; i++) a.data[i] = i + 1;
  b.Resize(40);
  b = a;
  EXPECT_EQ(b.extent0, 3);
  EXPECT_EQ(b.extent1, 2);
  EXPECT_EQ(b.At(2, 1), 6);
  RtArray<int32_t> c(a);
  EXPECT_EQ(c.At(1, 1), 5);
  EXPECT_NE(c.data, a.data);
}

// Each bad access prints its report three times on both streams, then error 9 ends the
// program with status 0.
TEST(ArrayIndexError, ReportLinesPerElementType) {
  struct Case {
    const char* name;
    std::function<void()> access;
    const char* bounds;
    const char* access_line;
  } cases[] = {
      {"int (7,1) of (5,3)", [] { RtArray<int32_t> a; a.Resize(5, 3); a.At(7, 1); },
       "bounds: [   5][   3]\n", "access: [   7][   1]\n"},
      {"string (7,1) of (5,3)", [] { RtArray<RtString> a; a.Resize(5, 3); a.At(7, 1); },
       "bounds: [   5][   3]\n", "access: [   7][   1]\n"},
      {"float shows the first pair only", [] { RtArray<float> a; a.Resize(5, 3); a.At(7, 1); },
       "bounds: [   5]\n", "access: [   7]\n"},
      {"adjusted negative index", [] { RtArray<int32_t> a; a.Resize(5); a.At(-6); },
       "bounds: [   5]\n", "access: [  -1]\n"},
      {"second index at its extent", [] { RtArray<int32_t> a; a.Resize(4, 3); a.At(0, 3); },
       "bounds: [   4][   3]\n", "access: [   0][   3]\n"},
      {"empty array", [] { RtArray<int32_t> a; a.Resize(0); a.At(0); },
       "bounds: [   0]\n", "access: [   0]\n"},
      {"never resized", [] { RtArray<RtString> a; a.At(0); },
       "bounds: [   0]\n", "access: [   0]\n"},
  };
  // Each access runs in its own child. Both report lines must appear three times on stdout, and
  // the bounds line followed by the access line three times on stderr. The "adjusted negative
  // index" case shows At(-6) on an extent of 5 reported as -1, after extent0 was added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunInChild(c.access);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Count(r.out, c.bounds), 3);
    EXPECT_EQ(Count(r.out, c.access_line), 3);
    EXPECT_EQ(Count(r.err, std::string(c.bounds) + c.access_line), 3);
    EXPECT_NE(r.out.find("OST Error: 9\n"), std::string::npos);
  }
}

// Across the three reports the shown indices widen from two to three to four, with the ones not
// yet shown printed as 0. stderr must hold exactly these reports, and stdout must begin with them.
TEST(ArrayIndexError, ThreeReportsWidenTheIndicesShown) {
  ChildResult r = RunInChild([] {
    RtArray<int32_t> a;
    a.Resize(2, 2, 2, 2);
    a.At(1, 1, 1, 5);
  });
  const char* expected =
      "bounds: [   2][   2][   2][   2]\naccess: [   1][   1][   0][   0]\n"
      "bounds: [   2][   2][   2][   2]\naccess: [   1][   1][   1][   0]\n"
      "bounds: [   2][   2][   2][   2]\naccess: [   1][   1][   1][   5]\n";
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out.rfind(expected, 0), 0u);
}

// An index on an unused or negative dimension never reaches past the block.
TEST(ArrayIndexError, UnusedAndNegativeDimensionsStayInsideTheBlock) {
  // Each bad access targets a dimension with no room: an index of 1 on a one-dimensional array,
  // any index on a zero extent, the third dimension behind a negative second extent, and a
  // negative second index. Each one must end with error 9.
  RtArray<int32_t> a;
  a.Resize(4, 0, 2);  // middle dimension unused
  a.At(3, 0, 1) = 7;
  EXPECT_EQ(a.At(3, 0, 1), 7);
  std::function<void()> bad[] = {
      [] { RtArray<int32_t> b; b.Resize(5); b.At(0, 1); },
      [] { RtArray<int32_t> b; b.Resize(4, 0, 2); b.At(0, 1, 1); },
      [] { RtArray<int32_t> b; b.Resize(4, -2, 3); b.At(0, 0, 2); },
      [] { RtArray<int32_t> b; b.Resize(4, 2); b.At(0, -1); },
  };
  for (auto& fn : bad) {
    ChildResult r = RunInChild(fn);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("OST Error: 9\n"), std::string::npos);
  }
}

// Counts are computed in 64 bits: extents whose product wraps to a small 32-bit number
// must not get a small block.
TEST(ArrayAllocation, UnallocatableCountIsErrorSeven) {
  std::function<void()> cases[] = {
      [] { RtArray<int32_t> a; a.Resize(65536, 65536); },  // 2^32 wraps to 0
      [] { RtArray<float> a; a.Resize(65536, 65536, 2, 2); },
      [] { RtArray<float> a; a.ResizeExact(100000, 100000); },
      [] { RtArray<RtString> a; a.Resize(2, 65536, 32768); },
      [] { RtArray<RtString> a; a.ResizeKeep(INT32_MAX, 2); },
  };
  // Each must report error 7 and exit with status 0, with no crash or small allocation.
  for (auto& fn : cases) {
    ChildResult r = RunInChild(fn);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("OST Error: 7\n"), std::string::npos);
  }
}

// A first push gives capacity 64, and pushes 2..63 stay in that block. The 64th push moves to a
// block of 128. Push returns a reference to the element it just stored.
TEST(StringArray, PushGrowsBySixtyFour) {
  RtArray<RtString> a;
  a.Push(RtString("first"));
  EXPECT_EQ(a.capacity, 64);
  RtString* block = a.data;
  for (int i = 2; i <= 63; i++) a.Push(RtString(std::to_string(i).c_str()));
  EXPECT_EQ(a.data, block);  // the 63rd push stays in place
  EXPECT_EQ(a.extent0, 63);
  RtString& last = a.Push(RtString("64th"));
  EXPECT_EQ(a.capacity, 128);
  EXPECT_NE(a.data, block);
  EXPECT_EQ(a.extent0, 64);
  EXPECT_STREQ(last.c_str(), "64th");
  EXPECT_STREQ(a.At(0).c_str(), "first");
  EXPECT_STREQ(a.At(62).c_str(), "63");
  EXPECT_STREQ(a.At(-1).c_str(), "64th");
}

// Push appends only to a one-dimensional array, so a shape of (4, 2) must raise error 8.
TEST(StringArray, PushOntoTwoDimensionsIsErrorEight) {
  ChildResult r = RunInChild([] {
    RtArray<RtString> a;
    a.Resize(4, 2);
    a.Push(RtString("x"));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("OST Error: 8\n"), std::string::npos);
}

// Going from (3, 2) to (5, 1) keeps the elements at i1 = 0 for i0 0..2 and leaves the new elements
// 3 and 4 empty. ResizeKeep(0) then clears the shape fields but keeps both the block and its old
// strings.
TEST(StringArray, ResizeKeepKeepsTheOverlapOfTheFirstTwoDimensions) {
  RtArray<RtString> a;
  a.Resize(3, 2);
  for (int i0 = 0; i0 < 3; i0++)
    for (int i1 = 0; i1 < 2; i1++) a.At(i0, i1) = RtString((std::to_string(i0) + "," + std::to_string(i1)).c_str());
  a.ResizeKeep(5, 1);
  EXPECT_EQ(a.extent0, 5);
  EXPECT_EQ(a.extent1, 1);
  for (int i0 = 0; i0 < 3; i0++) EXPECT_EQ(std::string(a.At(i0, 0).c_str()), std::to_string(i0) + ",0");
  EXPECT_STREQ(a.At(3, 0).c_str(), "");
  EXPECT_STREQ(a.At(4, 0).c_str(), "");

  // A first extent below 1 forgets the shape but keeps the block.
  RtString* block = a.data;
  a.ResizeKeep(0);
  EXPECT_EQ(a.extent0, 0);
  EXPECT_EQ(a.dimensions, 0);
  EXPECT_EQ(a.data, block);
  EXPECT_STREQ(a.data[0].c_str(), "0,0");
}

// Shrinking a string array empties the elements inside the new count but keeps each one's
// character buffer, and element 12, above the count, is untouched. Resize(0) frees the block, and
// Resize(64) then takes capacity 128, as the 64th push does.
TEST(StringArray, ResizeEmptiesInPlaceOrFreesAtZero) {
  RtArray<RtString> a;
  a.Resize(10);
  EXPECT_EQ(a.capacity, 64);
  a.At(2) = RtString("some text");
  a.data[12] = RtString("above");
  char* buffer = a.At(2).data;
  a.Resize(8);
  EXPECT_EQ(a.capacity, 64);
  EXPECT_STREQ(a.At(2).c_str(), "");
  EXPECT_EQ(a.data[2].data, buffer);  // buffer kept
  EXPECT_STREQ(a.data[12].c_str(), "above");
  a.Resize(0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.capacity, 0);
  a.Resize(64);
  EXPECT_EQ(a.capacity, 128);
}
