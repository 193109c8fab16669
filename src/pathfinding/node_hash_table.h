// The planner's closed set: nodes chained by cell into 2^bits buckets.
//
// The key tiles the grid into squares of 2^(bits/2) cells a side, one bucket per
// position in the square. Chains run through the nodes' hashNext fields; the table owns
// only its bucket array.
#pragma once
#include <cstdint>

#include "pathfinding/node.h"
#include "pathfinding/node_factory.h"

struct NodeHashTable {
  Node** buckets;
  uint32_t bits = 0;  // even, at most 24

  // A walker over the chains that can unlink the node it stands on.
  struct Iterator {
    NodeHashTable* table = nullptr;
    uint32_t index = 0;
    Node* current = nullptr;
    Node** link = nullptr;  // the bucket or hashNext field pointing at current

    Iterator() = default;
    explicit Iterator(NodeHashTable* t) : table(t) {}
    Node* First();
    Node* Next();
    // Unlinks the current node and returns it; the iterator stays on it.
    Node* RemoveCurrent();
    // Unlinks the current node, moves on to the next one, returns the removed one.
    Node* RemoveAndNext();

   private:
    Node* ScanFrom(uint32_t bucket);
  };

  NodeHashTable() : buckets(&single_) { single_ = nullptr; }
  // Same bit count and bucket heads; the chains are shared with the source.
  NodeHashTable(const NodeHashTable& other);
  NodeHashTable& operator=(const NodeHashTable&) = delete;
  ~NodeHashTable() { FreeBuckets(); }

  uint32_t BucketCount() const { return 1u << bits; }
  uint32_t Key(int32_t x, int32_t y) const {
    uint32_t half = bits >> 1;
    uint32_t mask = (1u << half) - 1;
    return ((uint32_t)x & mask) | (((uint32_t)y & mask) << half);
  }
  // Takes n bits (at most 24, rounded down to even) and a fresh empty bucket array;
  // returns the bits taken. When the array cannot be allocated the table falls back to
  // 0 bits and one bucket.
  uint32_t SetBits(uint32_t n);
  // 1 when inserted at the front of its chain, 0 for no node or one already chained.
  uint32_t Insert(Node* node);
  // Insert for a node known not to be in the table: no chain walk.
  void Link(Node* node) {
    Node** b = &buckets[Key(node->x, node->y)];
    node->hashNext = *b;
    *b = node;
  }
  // The node of cell (x, y) or none; the iterator is left on it.
  Node* Find(Iterator& it, int32_t x, int32_t y);
  // Empties the table, giving one node back to the factory for each node chained.
  void Clear(NodeFactory& factory);
  void ClearBuckets();
  uint32_t Count() const;

 private:
  void FreeBuckets();
  Node* single_;  // the one bucket of a table without an array
};
