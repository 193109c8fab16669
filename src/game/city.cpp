// The city: the generator of its columns and sky, the reset of the game objects, and
// the per-frame update of the front row with the crash and bomb hit tests.
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"

// Packs three random channels as r + 256 * g + 65536 * b, the layout that SplitColour takes apart.
static float SkyColour() {
  float r = float(RandomInt(255));
  float g = float(RandomInt(255));
  float b = float(RandomInt(255));
  return r + 256 * g + 65536 * b;
}

void NewCity() {
  for (int c = 1; c <= 14; c++) {
    roofFront.At(c) = float(RandomInt(2));
    buildingFront.At(c) = float(RandomInt(2));
    // Front heights are city plus 3 plus RandomInt(3); anything above 11 is replaced by 11 minus
    // RandomInt(2), so high city numbers stop growing the skyline.
    heightFront.At(c) = float(RandomInt(3)) + 3 + city;
    if (heightFront.At(c) > 11) heightFront.At(c) = 11 - float(RandomInt(2));
  }
  for (int c = 1; c <= 15; c++) {
    roofBack.At(c) = float(RandomInt(2));
    buildingBack.At(c) = float(RandomInt(2));
    // The back row is built the same way, from 2 instead of 3, and is capped at 10.
    heightBack.At(c) = float(RandomInt(2)) + 2 + city;
    if (heightBack.At(c) > 10) heightBack.At(c) = 10 - float(RandomInt(2));
  }
  skyBottom = SkyColour();
  skyTop = SkyColour();
}

template <typename T>
static void EmptyRecords(RecordArray<T>& array) {
  while (array.count > 0) array.DeleteAt(0);
}

void ClearGameObjects() {
  EmptyRecords(planes);
  EmptyRecords(blocks);
  EmptyRecords(debris);
  EmptyRecords(bombs);
  EmptyRecords(smoke);
  EmptyRecords(people);
}

void ThrowDebris(float x, float y) {
  for (int k = 0; k < 76; k++) AddDebris(x + 4, y + 4, float(RandomInt(360)));
}

void UpdateCity() {
  int32_t i = 0;
  // i advances only when the block is kept; after DeleteAt(i) the same index is tested again.
  while (i < blocks.count) {
    GameBlock& block = blocks.At(i);
    float x = block.x, y = block.y, frame = block.frame;
    // x / 20 picks the roofFront entry whose frame is drawn here, and a bomb hit sets that entry
    // to 3.
    int32_t column = int32_t(x / 20);
    // The roof is drawn 16 pixels above the block, and only while y < 224.
    if (y < 224) DrawImageFrame(kImgRoof, int32_t(roofFront.At(column)), int32_t(x), int32_t(y - 16));
    DrawImageFrame(kImgBuildings, int32_t(frame), int32_t(x), int32_t(y));

    planeHit = 0;
    planeHit = float(TestFrameCollision(kImgRoof, int32_t(frame), int32_t(x), int32_t(y), kImgPlane, 0,
                                        int32_t(planeX), int32_t(planeY + 8)));
    // Once crashed is set, later blocks in this frame or later frames that touch the plane throw
    // no more debris.
    if (planeHit != 0 && crashed == 0) {
      crashed = 1;
      ThrowDebris(x, y);
      planeHit = 0;
    }

    bombHit = 0;
    bombHit = float(TestFrameCollision(kImgRoof, int32_t(frame), int32_t(x), int32_t(y), kImgBomb, 0,
                                       int32_t(bombX), int32_t(bombY)));
    if (bombHit != 0) {
      score += 10;
      PlaySoundSlot(RandomInt(2) + 1, 0, 1);
      ThrowDebris(x, y);
      roofFront.At(column) = 3;
      bombPower -= 1;
      blocks.DeleteAt(i);
    } else if (y > 208) {
      blocks.DeleteAt(i);
    } else {
      i++;
    }
  }
}
