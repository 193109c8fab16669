#include "core/rt_array.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/error_state.h"
#include "core/number_format.h"
#include "core/program_end.h"

// Largest element count of one block; leaves room for rounding up to the growth step
// while the capacity stays a 32-bit count.
static const int64_t kMaxArrayElements = INT32_MAX - 64;

int64_t ArrayElementCount(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  const int32_t factors[4] = {d0 > 0 ? d0 : 0, d1 > 1 ? d1 : 1, d2 > 1 ? d2 : 1,
                              d3 > 1 ? d3 : 1};
  int64_t count = 1;
  for (int32_t f : factors) {
    count *= f;  // both below 2^31: no overflow
    if (count > kMaxArrayElements) return -1;
  }
  return count;
}

// Error 7 and the program end; returns only when the end is already under way.
static void ArrayOutOfMemory() {
  SetRuntimeError(kErrOutOfMemory);
  EndProgram();
}

template <typename T>
static T* AllocateElements(int64_t n) {
  if (n < 0 || (uint64_t)n > (uint64_t)(PTRDIFF_MAX / sizeof(T))) return nullptr;
  return new (std::nothrow) T[(size_t)n]();
}

// A product of given extents, wrapped to 32 bits (only in-block products are used).
static int32_t WrappedProduct(int64_t a, int64_t b) { return (int32_t)(uint32_t)(uint64_t)(a * b); }

template <typename T>
void RtArray<T>::Free() {
  delete[] data;  // strings: destroyed last to first
  data = nullptr;
  capacity = 0;
}

template <typename T>
void RtArray<T>::StoreShape(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  int32_t e0 = d0 > 0 ? d0 : 0;
  dimensions = d3 ? 4 : d2 ? 3 : d1 ? 2 : e0 ? 1 : 0;
  extent0 = e0;
  extent1 = d1;
  extent2 = d2;
  extent3 = d3;
  step1 = e0;
  step2 = WrappedProduct(e0, d1);
  step3 = WrappedProduct((int64_t)e0 * d1, d2);
}

template <typename T>
void RtArray<T>::Resize(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  int64_t count = ArrayElementCount(d0, d1, d2, d3);
  if (count < 0) return ArrayOutOfMemory();
  if constexpr (std::is_same<T, RtString>::value) {
    if (capacity >= count && d0 >= 1) {
      // Emptied in place: each element keeps its buffer.
      for (int64_t i = 0; i < count; i++) data[i].Truncate(0);
    } else {
      int64_t newCapacity = count ? (count / 64 + 1) * 64 : 0;
      Free();
      if (newCapacity) {
        data = AllocateElements<T>(newCapacity);
        if (!data) return ArrayOutOfMemory();
        capacity = (int32_t)newCapacity;
      }
    }
  } else {
    if (capacity < count || d0 < 1) {
      // Bytes come in steps of 64, and no elements leave no block.
      int64_t newCapacity = std::is_same<T, uint8_t>::value ? (count ? (count / 64 + 1) * 64 : 0)
                                                             : (count / 8 + 1) * 8;
      Free();
      if (newCapacity) {
        data = AllocateElements<T>(newCapacity);  // value-initialised: all zero
        if (!data) return ArrayOutOfMemory();
        capacity = (int32_t)newCapacity;
      }
    } else {
      memset(data, 0, (size_t)count * sizeof(T));
    }
  }
  StoreShape(d0, d1, d2, d3);
}

template <typename T>
void RtArray<T>::ResizeExact(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  int64_t count = ArrayElementCount(d0, d1, d2, d3);
  if (count < 0) return ArrayOutOfMemory();
  if (capacity < count || d0 < 1) {
    Free();
    data = AllocateElements<T>(count);
    if (!data) return ArrayOutOfMemory();
    capacity = (int32_t)count;
  } else {
    for (int64_t i = 0; i < count; i++) data[i] = T();
  }
  StoreShape(d0, d1, d2, d3);
}

