// A fixed-capacity ring buffer of plain values (the planner's open list of nodes).
//
// Sequence index i lives in slot head + i (wrapped). head == tail with the empty flag
// clear means full. Insertion and erasure at either end are constant time; inside the
// sequence the entries are rebuilt in slot order from slot 0 (head becomes 0), by a
// block move when the sequence already starts at slot 0, else through the spare buffer.
// Every refusal answers 0 and changes nothing.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "pathfinding/node.h"

template <typename T>
struct FixedDeque {
  static_assert(std::is_trivially_copyable<T>::value, "entries are moved as bytes");

  T* data = nullptr;
  T* spare = nullptr;
  uint32_t capacity = 0;
  uint32_t head = 0;
  uint32_t tail = 0;
  uint8_t empty = 1;

  FixedDeque() = default;
  FixedDeque(const FixedDeque&) = delete;
  FixedDeque& operator=(const FixedDeque&) = delete;
  ~FixedDeque() { FreeBuffers(); }

  // Replaces both buffers by new ones of n slots (none for 0) and empties the deque.
  // 0 when they cannot be allocated; the deque then has capacity 0.
  uint32_t SetCapacity(uint32_t n) {
    FreeBuffers();
    head = tail = 0;
    empty = 1;
    capacity = 0;
    if (n == 0) return 1;
    data = new (std::nothrow) T[n];
    spare = data ? new (std::nothrow) T[n] : nullptr;
    if (!spare) {
      FreeBuffers();
      return 0;
    }
    capacity = n;
    return 1;
  }

  bool Full() const { return !empty && head == tail; }
  uint32_t Count() const {
    if (empty) return 0;
    return tail > head ? tail - head : tail + capacity - head;
  }
  // Slot of sequence index i (i <= capacity).
  uint32_t Slot(uint32_t i) const {
    uint32_t s = head + i;
    return s >= capacity ? s - capacity : s;
  }
  T& Entry(uint32_t i) { return data[Slot(i)]; }
  T& Back() { return data[tail ? tail - 1 : capacity - 1]; }
  // Empties the deque; the buffers stay.
  void MakeEmpty() {
    head = tail = 0;
    empty = 1;
  }

  uint32_t PushBack(T value) {
    if (capacity == 0 || Full()) return 0;
    data[tail] = value;
    tail = tail + 1 == capacity ? 0 : tail + 1;
    empty = 0;
    return 1;
  }

  // The back entry, removed; a value-initialised T when empty.
  T PopBack() {
    if (empty) return T();
    tail = tail ? tail - 1 : capacity - 1;
    if (head == tail) empty = 1;
    return data[tail];
  }

  uint32_t InsertAt(uint32_t i, T value) {
    uint32_t count = Count();
    if (capacity == 0 || i > count || count == capacity) return 0;
    uint32_t slot = Slot(i);
    if (slot == tail) return PushBack(value);
    if (slot == head) {
      head = head ? head - 1 : capacity - 1;
      empty = 0;
      data[head] = value;
      return 1;
    }
    if (head == 0) {
      // Already in slots 0..count-1: open a gap in place.
      memmove(data + i + 1, data + i, (size_t)(count - i) * sizeof(T));
      data[i] = value;
    } else {
      CopyOut(0, i, spare);
      spare[i] = value;
      CopyOut(i, count - i, spare + i + 1);
      Swap();
      head = 0;
    }
    tail = count + 1 == capacity ? 0 : count + 1;
    return 1;
  }

  uint32_t EraseAt(uint32_t i) {
    uint32_t count = Count();
    if (i >= count) return 0;  // also every erase from an empty deque
    uint32_t slot = Slot(i);
    uint32_t last = tail ? tail - 1 : capacity - 1;
    if (slot == last) {
      tail = last;
      if (head == tail) empty = 1;
      return 1;
    }
    if (slot == head) {
      head = head + 1 == capacity ? 0 : head + 1;
      if (head == tail) empty = 1;
      return 1;
    }
    if (head == 0) {
      memmove(data + i, data + i + 1, (size_t)(count - i - 1) * sizeof(T));
    } else {
      CopyOut(0, i, spare);
      CopyOut(i + 1, count - i - 1, spare + i);
      Swap();
      head = 0;
    }
    tail = count - 1;
    return 1;
  }

 private:
  // Copies n entries from sequence index first on into out, in at most two pieces.
  void CopyOut(uint32_t first, uint32_t n, T* out) const {
    if (n == 0) return;
    uint32_t s = Slot(first);
    uint32_t run = capacity - s < n ? capacity - s : n;
    memcpy(out, data + s, (size_t)run * sizeof(T));
    if (run < n) memcpy(out + run, data, (size_t)(n - run) * sizeof(T));
  }
  void Swap() {
    T* t = data;
    data = spare;
    spare = t;
  }
  void FreeBuffers() {
    delete[] data;
    delete[] spare;
    data = spare = nullptr;
  }
};

// Inserts a node so that f stays in descending order from front to back, in front of
// every entry with the same f (the back, taken first, holds the oldest of equal keys).
inline uint32_t InsertSorted(FixedDeque<Node*>& deque, Node* node) {
  uint32_t lo = 0, hi = deque.Count();
  float f = node->f;
  while (lo < hi) {
    uint32_t mid = lo + ((hi - lo) >> 1);
    if (f < deque.Entry(mid)->f) lo = mid + 1;
    else hi = mid;
  }
  return deque.InsertAt(lo, node);
}
