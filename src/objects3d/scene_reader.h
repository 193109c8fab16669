// The scene reader: files whose first four bytes are ";DDW" put several objects and
// their textures into one object slot.
//
// A scene is a configuration text: section "textures" with "count" and the image names
// under the keys "1" .. count; section "objects" with "count" and, for each i, the object
// file under key i and its texture numbers (counting from 1) under i "ta" and i "tb".
// Names are relative to the scene's folder. Sections and keys ignore letter case; a
// missing value reads as "0".
#pragma once
#include <cstdint>

struct ObjectSlot;

// Most entries of either kind one scene may list.
enum { kMaxSceneEntries = 4096 };

// Fills the slot from the scene file's text, already read from name (resolved; its
// folder is the entries' folder); colourKey is the device's key for loaded images. The
// slot has been reset by the caller. 1 when read (entries that cannot be loaded give
// meshes without frames or are skipped); 0 with the slot reset for a name too long to
// address or a count above kMaxSceneEntries.
int LoadDdwScene(const char* name, const uint8_t* text, uint32_t size, ObjectSlot* slot, uint32_t colourKey);
