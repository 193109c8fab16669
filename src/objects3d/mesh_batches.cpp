/*
 * Thin wrappers that map what the meshes need onto the global software context g_SwrContext:
 * allocating and releasing runs of batches, recording one triangle list into a batch, drawing it,
 * and reporting the store size.
 */
#include "objects3d/mesh_batches.h"

#include "gl/swr_context.h"

int32_t AllocMeshBatches(int32_t n) { return g_SwrContext.AllocBatches(n); }

void ReleaseMeshBatches(int32_t first, int32_t n) { g_SwrContext.ReleaseBatches(first, n); }

void RecordMeshBatch(int32_t batch, const BatchRecord* records, int32_t count, bool coloured) {
  g_SwrContext.SelectBatch(batch);
  g_SwrContext.DrawArrays(4, count, records, 1, 1, 1, coloured ? 1 : 0, 1);
  g_SwrContext.UnselectBatch();
}

void DrawMeshBatch(int32_t batch) { g_SwrContext.DrawBatches(batch, 1); }

int32_t MeshBatchStoreSize() { return g_SwrContext.BatchCount(); }
