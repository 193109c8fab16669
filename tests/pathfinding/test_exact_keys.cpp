#include <gtest/gtest.h>

#include "search_checksum.h"

// Recorded on x86-64 and checked on the console's soft-float ARM build: any change of
// key, cost, tie-break or neighbour order, or of rounding, moves the value.
TEST(AStarSearch, SameExpansionsOnEveryTarget) {
  SearchChecksum sum = ChecksumOfSearches();
  EXPECT_EQ(sum.searches, 240u);
  EXPECT_GT(sum.expansions, 10000u);
  EXPECT_EQ(sum.hash, 0x88ba6b06u) << std::hex << sum.hash << std::dec << " " << sum.expansions;
}
