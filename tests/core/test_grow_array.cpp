/*
 * Tests GrowArray's growth rule with its defaults: capacity starts at 0, becomes 512 on the first
 * append, then grows by 128 when the 513th, 641st and later elements arrive. Stored elements keep
 * their values across each move of the block.
 */
#include <gtest/gtest.h>

#include "core/grow_array.h"
#include "core/rt_string.h"

TEST(GrowArray, CapacityFollowsTheGrowthRule) {
  GrowArray<int> a;
  EXPECT_EQ(a.capacity, 0);
  struct { int appends; int capacity; } steps[] = {{1, 512}, {511, 512}, {512, 512}, {513, 640},
                                                   {639, 640}, {640, 768}, {768, 896}};
  int done = 0;
  for (auto& s : steps) {
    while (done < s.appends) a.Append(done++);
    EXPECT_EQ(a.capacity, s.capacity) << s.appends;
    EXPECT_EQ(a.count, s.appends);
  }
  for (int i = 0; i < a.count; i++) ASSERT_EQ(a[i], i);
}

TEST(GrowArray, OwnsStringRecordsAndTakesItsOwnElement) {
  GrowArray<RtString> a;
  a.firstCapacity = 2;
  a.step = 2;
  a.Append(RtString("first"));
  // Appending a[0] while the block must grow reads the source from the block being replaced, and
  // every copy must still read "first".
  for (int i = 0; i < 9; i++) a.Append(a[0]);  // the source moves when the block grows
  EXPECT_EQ(a.count, 10);
  EXPECT_EQ(a.capacity, 12);
  for (auto& s : a) EXPECT_STREQ(s.data, "first");
  // A move leaves the source with count 0 and the new array with all ten elements.
  GrowArray<RtString> b(std::move(a));
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(b.count, 10);
}
