#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "grid_maps.h"
#include "pathfinding/fixed_deque.h"
#include "pathfinding/node_factory.h"
#include "pathfinding/node_hash_table.h"

static std::vector<Node*> Sequence(FixedDeque<Node*>& d) {
  std::vector<Node*> out;
  for (uint32_t i = 0; i < d.Count(); i++) out.push_back(d.Entry(i));
  return out;
}

TEST(FixedDeque, CapacityOneFillsAndEmpties) {
  Node a{}, b{};
  FixedDeque<Node*> d;
  ASSERT_EQ(d.SetCapacity(1), 1u);
  EXPECT_EQ(d.PushBack(&a), 1u);
  EXPECT_EQ(d.head, 0u);
  EXPECT_EQ(d.tail, 0u);
  EXPECT_EQ(d.empty, 0);
  EXPECT_EQ(d.PushBack(&b), 0u);
  EXPECT_EQ(d.InsertAt(0, &b), 0u);
  EXPECT_EQ(d.Count(), 1u);
  EXPECT_EQ(d.PopBack(), &a);
  EXPECT_EQ(d.empty, 1);
  EXPECT_EQ(d.PopBack(), nullptr);  // empty: nothing, no change
  EXPECT_EQ(d.empty, 1);
}

TEST(FixedDeque, EndsAndInsideKeepTheRingLayout) {
  Node n[6]{};
  FixedDeque<Node*> d;
  ASSERT_EQ(d.SetCapacity(4), 1u);
  // Insertion at index 0 with the head at slot 0 wraps the head to the last slot.
  d.PushBack(&n[0]);
  d.PushBack(&n[1]);
  EXPECT_EQ(d.InsertAt(0, &n[2]), 1u);
  EXPECT_EQ(d.head, 3u);
  EXPECT_EQ(d.data[3], &n[2]);
  EXPECT_EQ(Sequence(d), (std::vector<Node*>{&n[2], &n[0], &n[1]}));
  // An inside insertion that fills the deque rebuilds it from slot 0: head 0, tail 0, full.
  EXPECT_EQ(d.InsertAt(2, &n[3]), 1u);
  EXPECT_EQ(d.head, 0u);
  EXPECT_EQ(d.tail, 0u);
  EXPECT_EQ(d.empty, 0);
  EXPECT_EQ(Sequence(d), (std::vector<Node*>{&n[2], &n[0], &n[3], &n[1]}));
  EXPECT_EQ(d.InsertAt(1, &n[4]), 0u);
  EXPECT_EQ(d.PushBack(&n[4]), 0u);
  // Erasing the last entry while the tail is 0 takes the one in the last slot.
  EXPECT_EQ(d.EraseAt(3), 1u);
  EXPECT_EQ(d.tail, 3u);
  EXPECT_EQ(Sequence(d), (std::vector<Node*>{&n[2], &n[0], &n[3]}));
  // Refusals: index past the count, erase at the count, erase from empty.
  EXPECT_EQ(d.InsertAt(4, &n[5]), 0u);
  EXPECT_EQ(d.InsertAt(7, &n[5]), 0u);  // would wrap onto the tail slot
  EXPECT_EQ(d.EraseAt(3), 0u);
  EXPECT_EQ(Sequence(d), (std::vector<Node*>{&n[2], &n[0], &n[3]}));
  FixedDeque<Node*> none;
  EXPECT_EQ(none.PushBack(&n[0]), 0u);  // capacity 0 holds nothing
  EXPECT_EQ(none.InsertAt(0, &n[0]), 0u);
  EXPECT_EQ(none.EraseAt(0), 0u);
}

