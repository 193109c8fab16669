// The dialect's array value: up to four dimensions in one block, every access checked.
//
// Element (i0, i1, i2, i3) lies at i0 + step1*i1 + step2*i2 + step3*i3; the first index
// varies fastest and a negative first index counts from the end. Number arrays (int,
// float) grow in steps of 8 elements (bytes: 64) and are zeroed by every resize; string arrays grow
// in steps of 64 and are emptied. A bad index prints the index report three times, sets
// error 9 and ends the program; a block that cannot be allocated is error 7.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

template <typename T>
struct RtArray {
  T* data = nullptr;
  int32_t step1 = 0;  // extent0
  int32_t step2 = 0;  // extent0 * extent1 (given values)
  int32_t step3 = 0;  // extent0 * extent1 * extent2 (given values)
  int32_t extent0 = 0;  // never negative
  int32_t extent1 = 0;  // 0 = dimension not used
  int32_t extent2 = 0;
  int32_t extent3 = 0;
  int32_t dimensions = 0;
  int32_t capacity = 0;  // elements in the block

  RtArray() = default;
  RtArray(const RtArray& other) { *this = other; }
  ~RtArray() { Free(); }
  // Resizes to the source's extents, then copies the elements.
  RtArray& operator=(const RtArray& source);

  // Redimensions; every element becomes 0 (numbers) or the empty string.
  void Resize(int32_t d0, int32_t d1 = 0, int32_t d2 = 0, int32_t d3 = 0);
  // Numbers only: as Resize, but a new block holds exactly the element count.
  void ResizeExact(int32_t d0, int32_t d1 = 0, int32_t d2 = 0, int32_t d3 = 0);
  // Redimensions keeping every element whose indices lie inside both the old and the new
  // extents (strings: of the first two dimensions only). d0 < 1 reports no extents and
  // keeps the block.
  void ResizeKeep(int32_t d0, int32_t d1 = 0, int32_t d2 = 0, int32_t d3 = 0);
  // Strings only: appends to a one-dimensional array (error 8 when extent1 is set).
  T& Push(const T& value);

  T& At(int32_t i0, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0) {
    if (i0 < 0) i0 += extent0;
    if (data && (uint32_t)i0 < (uint32_t)extent0 && InRange(i1, extent1) &&
        InRange(i2, extent2) && InRange(i3, extent3))
      return data[i0 + step1 * i1 + step2 * i2 + step3 * i3];
    return IndexFailed(i0, i1, i2, i3);
  }
  T& operator()(int32_t i0, int32_t i1 = 0, int32_t i2 = 0, int32_t i3 = 0) {
    return At(i0, i1, i2, i3);
  }

  // Prints the "bounds: " and "access: " lines to stdout, then to stderr.
  static void ReportIndexError(const RtArray& array, int32_t i0, int32_t i1, int32_t i2,
                               int32_t i3);

 private:
  // An unused dimension (extent 0) takes only index 0 and a negative extent none, so no
  // index reaches past the block.
  static bool InRange(int32_t i, int32_t extent) {
    return i >= 0 && (i < extent || (extent == 0 && i == 0));
  }
  T& IndexFailed(int32_t i0, int32_t i1, int32_t i2, int32_t i3);
  void StoreShape(int32_t d0, int32_t d1, int32_t d2, int32_t d3);
  void Free();
};

// extent0..extent3 for k = 0..3, else 0.
template <typename T>
int32_t ArrayExtent(const RtArray<T>& array, int32_t k) {
  switch (k) {
    case 0: return array.extent0;
    case 1: return array.extent1;
    case 2: return array.extent2;
    case 3: return array.extent3;
    default: return 0;
  }
}

// The element count of extents (d0..d3) in 64 bits: max(d0,0) * max(d1,1) * ...;
// -1 when it exceeds what one block can hold.
int64_t ArrayElementCount(int32_t d0, int32_t d1, int32_t d2, int32_t d3);

extern template struct RtArray<uint8_t>;
extern template struct RtArray<int32_t>;
extern template struct RtArray<float>;
extern template struct RtArray<RtString>;
