// What the meshes need of the front end's draw batches: recording a frame's triangle
// list, drawing it, and giving batches back.
#pragma once
#include <cstdint>

// One triangle-list vertex as handed to the front end (36 bytes): position, normal,
// texture coordinates, then the colour bytes red, green, blue, 255.
struct BatchRecord {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  uint8_t colour[4];
};
static_assert(sizeof(BatchRecord) == 36, "batch records are nine words");

// n consecutive batches; answers the first.
int32_t AllocMeshBatches(int32_t n);
void ReleaseMeshBatches(int32_t first, int32_t n);
// Replaces the contents of a batch by the triangles of count records.
void RecordMeshBatch(int32_t batch, const BatchRecord* records, int32_t count, bool coloured);
void DrawMeshBatch(int32_t batch);
// Batches the front end holds, released ones included (the store's size).
int32_t MeshBatchStoreSize();
