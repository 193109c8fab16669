#include "objects3d/mesh_batches.h"

#include <cstddef>
#include <vector>

// Stand-in store until the front end records batches itself.
namespace {
struct StoredBatch {
  std::vector<BatchRecord> records;
  bool released = false;
};
std::vector<StoredBatch> store;
}  // namespace

int32_t AllocMeshBatches(int32_t n) {
  int32_t size = (int32_t)store.size();
  for (int32_t first = 0; first + n <= size; first++) {
    int32_t k = 0;
    while (k < n && store[(size_t)(first + k)].released) k++;
    if (k == n) {
      for (k = 0; k < n; k++) store[(size_t)(first + k)].released = false;
      return first;
    }
  }
  store.resize((size_t)(size + n));
  return size;
}

void ReleaseMeshBatches(int32_t first, int32_t n) {
  for (int32_t i = first; i < first + n; i++)
    if (i >= 0 && i < (int32_t)store.size()) store[(size_t)i].released = true;
}

void RecordMeshBatch(int32_t batch, const BatchRecord* records, int32_t count, bool) {
  if (batch < 0 || batch >= (int32_t)store.size()) return;
  store[(size_t)batch].records.assign(records, records + count);
}

void DrawMeshBatch(int32_t) {}

int32_t MeshBatchStoreSize() { return (int32_t)store.size(); }
