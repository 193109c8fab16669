// GrowArray: a growable array of records that owns its block.
//
// Growth rule (every user relies on it): when count + 1 reaches the capacity, the new
// capacity is firstCapacity while count + 1 <= firstCapacity, else the next multiple of
// step above count + 1. From empty with the defaults: 512 at the first append, 640 at the
// 513th, 768 at the 640th, and so on.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

template <typename T>
struct GrowArray {
  T* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t step = 128;
  int32_t firstCapacity = 512;

  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  GrowArray(GrowArray&& o) noexcept { Swap(o); }
  GrowArray& operator=(GrowArray&& o) noexcept {
    if (this != &o) {
      Free();
      Swap(o);
    }
    return *this;
  }
  ~GrowArray() { Free(); }

  // The capacity an append with count + 1 == n needs (the current one when it suffices).
  int32_t CapacityFor(int32_t n) const {
    if (n < capacity) return capacity;
    if (n <= firstCapacity) return firstCapacity;
    int32_t s = step > 0 ? step : 1;
    int64_t c = (int64_t)s * ((int64_t)n / s + 1);
    if (c > INT32_MAX) throw std::bad_alloc();
    return (int32_t)c;
  }

  // Appends x and returns its index. x may be an element of this array.
  int32_t Append(const T& x) {
    T copy(x);
    return Append(std::move(copy));
  }
  int32_t Append(T&& x) {
    if (count == INT32_MAX) throw std::bad_alloc();
    Reserve(count + 1);
    data[count] = std::move(x);
    return count++;
  }

  // Room for n records without changing the count: grows by the rule when the
  // capacity is not above n.
  void Reserve(int32_t n) {
    int32_t cap = CapacityFor(n);
    if (cap != capacity) Reallocate(cap);
  }
  // The count becomes n (records between the old and new count are the block's own).
  void Resize(int32_t n) {
    Reserve(n);
    count = n;
  }

  T& operator[](int32_t i) { return data[i]; }
  const T& operator[](int32_t i) const { return data[i]; }
  T* begin() { return data; }
  T* end() { return data + count; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }
  int32_t Count() const { return count; }

  // Forgets the records but keeps the block (records stay constructed until reuse).
  void Reset() { count = 0; }
  // Frees the block: back to the empty array (step and first capacity stay).
  void Free() {
    delete[] data;
    data = nullptr;
    count = 0;
    capacity = 0;
  }
  void Swap(GrowArray& o) noexcept {
    std::swap(data, o.data);
    std::swap(count, o.count);
    std::swap(capacity, o.capacity);
    std::swap(step, o.step);
    std::swap(firstCapacity, o.firstCapacity);
  }

 private:
  void Reallocate(int32_t cap) {
    T* block = new T[cap];
    for (int32_t i = 0; i < count; i++) block[i] = std::move(data[i]);
    delete[] data;
    data = block;
    capacity = cap;
  }
};