template <typename T>
void RtArray<T>::ResizeKeep(int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
  if (d0 < 1) {
    step1 = step2 = step3 = 0;
    extent0 = extent1 = extent2 = extent3 = 0;
    dimensions = 0;
    return;
  }
  RtArray<T> fresh;
  fresh.Resize(d0, d1, d2, d3);
  if (!fresh.data) return;  // allocation failed while the program end runs
  // Indices below both extents; a dimension whose smaller extent is 0 (and every later
  // one) takes index 0 only. Strings keep only the first two dimensions.
  const int keptLater = std::is_same<T, RtString>::value ? 1 : 3;
  auto smaller = [](int32_t a, int32_t b) { return a < b ? a : b; };
  int32_t k0 = smaller(d0, extent0);
  int32_t k[3] = {smaller(d1, extent1), smaller(d2, extent2), smaller(d3, extent3)};
  int32_t n[3] = {1, 1, 1};
  for (int j = 0; j < keptLater; j++) {
    if (k[j] == 0) break;
    n[j] = k[j] < 0 ? 0 : k[j];
  }
  // The old block is dropped right after, so elements move instead of being copied.
  for (int32_t i3 = 0; i3 < n[2]; i3++)
    for (int32_t i2 = 0; i2 < n[1]; i2++)
      for (int32_t i1 = 0; i1 < n[0]; i1++)
        for (int32_t i0 = 0; i0 < k0; i0++)
          std::swap(fresh.At(i0, i1, i2, i3), At(i0, i1, i2, i3));
  std::swap(data, fresh.data);
  std::swap(capacity, fresh.capacity);
  step1 = fresh.step1;
  step2 = fresh.step2;
  step3 = fresh.step3;
  extent0 = fresh.extent0;
  extent1 = fresh.extent1;
  extent2 = fresh.extent2;
  extent3 = fresh.extent3;
  dimensions = fresh.dimensions;
}

template <typename T>
T& RtArray<T>::Push(const T& value) {
  if (extent1 != 0) {
    SetRuntimeError(kErrStringArrayPush);
    EndProgram();
    static T sink;
    sink = T();
    return sink;
  }
  if (capacity > extent0 + 1) {
    extent0++;
  } else {
    ResizeKeep(extent0 + 1, 0, 0, 0);
  }
  T& element = At(extent0 - 1);
  element = value;
  return element;
}

template <typename T>
RtArray<T>& RtArray<T>::operator=(const RtArray& source) {
  if (this == &source) return *this;
  Resize(source.extent0, source.extent1, source.extent2, source.extent3);
  int64_t count = ArrayElementCount(extent0, extent1, extent2, extent3);
  if (!data || !source.data || count < 0 || count > capacity || count > source.capacity)
    return *this;
  for (int64_t i = 0; i < count; i++) data[i] = source.data[i];
  return *this;
}

template <typename T>
T& RtArray<T>::IndexFailed(int32_t i0, int32_t i1, int32_t i2, int32_t i3) {
  ReportIndexError(*this, i0, i1, 0, 0);
  ReportIndexError(*this, i0, i1, i2, 0);
  ReportIndexError(*this, i0, i1, i2, i3);
  SetRuntimeError(kErrOutOfBounds);
  EndProgram();
  // Only reached while the program end is already running: hand out a scratch element.
  static T sink;
  sink = T();
  return sink;
}

static RtString IndexText(int32_t value) {
  RtString text("[");
  text += FormatNumber(4, 0, (float)value);
  text += "]";
  return text;
}

static void PrintIndexReport(const RtString& bounds, const RtString& access) {
  RtString b("bounds: ");
  b += bounds;
  b += "\n";
  RtString a("access: ");
  a += access;
  a += "\n";
  printf("%s", b.c_str());
  printf("%s", a.c_str());
  fputs(b.c_str(), stderr);
  fputs(a.c_str(), stderr);
}

template <typename T>
void RtArray<T>::ReportIndexError(const RtArray& array, int32_t i0, int32_t i1, int32_t i2,
                                  int32_t i3) {
  RtString bounds = IndexText(array.extent0);
  RtString access = IndexText(i0);
  // Float arrays show the first extent and index only.
  if (!std::is_same<T, float>::value && array.extent1 > 0) {
    bounds += IndexText(array.extent1);
    access += IndexText(i1);
    if (array.extent2 > 0) {
      bounds += IndexText(array.extent2);
      access += IndexText(i2);
      if (array.extent3 > 0) {
        bounds += IndexText(array.extent3);
        access += IndexText(i3);
      }
    }
  }
  PrintIndexReport(bounds, access);
}

template struct RtArray<uint8_t>;
template struct RtArray<int32_t>;
template struct RtArray<float>;
template struct RtArray<RtString>;