// Random operations against std::deque: every path of insert and erase (ends, inside
// from slot 0, inside through the spare buffer across the wrap).
TEST(FixedDeque, MatchesAPlainDequeUnderRandomOperations) {
  const uint32_t cap = 7;
  Node pool[64]{};
  FixedDeque<Node*> d;
  ASSERT_EQ(d.SetCapacity(cap), 1u);
  std::deque<Node*> model;
  std::mt19937 rng(5);
  for (int step = 0; step < 20000; step++) {
    uint32_t count = (uint32_t)model.size();
    int op = rng() % 4;
    Node* v = &pool[rng() % 64];
    if (op == 0) {
      uint32_t ok = d.PushBack(v);
      ASSERT_EQ(ok, count < cap ? 1u : 0u);
      if (ok) model.push_back(v);
    } else if (op == 1) {
      uint32_t i = rng() % (count + 2);
      uint32_t ok = d.InsertAt(i, v);
      ASSERT_EQ(ok, (i <= count && count < cap) ? 1u : 0u) << step;
      if (ok) {
        model.insert(model.begin() + i, v);
        if (i != 0 && i != count) {
          ASSERT_EQ(d.head, 0u);
          ASSERT_EQ(d.tail, (count + 1) % cap);
        }
      }
    } else if (op == 2) {
      uint32_t i = rng() % (count + 2);
      uint32_t ok = d.EraseAt(i);
      ASSERT_EQ(ok, i < count ? 1u : 0u);
      if (ok) {
        model.erase(model.begin() + i);
        if (i != 0 && i + 1 != count) {
          ASSERT_EQ(d.head, 0u);
          ASSERT_EQ(d.tail, count - 1);
        }
      }
    } else if (count) {
      ASSERT_EQ(d.PopBack(), model.back());
      model.pop_back();
    }
    ASSERT_EQ(d.Count(), model.size());
    ASSERT_EQ(d.empty != 0, model.empty());
    ASSERT_EQ(Sequence(d), std::vector<Node*>(model.begin(), model.end())) << step;
  }
}

TEST(FixedDeque, SortedInsertGoesInFrontOfEqualKeys) {
  Node n[6]{};
  float f[4] = {9, 5, 5, 2};
  FixedDeque<Node*> d;
  d.SetCapacity(8);
  for (int i = 0; i < 4; i++) {
    n[i].f = f[i];
    d.PushBack(&n[i]);
  }
  n[4].f = 5;
  EXPECT_EQ(InsertSorted(d, &n[4]), 1u);
  EXPECT_EQ(Sequence(d), (std::vector<Node*>{&n[0], &n[4], &n[1], &n[2], &n[3]}));
  n[5].f = 1;
  InsertSorted(d, &n[5]);
  EXPECT_EQ(d.PopBack(), &n[5]);
  // Equal keys leave from the back oldest first.
  EXPECT_EQ(d.PopBack(), &n[3]);
  EXPECT_EQ(d.PopBack(), &n[2]);
  EXPECT_EQ(d.PopBack(), &n[1]);
  EXPECT_EQ(d.PopBack(), &n[4]);

  // Long runs of equal keys, anywhere in the list: the place is always the one a plain
  // binary search finds.
  std::mt19937 rng(9);
  std::vector<Node> pool(300);
  FixedDeque<Node*> big;
  big.SetCapacity(300);
  for (Node& x : pool) {
    x.f = (float)(rng() % 12);
    std::vector<Node*> expected = Sequence(big);
    expected.insert(expected.begin() + PlainSortedPlace(big, x.f), &x);
    ASSERT_EQ(InsertSorted(big, &x), 1u);
    ASSERT_EQ(Sequence(big), expected);
  }
}

