/*
 * Keeps nodes in bucket chains threaded through their hashNext fields, with a one-element inline
 * bucket used whenever no array is allocated. SetBits replaces the array and empties the table.
 * Insert and Find both index by Key. An Iterator walks the buckets in ascending order and holds a
 * pointer to the link that reaches its current node, which lets it unlink that node without a back
 * pointer.
 */
#include "pathfinding/node_hash_table.h"

#include <cstring>
#include <cstdlib>

NodeHashTable::NodeHashTable(const NodeHashTable& other) : buckets(&single_), bits(0) {
  single_ = nullptr;
  if (other.bits) {
    Node** copy = (Node**)malloc((size_t)other.BucketCount() * sizeof(Node*));
    if (!copy) return;  // stays an empty one-bucket table
    buckets = copy;
    bits = other.bits;
  }
  memcpy(buckets, other.buckets, (size_t)BucketCount() * sizeof(Node*));
}

void NodeHashTable::FreeBuckets() {
  if (buckets != &single_) free(buckets);
  buckets = &single_;
  single_ = nullptr;
  bits = 0;
}

// Example: n = 25 becomes 24 and 16,777,216 buckets, n = 7 becomes 6, and n = 1 becomes 0, leaving
// the inline bucket. The old array is freed first, so on a failed allocation the table is empty
// with 0 bits.
uint32_t NodeHashTable::SetBits(uint32_t n) {
  if (n > 24) n = 24;
  n &= ~1u;
  FreeBuckets();
  if (n) {
    // calloc: a large array comes as untouched zero pages
    Node** fresh = (Node**)calloc((size_t)1 << n, sizeof(Node*));
    if (!fresh) return 0;
    buckets = fresh;
    bits = n;
  }
  return bits;
}

uint32_t NodeHashTable::Insert(Node* node) {
  if (!node) return 0;
  Node** b = &buckets[Key(node->x, node->y)];
  for (Node* n = *b; n; n = n->hashNext)
    if (n == node) return 0;
  node->hashNext = *b;
  *b = node;
  return 1;
}

Node* NodeHashTable::Find(Iterator& it, int32_t x, int32_t y) {
  if (!it.table) return nullptr;
  uint32_t key = Key(x, y);
  Node** link = &buckets[key];
  while (*link && ((*link)->x != x || (*link)->y != y)) link = &(*link)->hashNext;
  it.index = key;
  it.link = link;
  it.current = *link;
  return *link;
}

void NodeHashTable::Clear(NodeFactory& factory) {
  for (uint32_t b = BucketCount(); b-- > 0;)
    for (Node* n = buckets[b]; n; n = n->hashNext) factory.GiveBack();
  ClearBuckets();
}

void NodeHashTable::ClearBuckets() {
  memset(buckets, 0, (size_t)BucketCount() * sizeof(Node*));
}

uint32_t NodeHashTable::Count() const {
  uint32_t total = 0;
  for (uint32_t b = 0; b < BucketCount(); b++)
    for (Node* n = buckets[b]; n; n = n->hashNext) total++;
  return total;
}

Node* NodeHashTable::Iterator::ScanFrom(uint32_t bucket) {
  uint32_t end = table->BucketCount();
  for (uint32_t b = bucket; b < end; b++) {
    if (table->buckets[b]) {
      index = b;
      link = &table->buckets[b];
      current = *link;
      return current;
    }
  }
  current = nullptr;
  return nullptr;
}

Node* NodeHashTable::Iterator::First() {
  if (!table) return nullptr;
  return ScanFrom(0);
}

Node* NodeHashTable::Iterator::Next() {
  if (!current) return nullptr;
  if (current->hashNext) {
    link = &current->hashNext;
    current = current->hashNext;
    return current;
  }
  return ScanFrom(index + 1);
}

Node* NodeHashTable::Iterator::RemoveCurrent() {
  if (!current) return nullptr;
  *link = current->hashNext;
  return current;
}

Node* NodeHashTable::Iterator::RemoveAndNext() {
  if (!current) return nullptr;
  Node* removed = current;
  *link = removed->hashNext;
  if (removed->hashNext) {
    // Unlinking wrote the successor into *link, so link already reaches it and stays unchanged.
    current = removed->hashNext;  // the link now points at it
  } else {
    ScanFrom(index + 1);
  }
  return removed;
}
