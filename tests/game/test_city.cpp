// The city generator and the reset of the game objects.
#include <gtest/gtest.h>

#include "core/isaac_random.h"
#include "game/game_routines.h"
#include "game/game_state.h"

namespace {

// Sizes the six column arrays to 20 entries and reseeds, so each test starts from the same random
// sequence.
struct CityFixture : ::testing::Test {
  void SetUp() override {
    for (RtArray<float>* a : {&roofFront, &buildingFront, &heightFront, &roofBack, &buildingBack, &heightBack})
      a->Resize(20);
    SeedRandom(1234);
  }
};

TEST_F(CityFixture, HeightsGrowWithTheCityUpToTheirCaps) {
  struct Case {
    float city;
    int frontLow, frontHigh, backLow, backHigh;
  } cases[] = {{1, 4, 7, 3, 5}, {5, 8, 11, 7, 9}, {9, 9, 11, 8, 10}, {30, 9, 11, 8, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.city);
    city = c.city;
    int seenLow = 99, seenHigh = -1;
    // Forty cities per case, so that both ends of the front range are reached, which the exact
    // checks after the loop need.
    for (int round = 0; round < 40; round++) {
      NewCity();
      for (int col = 1; col <= 14; col++) {
        float h = heightFront.At(col);
        EXPECT_GE(h, c.frontLow);
        EXPECT_LE(h, c.frontHigh);
        seenLow = std::min(seenLow, int(h)), seenHigh = std::max(seenHigh, int(h));
        EXPECT_GE(roofFront.At(col), 0);
        EXPECT_LE(roofFront.At(col), 2);
        EXPECT_GE(buildingFront.At(col), 0);
        EXPECT_LE(buildingFront.At(col), 2);
      }
      // Back rows fill columns 1 to 15, one more than the front's 1 to 14.
      for (int col = 1; col <= 15; col++) {
        EXPECT_GE(heightBack.At(col), c.backLow);
        EXPECT_LE(heightBack.At(col), c.backHigh);
      }
      // Columns the generator never writes stay empty.
      for (int col : {0, 15, 16, 17, 18, 19}) EXPECT_EQ(heightFront.At(col), 0);
      EXPECT_EQ(heightBack.At(0), 0);
      EXPECT_GE(skyTop, 0);
      // skyTop must fit in 24 bits: 0 to 16777215.
      EXPECT_LT(skyTop, 16777216);
    }
    EXPECT_EQ(seenLow, c.frontLow);  // the whole range is reached
    EXPECT_EQ(seenHigh, c.frontHigh);
  }
}

TEST_F(CityFixture, TwoCitiesInARowDiffer) {
  city = 1;
  NewCity();
  std::vector<float> first;
  // Heights stay below 100, so front * 100 + back keeps both; front 7 and back 5 give 705.
  for (int col = 0; col < 20; col++) first.push_back(heightFront.At(col) * 100 + heightBack.At(col));
  float sky = skyBottom;
  NewCity();
  std::vector<float> second;
  for (int col = 0; col < 20; col++) second.push_back(heightFront.At(col) * 100 + heightBack.At(col));
  // Either some column or the sky colour must change.
  EXPECT_TRUE(first != second || sky != skyBottom);
}

TEST_F(CityFixture, SameSeedSameCity) {
  city = 3;
  // The same seed before NewCity gives the same front columns.
  SeedRandom(77);
  NewCity();
  std::vector<float> first;
  for (int col = 0; col < 20; col++) first.push_back(heightFront.At(col));
  SeedRandom(77);
  NewCity();
  for (int col = 0; col < 20; col++) EXPECT_EQ(heightFront.At(col), first[col]);
}

TEST(ClearGameObjects, EmptiesEveryArrayAndKeepsTheBlocks) {
  // Run on empty arrays first, to show that it is harmless there.
  ClearGameObjects();  // on empty arrays: nothing happens
  for (int i = 0; i < 5; i++) {
    AddBomb(1, 2);
    AddBlock(0, 0, 1);
    AddDebris(0, 0, 90);
    AddPlane(-20, 14);
    AddPerson(5, 5);
    AddSmoke(3, 4);
  }
  // The block storage pointer is kept so that clearing can be checked to reuse it rather than free
  // it.
  GameBlock* block = blocks.data;
  ClearGameObjects();
  EXPECT_EQ(bombs.count + blocks.count + debris.count + planes.count + people.count + smoke.count, 0);
  EXPECT_EQ(blocks.dim0, 0);
  EXPECT_EQ(blocks.data, block);
}

}  // namespace
