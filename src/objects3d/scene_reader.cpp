#include "objects3d/scene_reader.h"

#include "objects3d/object_slot.h"

// Until scenes are read: an empty scene slot.
int LoadDdwScene(const char*, ObjectSlot* slot, uint32_t) {
  slot->inUse = 1;
  slot->isScene = 1;
  return 1;
}
