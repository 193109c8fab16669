// The engine's per-object record and its drawable mesh.
#pragma once
#include <cstdint>

#include "objects3d/mesh_object.h"

// A mesh that can be drawn: its frames' triangle lists recorded as draw batches of the
// fixed-point front end, one per frame. The batches belong to the mesh: they are
// recorded again in place when the mesh changes and released with it.
class MeshObjectX : public MeshObject {
 public:
  MeshObjectX() = default;
  ~MeshObjectX() override;
  MeshObjectX(MeshObjectX&& o) noexcept;
  MeshObjectX& operator=(MeshObjectX&& o) noexcept;

  // Builds every frame's triangle list from its vertex sequence, then records them.
  void BuildBatches() override;
  // Every frame's triangle list from its vertex sequence; frame 0's list is also
  // copied into the mesh's own list.
  void BuildTriangleLists();
  // Records every frame's triangle list as its batch, reusing the batches already
  // held; releases them when the mesh has no frames.
  void RecordBatches();
  void ReleaseBatches();

  uint32_t hasRealColours = 0;
  int32_t textureA = 0;
  int32_t textureB = 0;
};

struct ObjectSlot {
  uint8_t inUse = 0;    // holds a finished object
  uint8_t isScene = 0;  // filled by the scene reader: every mesh is drawn
  GrowArray<MeshObjectX> meshes;
  GrowArray<int32_t> textures;  // a scene's textures

  ObjectSlot() { SetSteps(); }
  // Back to the free, empty state; every mesh and its batches released.
  void Reset();
  void SetSteps() {
    meshes.step = meshes.firstCapacity = 1;
    textures.step = textures.firstCapacity = 1;
  }
};
