#include "pathfinding/node_factory.h"

#include <new>

uint32_t NodeFactory::AllocateNodes(uint32_t n) {
  if (n == 0) return 0;
  delete[] nodes;
  nodes = nullptr;
  count = 0;
  used = 0;
  nodes = new (std::nothrow) Node[n];  // not initialised: every take sets its fields
  if (!nodes) return 0;
  count = n;
  return 1;
}