TEST(NodeHashTable, BitsAndKeys) {
  NodeHashTable t;
  EXPECT_EQ(t.bits, 0u);
  EXPECT_EQ(t.Key(123, -7), 0u);
  struct { uint32_t asked, taken; } cases[] = {{25, 24}, {9, 8}, {8, 8}, {1, 0}, {0, 0}};
  for (auto c : cases) EXPECT_EQ(t.SetBits(c.asked), c.taken) << c.asked;
  t.SetBits(1);
  EXPECT_EQ(t.Key(5, 9), 0u);  // one bucket takes every cell
  t.SetBits(8);
  EXPECT_EQ(t.Key(1, 2), 33u);
  EXPECT_EQ(t.Key(17, 18), 33u);
  EXPECT_EQ(t.Key(-1, 0), 15u);

  Node a{}, b{};
  a.x = 1; a.y = 2;
  b.x = 17; b.y = 18;
  EXPECT_EQ(t.Insert(&a), 1u);
  EXPECT_EQ(t.Insert(&b), 1u);
  EXPECT_EQ(t.Insert(&a), 0u);  // already chained (second in the chain)
  EXPECT_EQ(t.Insert(nullptr), 0u);
  EXPECT_EQ(t.buckets[33], &b);
  EXPECT_EQ(b.hashNext, &a);
  EXPECT_EQ(a.hashNext, nullptr);
  EXPECT_EQ(t.Count(), 2u);
  NodeHashTable::Iterator it(&t);
  EXPECT_EQ(t.Find(it, 1, 2), &a);
  EXPECT_EQ(t.Find(it, 17, 18), &b);
  EXPECT_EQ(t.Find(it, 33, 34), nullptr);
  NodeHashTable::Iterator unbound;
  EXPECT_EQ(t.Find(unbound, 1, 2), nullptr);

  // A copy shares the chains.
  NodeHashTable copy(t);
  EXPECT_EQ(copy.bits, 8u);
  EXPECT_EQ(copy.buckets[33], &b);
  EXPECT_NE(copy.buckets, t.buckets);
}

TEST(NodeHashTable, IteratorWalksAndUnlinks) {
  NodeHashTable t;
  t.SetBits(4);  // 4 x 4 squares
  Node n[5]{};
  int cells[5][2] = {{0, 0}, {4, 0}, {1, 0}, {3, 3}, {8, 4}};  // buckets 0, 0, 1, 15, 0
  for (int i = 0; i < 5; i++) {
    n[i].x = cells[i][0];
    n[i].y = cells[i][1];
    t.Insert(&n[i]);
  }
  // Bucket 0 holds 8,4 then 4,0 then 0,0 (newest first).
  NodeHashTable::Iterator it(&t);
  std::vector<Node*> order;
  for (Node* p = it.First(); p; p = it.Next()) order.push_back(p);
  EXPECT_EQ(order, (std::vector<Node*>{&n[4], &n[1], &n[0], &n[2], &n[3]}));

  // RemoveCurrent after Find unlinks exactly that node, mid-chain.
  ASSERT_EQ(t.Find(it, 4, 0), &n[1]);
  EXPECT_EQ(it.RemoveCurrent(), &n[1]);
  EXPECT_EQ(t.Find(it, 4, 0), nullptr);
  EXPECT_EQ(it.RemoveCurrent(), nullptr);
  EXPECT_EQ(n[4].hashNext, &n[0]);
  EXPECT_EQ(t.Count(), 4u);

  // RemoveAndNext empties the table walking it once.
  std::vector<Node*> removed;
  it.First();
  while (Node* p = it.RemoveAndNext()) removed.push_back(p);
  EXPECT_EQ(removed, (std::vector<Node*>{&n[4], &n[0], &n[2], &n[3]}));
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_EQ(it.First(), nullptr);
}

TEST(NodeFactory, PoolHandsOutInOrderAndClearGivesBack) {
  NodeFactory f;
  EXPECT_EQ(f.Take(), nullptr);
  EXPECT_EQ(f.AllocateNodes(3), 1u);
  Node* a = f.Take();
  Node* b = f.Take();
  Node* c = f.Take();
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  EXPECT_EQ(f.Take(), nullptr);
  EXPECT_EQ(f.used, 3u);
  EXPECT_EQ(f.AllocateNodes(0), 0u);  // keeps the pool
  EXPECT_EQ(f.count, 3u);
  EXPECT_EQ(f.nodes, a);

  NodeHashTable t;
  t.SetBits(2);
  a->x = 0; a->y = 0;
  b->x = 1; b->y = 0;
  t.Insert(a);
  t.Insert(b);
  t.Clear(f);
  EXPECT_EQ(f.used, 1u);
  EXPECT_EQ(t.Count(), 0u);
  t.Insert(a);
  t.Insert(b);
  t.Clear(f);
  EXPECT_EQ(f.used, 0u);  // never below 0
}
