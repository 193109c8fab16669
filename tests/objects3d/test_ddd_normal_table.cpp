/*
 * Checks kDddNormalTable exactly against the shared data file, entry by entry, and checks that
 * NearestDddNormal maps each entry, and a copy scaled by 3, back to its own index.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "objects3d/ddd_normal_table.h"

TEST(DddNormalTable, AgreesWithTheSharedTable) {
  FILE* f = fopen(OST_DATA_DIR "/vertex-normals-162.txt", "r");
  ASSERT_NE(f, nullptr) << OST_DATA_DIR;
  int n = 0;
  float x, y, z;
  while (fscanf(f, "%f %f %f", &x, &y, &z) == 3) {
    ASSERT_LT(n, kDddNormalCount);
    EXPECT_EQ(kDddNormalTable[n][0], x) << n;
    EXPECT_EQ(kDddNormalTable[n][1], y) << n;
    EXPECT_EQ(kDddNormalTable[n][2], z) << n;
    n++;
  }
  fclose(f);
  EXPECT_EQ(n, kDddNormalCount);
  // Entry 5 is the +z direction that the binary tests write.
  EXPECT_EQ(kDddNormalTable[5][2], 1.0f);
}

TEST(DddNormalTable, NearestEntry) {
  for (int i = 0; i < kDddNormalCount; i++) {
    const float* t = kDddNormalTable[i];
    EXPECT_EQ(NearestDddNormal(t[0], t[1], t[2]), i);
    EXPECT_EQ(NearestDddNormal(3 * t[0], 3 * t[1], 3 * t[2]), i);  // length does not matter
  }
  // The zero vector gives index 0.
  EXPECT_EQ(NearestDddNormal(0, 0, 0), 0);
  EXPECT_EQ(NearestDddNormal(0.01f, 0.02f, 0.99f), 5);
}
