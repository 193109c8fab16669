// The game's record arrays: DIM/REDIM shapes and capacities, append, delete, checked
// access and the index report.
#include <gtest/gtest.h>

#include "core/error_state.h"
#include "game/game_state.h"
#include "test_support.h"

namespace {

struct ArrayFixture : ::testing::Test {
  // Each test starts from a fresh, value-initialised array that has held no records yet.
  RecordArray<GameDebris> a = {};
};

TEST_F(ArrayFixture, ResizeCapacitiesAndZeroing) {
  // A first block is sized (n / 64 + 1) x 64, so 5 records get 5 / 64 + 1 = 1 block of 64, in one
  // dimension.
  a.Resize(5, 0, 0, 0);
  EXPECT_EQ(a.capacity, 64);
  EXPECT_EQ(a.count, 5);
  EXPECT_EQ(a.ndims, 1);
  GameDebris* block = a.data;
  a.At(3).dx = 7;
  a.Resize(64, 0, 0, 0);  // fits the block of 64: kept and zeroed
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.capacity, 64);
  EXPECT_EQ(a.At(3).dx, 0);
  // 65 no longer fits the 64-record block, so a new one is sized 65 / 64 + 1 = 2 blocks, 128
  // records.
  a.Resize(65, 0, 0, 0);
  EXPECT_EQ(a.capacity, 128);

  RecordArray<GameDebris> b = {};
  // Unlike a, which already had room for 64, a fresh array sized to 64 gets 64 / 64 + 1 = 2
  // blocks.
  b.Resize(64, 0, 0, 0);
  EXPECT_EQ(b.capacity, 128);  // (n / 64 + 1) x 64
  b.At(9).x = 1;
  // Shrinking within the capacity keeps the block but still zeroes the records, so record 9 reads
  // 0.
  b.Resize(10, 0, 0, 0);
  EXPECT_EQ(b.capacity, 128);
  EXPECT_EQ(b.At(9).x, 0);
}

TEST_F(ArrayFixture, ResizeToNothingFreesTheBlock) {
  // Zero and a negative first extent both free the block; each pass first refills the array.
  for (int d0 : {0, -3}) {
    a.Resize(5, 0, 0, 0);
    a.Resize(d0, 0, 0, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.ndims, 0);
  }
}

TEST_F(ArrayFixture, ExtentsBeyondTheFirstAreStoredAsPassed) {
  // The negative second extent is stored in dim1 and counts as a dimension, yet the count stays at
  // the first extent's 3.
  a.Resize(3, -2, 0, 0);
  EXPECT_EQ(a.dim1, -2);
  EXPECT_EQ(a.ndims, 2);
  EXPECT_EQ(a.count, 3);
  // With three positive extents the count is 2 x 3 x 4 = 24, and stride2 is here 2 x 3 = 6.
  a.Resize(2, 3, 4, 0);
  EXPECT_EQ(a.count, 24);
  EXPECT_EQ(a.ndims, 3);
  EXPECT_EQ(a.stride2, 6);
}

TEST_F(ArrayFixture, AppendGrowsOnlyWhenTheLastRecordWouldBeFilled) {
  // x holds each record's index, so the loop at the end can see every record survive the move to
  // the new block.
  for (int i = 0; i < 63; i++) a.Append(GameDebris{float(i), 0, 0, 0, 0});
  EXPECT_EQ(a.capacity, 64);
  GameDebris* block = a.data;
  a.Append(GameDebris{63, 0, 0, 0, 0});  // new length 64 = capacity: reallocates
  EXPECT_NE(a.data, block);
  EXPECT_EQ(a.capacity, 128);
  EXPECT_EQ(a.count, 64);
  for (int i = 0; i < 64; i++) EXPECT_EQ(a.At(i).x, i);
}

TEST_F(ArrayFixture, RedimKeepsLeadingRecords) {
  // x starts at 1, so a zero x marks a record that Redim added rather than kept.
  for (int i = 0; i < 10; i++) a.Append(GameDebris{float(i + 1), 0, 0, 0, 0});
  a.Redim(4, 0, 0, 0);
  ASSERT_EQ(a.count, 4);
  EXPECT_EQ(a.At(3).x, 4);
  // Growing back does not restore dropped records: record 4 held 5 before the shrink.
  a.Redim(8, 0, 0, 0);
  EXPECT_EQ(a.At(3).x, 4);
  EXPECT_EQ(a.At(4).x, 0);  // new records are zero
  // Redim to nothing keeps the block for later appends, which reuse it in place.
  GameDebris* block = a.data;
  a.Redim(0, 0, 0, 0);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.dim0, 0);
  EXPECT_EQ(a.data, block);
  a.Append(GameDebris{42, 0, 0, 0, 0});
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.At(0).x, 42);
}

TEST_F(ArrayFixture, DeleteMovesLaterRecordsDownAndNegativeIndexesCountFromTheEnd) {
  for (int i = 0; i < 5; i++) a.Append(GameDebris{float(i), 0, 0, 0, 0});
  // Deleting index 1 of 0..4 leaves 0, 2, 3, 4, and index -1 is the last of them.
  a.DeleteAt(1);
  EXPECT_EQ(a.count, 4);
  EXPECT_EQ(a.At(1).x, 2);
  EXPECT_EQ(a.At(-1).x, 4);
  a.DeleteAt(-1);
  EXPECT_EQ(a.count, 3);
  EXPECT_EQ(a.At(-1).x, 3);
}

// Misuse ends the program: run in a child and read what it printed.
TEST(RecordArrayErrors, BadIndexReportsAndEndsWithError9) {
  struct Case {
    const char* what;
    int index;
    bool remove;
    const char* access;
  } cases[] = {{"At past the end", 3, false, "access: [   3]"},
               {"At before the start", -4, false, "access: [  -1]"},
               {"DeleteAt past the end", 3, true, "access: [   3]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempConsoleRoot root;
    ChildResult r = RunInChild([&] {
      RecordArray<GameBomb> bombsHere = {};
      // Three records make the reported bound 3 in every case; an index of -4 counts back to 3 - 4
      // = -1, which the report shows.
      for (int i = 0; i < 3; i++) bombsHere.Append(GameBomb{0, 0});
      if (c.remove) bombsHere.DeleteAt(c.index);
      else bombsHere.At(c.index).x = 1;
    });
    EXPECT_EQ(r.status, 0);  // the program end exits with 0 and prints the code
    EXPECT_NE(r.out.find("bounds: [   3]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.access), std::string::npos) << r.out;
    // The bounds line goes to standard error as well as to standard output.
    EXPECT_NE(r.err.find("bounds: [   3]\n"), std::string::npos);
    EXPECT_NE(r.out.find("OST Error: 9"), std::string::npos) << r.out;
  }
}

TEST(RecordArrayErrors, AppendToTwoDimensionsIsError8AndHugeSizesError7) {
  TempConsoleRoot root;
  ChildResult r = RunInChild([] {
    RecordArray<GameBomb> grid = {};
    grid.Resize(2, 2, 0, 0);
    grid.Append(GameBomb{1, 1});
  });
  EXPECT_NE(r.out.find("OST Error: 8"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("bounds:"), std::string::npos);

  r = RunInChild([] {
    RecordArray<GameSmoke> huge = {};
    huge.Resize(65536, 65536, 2, 0);  // 2^33 records: no block can hold them
  });
  EXPECT_NE(r.out.find("OST Error: 7"), std::string::npos) << r.out;
}

}  // namespace
