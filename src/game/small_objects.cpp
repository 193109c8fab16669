// The small moving objects of the play screen: the falling bomb, smoke puffs, debris
// and the pilot. Each step walks its array from index 0; a removed record moves the
// later ones down and the walk goes on at the same index.
#include "game/game_routines.h"
#include "game/game_state.h"
#include "game/runtime_builtins.h"

static void EndBomb(int32_t i) {
  keyDelay = 5;
  bombActive = 0;
  bombs.DeleteAt(i);
}

void UpdateBombs() {
  int32_t i = 0;
  while (i < bombs.count) {
    GameBomb& bomb = bombs.At(i);
    bomb.y += 2;
    DrawImageAt(kImgBomb, int32_t(bomb.x), int32_t(bomb.y));
    if (bomb.y >= 224) {  // the ground
      EndBomb(i);
      continue;
    }
    // Recorded before the power test: the city update of this frame still tests the
    // position a spent bomb has just reached.
    bombX = bomb.x;
    bombY = bomb.y;
    if (bombPower <= 0) {
      EndBomb(i);
      continue;
    }
    i++;
  }
}

void DrawSmoke() {
  for (int32_t i = 0; i < smoke.count; i++) {
    const GameSmoke& puff = smoke.At(i);
    DrawImageFrame(kImgSmoke, 0, int32_t(puff.x - 1), int32_t(puff.y - 1));
  }
}

void UpdateSmoke() {
  int32_t i = 0;
  while (i < smoke.count) {
    GameSmoke& puff = smoke.At(i);
    puff.timer += 1;
    if (puff.timer > 2) {
      puff.x += float(RandomInt(2)) - 1;
      puff.y -= 1;
      puff.timer = 0;
    }
    if (puff.y < puff.sourceY - puff.height) {
      // Risen past its height: a new puff starts at the source, at the array's end.
      AddSmoke(puff.sourceX, puff.sourceY);  // may move the block: puff is not used after
      smoke.DeleteAt(i);
      continue;
    }
    DrawImageFrame(kImgParticle, 1, int32_t(puff.x), int32_t(puff.y));
    i++;
  }
}

void UpdateDebris() {
  int32_t i = 0;
  while (i < debris.count) {
    GameDebris& piece = debris.At(i);
    piece.x += piece.dx;
    piece.y += piece.dy;
    piece.dy += 0.3f;
    if (piece.y > 224) {
      debris.DeleteAt(i);
      continue;
    }
    DrawImageFrame(kImgParticle, int32_t(piece.frame), int32_t(piece.x), int32_t(piece.y));
    i++;
  }
}

void UpdatePeople() {
  int32_t i = 0;
  while (i < people.count) {
    GamePerson& person = people.At(i);
    person.timer += 1;
    if (person.timer > 3) {
      person.frame += 1;
      person.timer = 0;
    }
    if (person.frame > 7) person.frame = 0;
    DrawImageFrame(kImgPilot, int32_t(person.frame), int32_t(person.x), int32_t(person.y));
    if (landedTimer > 150) {  // the pilot boards again
      people.DeleteAt(i);
      continue;
    }
    i++;
  }
}

void AddBomb(float x, float y) { bombs.Append(GameBomb{x, y}); }

void AddBlock(float x, float y, float frame) { blocks.Append(GameBlock{x, y, frame}); }

void AddPerson(float x, float y) { people.Append(GamePerson{x, y, 0, 0}); }

void AddDebris(float x, float y, float angle) {
  GameDebris piece;
  piece.x = x;
  piece.y = y;
  piece.frame = float(RandomInt(1));
  piece.dx = CosDegrees(angle) * float(RandomInt(3));
  piece.dy = SinDegrees(angle) * float(RandomInt(4));
  debris.Append(piece);
}

void AddPlane(float x, float y) { planes.Append(GamePlane{x, y, 0, 0, 1, 0, 0, 2}); }

void AddSmoke(float x, float y) {
  GameSmoke puff;
  puff.x = x;
  puff.y = y;
  puff.timer = float(RandomInt(3));
  puff.height = float(RandomInt(15));
  puff.sourceX = x;
  puff.sourceY = y;
  smoke.Append(puff);
}
